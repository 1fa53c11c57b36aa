// The stand-in's walk of a mapped image's imports, on images whose import directory is damaged:
// it reads no entry past the directory's size or the image's end, and follows no name out of the
// image. Each case maps the built module file without binding its imports, damages the mapping
// as a damaged file would be mapped, and walks it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_standin/image_imports.h"

namespace {

IMAGE_NT_HEADERS32* headersOf(HMODULE image) {
    auto* base = reinterpret_cast<unsigned char*>(image);
    return reinterpret_cast<IMAGE_NT_HEADERS32*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// Makes the word at `at` writable, then writes `value` there.
void writeInto(DWORD* at, DWORD value) {
    DWORD before = 0;
    ASSERT_TRUE(VirtualProtect(at, sizeof *at, PAGE_READWRITE, &before));
    *at = value;
}

IMAGE_DATA_DIRECTORY& importEntryOf(HMODULE image) {
    return headersOf(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
}

std::vector<std::string> importedDlls(HMODULE image) {
    std::vector<std::string> dlls;
    standin::forEachImportedDll(image, [&](const char* dll) { dlls.emplace_back(dll); });
    return dlls;
}

struct Damage {
    const char* what;
    void (*damage)(HMODULE image);
    // The DLLs still named, of those the whole image names.
    std::vector<std::string> (*named)(const std::vector<std::string>& whole);
};

const Damage damages[] = {
    {"the directory far outside the image",
     [](HMODULE image) { writeInto(&importEntryOf(image).VirtualAddress, 0x7ff00000); },
     [](const std::vector<std::string>&) { return std::vector<std::string>(); }},
    {"the directory running past the image's end",
     [](HMODULE image) {
         writeInto(&importEntryOf(image).VirtualAddress, headersOf(image)->OptionalHeader.SizeOfImage - 8);
     },
     [](const std::vector<std::string>&) { return std::vector<std::string>(); }},
    {"a directory of one entry, with no zero entry after it",
     [](HMODULE image) { writeInto(&importEntryOf(image).Size, sizeof(IMAGE_IMPORT_DESCRIPTOR)); },
     [](const std::vector<std::string>& whole) { return std::vector<std::string>(whole.begin(), whole.begin() + 1); }},
    {"the first entry's name outside the image",
     [](HMODULE image) {
         auto* first = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(reinterpret_cast<unsigned char*>(image) +
                                                                  importEntryOf(image).VirtualAddress);
         writeInto(&first->Name, 0x7ff00000);
     },
     [](const std::vector<std::string>& whole) { return std::vector<std::string>(whole.begin() + 1, whole.end()); }},
};

TEST(ImageImports, AWalkOfADamagedDirectoryStaysInsideItAndTheImage) {
    const HMODULE whole = LoadLibraryExA(QV_MODULE_FILE, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(whole, nullptr);
    const std::vector<std::string> wholeDlls = importedDlls(whole);
    FreeLibrary(whole);
    ASSERT_GE(wholeDlls.size(), 2u) << "the module file imports from fewer DLLs than the cases need";
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const HMODULE image = LoadLibraryExA(QV_MODULE_FILE, nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_NE(image, nullptr);
        damage.damage(image);
        EXPECT_EQ(importedDlls(image), damage.named(wholeDlls));
        if (damage.named(wholeDlls).empty()) {
            EXPECT_EQ(standin::importSlotOf(image, wholeDlls[0].c_str(), "VirtualQuery"), nullptr);
        }
        FreeLibrary(image);
    }
}

}  // namespace
