// The Windows module asks VirtualQuery, region by region, before it reads memory it was handed
// by address alone.
#include "../host_memory.h"

#include "system_memory.h"

namespace {

constexpr uint32_t readableProtections = systemPageReadOnly | systemPageReadWrite | systemPageWriteCopy |
                                         systemPageExecuteRead | systemPageExecuteReadWrite |
                                         systemPageExecuteWriteCopy;
constexpr uint32_t writableProtections =
    systemPageReadWrite | systemPageWriteCopy | systemPageExecuteReadWrite | systemPageExecuteWriteCopy;

// How many of the `limit` bytes from `address` on lie in committed pages with one of the
// protections asked for (and no guard page).
size_t accessibleLength(uintptr_t address, size_t limit, uint32_t protections) {
    size_t covered = 0;
    while (covered < limit) {
        SystemMemoryRegion region;
        const auto* at = reinterpret_cast<const void*>(address + covered);
        if (VirtualQuery(at, &region, sizeof region) != sizeof region) break;
        if (region.state != systemMemoryCommitted || (region.protect & systemPageGuard) != 0 ||
            (region.protect & protections) == 0) {
            break;
        }
        const size_t intoRegion = address + covered - reinterpret_cast<uintptr_t>(region.baseAddress);
        if (intoRegion >= region.regionSize) break;
        covered += region.regionSize - intoRegion;
    }
    return covered < limit ? covered : limit;
}

}  // namespace

OwnProcess ownProcess() { return {0}; }  // VirtualQuery needs nothing of the process

bool isReadWritable(const OwnProcess&, uintptr_t address, size_t size) {
    if (size == 0 || address % 4 != 0 || address > UINTPTR_MAX - size) return false;
    return accessibleLength(address, size, writableProtections) == size;
}

size_t copyReadableText(const OwnProcess&, uintptr_t address, char* buffer, size_t limit) {
    if (address > UINTPTR_MAX - limit) limit = UINTPTR_MAX - address;
    const size_t readable = accessibleLength(address, limit, readableProtections);
    const auto* source = reinterpret_cast<const volatile char*>(address);
    for (size_t i = 0; i < readable; ++i) {
        buffer[i] = source[i];
        if (buffer[i] == '\0') return i + 1;
    }
    return readable;
}
