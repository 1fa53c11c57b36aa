// The import slots of a loaded Windows image (Windows only): the entries the loader bound to the
// calls the image imports, which a test or a timing program reads, or points elsewhere, as a
// loader binding another library would.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace standin {

// The image's import directory: one entry per DLL it imports from, the last one all zero. Its
// entries are read no farther than the directory's size and the image's end (a damaged image
// may lack the zero entry), nor is any address in them followed out of the image.
struct ImportDirectory {
    unsigned char* base = nullptr;
    IMAGE_IMPORT_DESCRIPTOR* entries = nullptr;
    size_t count = 0;      // entries that lie in the directory and the image
    DWORD imageSize = 0;

    // Whether `size` bytes at `address` (an RVA) lie in the image.
    bool holds(DWORD address, DWORD size) const { return address != 0 && address <= imageSize && size <= imageSize - address; }
    // The text at `address`, or null when it does not end inside the image.
    const char* textAt(DWORD address) const {
        if (!holds(address, 1)) return nullptr;
        const char* text = reinterpret_cast<const char*>(base + address);
        return std::memchr(text, '\0', imageSize - address) != nullptr ? text : nullptr;
    }
};

inline ImportDirectory importDirectoryOf(HMODULE image) {
    ImportDirectory imports;
    imports.base = reinterpret_cast<unsigned char*>(image);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        imports.base + reinterpret_cast<const IMAGE_DOS_HEADER*>(imports.base)->e_lfanew);
    if (headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return imports;
    imports.imageSize = headers->OptionalHeader.SizeOfImage;
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.holds(directory.VirtualAddress, directory.Size)) return imports;
    imports.entries = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(imports.base + directory.VirtualAddress);
    imports.count = directory.Size / sizeof(IMAGE_IMPORT_DESCRIPTOR);
    return imports;
}

// Calls `visit` with the name of each DLL the image imports from.
template <typename Visit>
void forEachImportedDll(HMODULE image, Visit visit) {
    const ImportDirectory imports = importDirectoryOf(image);
    for (size_t i = 0; i < imports.count && imports.entries[i].Name != 0; ++i) {
        if (const char* dll = imports.textAt(imports.entries[i].Name)) visit(dll);
    }
}

// The image's import slot of `name` from `dll`; null when it imports no such call.
inline void** importSlotOf(HMODULE image, const char* dll, const char* name) {
    const ImportDirectory imports = importDirectoryOf(image);
    for (size_t i = 0; i < imports.count && imports.entries[i].Name != 0; ++i) {
        const IMAGE_IMPORT_DESCRIPTOR& entry = imports.entries[i];
        const char* entryDll = imports.textAt(entry.Name);
        if (entryDll == nullptr || _stricmp(entryDll, dll) != 0) continue;
        if (!imports.holds(entry.OriginalFirstThunk, 4) || !imports.holds(entry.FirstThunk, 4)) continue;
        // Both lists, entry by entry, as far as both lie in the image.
        const size_t most = (imports.imageSize - (entry.OriginalFirstThunk > entry.FirstThunk ? entry.OriginalFirstThunk
                                                                                                : entry.FirstThunk)) / 4;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(imports.base + entry.OriginalFirstThunk);
        auto* slots = reinterpret_cast<void**>(imports.base + entry.FirstThunk);
        for (size_t n = 0; n < most && names[n].u1.AddressOfData != 0; ++n) {
            if (IMAGE_SNAP_BY_ORDINAL32(names[n].u1.Ordinal)) continue;
            const DWORD byName = names[n].u1.AddressOfData;
            const char* imported = imports.holds(byName, sizeof(WORD)) ? imports.textAt(byName + sizeof(WORD)) : nullptr;
            if (imported != nullptr && std::strcmp(imported, name) == 0) return slots + n;
        }
    }
    return nullptr;
}

}  // namespace standin
