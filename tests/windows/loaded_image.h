// The parts of a loaded Windows image that the tests of its protections read: its headers, its
// load configuration, and its check pointer, written as the loader writes it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/windows/load_configuration.h"

namespace moduletest {

// The image that holds `address` (the module's entry point, say).
inline HMODULE imageHolding(const void* address) {
    HMODULE image = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &image);
    return image;
}

inline const IMAGE_NT_HEADERS32* headersOf(HMODULE image) {
    const auto* base = reinterpret_cast<const unsigned char*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

inline const LoadConfiguration* loadConfigurationOf(HMODULE image) {
    const IMAGE_DATA_DIRECTORY& directory = headersOf(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(LoadConfiguration)) return nullptr;
    return reinterpret_cast<const LoadConfiguration*>(reinterpret_cast<const unsigned char*>(image) +
                                                      directory.VirtualAddress);
}

inline bool insideImage(HMODULE image, const void* address) {
    const auto start = reinterpret_cast<uintptr_t>(image);
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at >= start && at - start < headersOf(image)->OptionalHeader.SizeOfImage;
}

// Writes a pointer into a page the loader left read-only, as the loader itself does.
inline void writeReadOnlyPointer(void** slot, void* value) {
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous));
    *slot = value;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, previous, &previous));
}

}  // namespace moduletest
