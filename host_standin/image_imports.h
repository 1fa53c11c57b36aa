// The import slots of a loaded Windows image (Windows only): the entries the loader bound to the
// calls the image imports, which a test or a timing program reads, or points elsewhere, as a
// loader binding another library would.
#pragma once

#include <windows.h>

#include <cstring>

namespace standin {

// The image's import directory: one entry per DLL it imports from, the last one all zero; null
// when it imports nothing.
inline IMAGE_IMPORT_DESCRIPTOR* importDirectoryOf(HMODULE image) {
    auto* base = reinterpret_cast<unsigned char*>(image);
    const auto* headers =
        reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    if (headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return nullptr;
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return nullptr;
    return reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
}

// Calls `visit` with the name of each DLL the image imports from.
template <typename Visit>
void forEachImportedDll(HMODULE image, Visit visit) {
    auto* base = reinterpret_cast<unsigned char*>(image);
    auto* entry = importDirectoryOf(image);
    for (; entry != nullptr && entry->Name != 0; ++entry) visit(reinterpret_cast<const char*>(base + entry->Name));
}

// The image's import slot of `name` from `dll`; null when it imports no such call.
inline void** importSlotOf(HMODULE image, const char* dll, const char* name) {
    auto* base = reinterpret_cast<unsigned char*>(image);
    auto* entry = importDirectoryOf(image);
    for (; entry != nullptr && entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<void**>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) return slots;
        }
    }
    return nullptr;
}

}  // namespace standin
