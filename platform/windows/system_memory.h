// The one operating-system call the Windows module makes: KERNEL32's VirtualQuery, which tells
// whether an address lies in committed memory and with what protection. Declared here from the
// system's documented layout so that the module needs no system headers; the import library is
// made from kernel32.def beside it. The Linux module asks the kernel directly (platform/linux/host_memory_linux.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)

// One region of pages that share state and protection, as VirtualQuery describes it.
struct SystemMemoryRegion {
    void* baseAddress;
    void* allocationBase;
    uint32_t allocationProtect;
    size_t regionSize;
    uint32_t state;
    uint32_t protect;
    uint32_t type;
};
static_assert(sizeof(SystemMemoryRegion) == 28, "VirtualQuery's region record has 28 bytes in a 32-bit process");
static_assert(offsetof(SystemMemoryRegion, regionSize) == 12 && offsetof(SystemMemoryRegion, state) == 16 &&
              offsetof(SystemMemoryRegion, protect) == 20);

constexpr uint32_t systemMemoryCommitted = 0x1000;  // state: pages backed by memory
// Protection bits.
constexpr uint32_t systemPageReadOnly = 0x02;
constexpr uint32_t systemPageReadWrite = 0x04;
constexpr uint32_t systemPageWriteCopy = 0x08;
constexpr uint32_t systemPageExecuteRead = 0x20;
constexpr uint32_t systemPageExecuteReadWrite = 0x40;
constexpr uint32_t systemPageExecuteWriteCopy = 0x80;
constexpr uint32_t systemPageGuard = 0x100;

extern "C" __declspec(dllimport) size_t __stdcall VirtualQuery(const void* address, SystemMemoryRegion* region,
                                                               size_t regionBytes);

#endif
