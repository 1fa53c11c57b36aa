#include "guard_enforcement.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../platform/windows/load_configuration.h"

// The bitmap and the count, named for the check below.
extern "C" {
const uint32_t* standinGuardBitmap = nullptr;
unsigned long standinGuardChecksPassed = 0;
void standinEnforcingGuardCheck();
}

// The system's check, instruction for instruction but for the count: the target in ECX, only
// EAX, EDX and the flags changed. The bitmap holds 2 bits per 16-byte slot, 16 slots a 32-bit
// word, so bit (target >> 3) mod 32 of word target >> 8 is the first bit of the target's slot.
// A target on a 16-byte boundary needs that bit; any other target needs both bits of its slot.
asm(".text\n"
    ".globl _standinEnforcingGuardCheck\n"
    "_standinEnforcingGuardCheck:\n"
    "  incl _standinGuardChecksPassed\n"
    "  movl _standinGuardBitmap, %edx\n"
    "  movl %ecx, %eax\n"
    "  shrl $8, %eax\n"
    "  movl (%edx,%eax,4), %edx\n"
    "  movl %ecx, %eax\n"
    "  shrl $3, %eax\n"
    "  testb $15, %cl\n"
    "  jnz 1f\n"
    "  btl %eax, %edx\n"
    "  jnc 2f\n"
    "  ret\n"
    "1:\n"
    "  btrl $0, %eax\n"
    "  btl %eax, %edx\n"
    "  jnc 2f\n"
    "  orl $1, %eax\n"
    "  btl %eax, %edx\n"
    "  jnc 2f\n"
    "  ret\n"
    "2:\n"
    "  movl $10, %ecx\n"  // FAST_FAIL_GUARD_ICALL_CHECK_FAILURE
    "  int $0x29\n");

namespace standin {
namespace {

constexpr size_t bitmapWords = size_t{1} << 24;  // 4 GiB of address space, 256 bytes a word
constexpr uint32_t guardCfDllCharacteristic = 0x4000;
constexpr unsigned guardFunctionTableStrideShift = 28;  // GuardFlags' bits 28-31: extra bytes an entry
constexpr unsigned char guardFlagFidSuppressed = 0x01, guardFlagExportSuppressed = 0x02;

struct MarkedRange {
    uintptr_t start, size;
};
std::vector<MarkedRange> markedRanges;  // what the bitmap allows now, to clear on the next making

struct OwnCheck {
    void* module;
    GuardCheckRoutine check;
};
std::vector<OwnCheck> ownChecks;  // the checks that modules had before the enforcing one

const IMAGE_NT_HEADERS32* headersOf(uintptr_t base) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE || headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        return nullptr;
    }
    return headers;
}

// The load configuration of a mapped image, when it reaches as far as the guard's flags.
const LoadConfiguration* loadConfigurationOf(uintptr_t base) {
    const IMAGE_NT_HEADERS32* headers = headersOf(base);
    if (headers == nullptr || headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG) {
        return nullptr;
    }
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (directory.VirtualAddress == 0) return nullptr;
    const auto* configuration = reinterpret_cast<const LoadConfiguration*>(base + directory.VirtualAddress);
    const size_t guardFlagsEnd = offsetof(LoadConfiguration, GuardFlags) + sizeof configuration->GuardFlags;
    return configuration->Size >= guardFlagsEnd ? configuration : nullptr;
}

// The guard's fields of an image built with it; null for an image built without.
const LoadConfiguration* guardOf(uintptr_t base) {
    const IMAGE_NT_HEADERS32* headers = headersOf(base);
    if (headers == nullptr || (headers->OptionalHeader.DllCharacteristics & guardCfDllCharacteristic) == 0) {
        return nullptr;
    }
    const LoadConfiguration* configuration = loadConfigurationOf(base);
    if (configuration == nullptr || (configuration->GuardFlags.value & guardCfInstrumented) == 0) return nullptr;
    return configuration;
}

void allowTarget(uint32_t* bitmap, uintptr_t target) {
    const unsigned bit = (target >> 3) & 30;
    bitmap[target >> 8] |= (target & 15) == 0 ? 1u << bit : 3u << bit;
}

// An image built with the guard allows the targets of its table; one built without, all of it.
void allowImage(uint32_t* bitmap, uintptr_t base) {
    const IMAGE_NT_HEADERS32* headers = headersOf(base);
    if (headers == nullptr) return;
    const uintptr_t size = headers->OptionalHeader.SizeOfImage;
    markedRanges.push_back({base, size});
    const LoadConfiguration* guard = guardOf(base);
    if (guard == nullptr) {
        std::memset(bitmap + (base >> 8), 0xFF, (size + 255) / 256 * sizeof *bitmap);
        return;
    }
    if ((guard->GuardFlags.value & guardCfFunctionTablePresent) == 0 || guard->GuardCFFunctionTable == nullptr) return;
    const size_t extraBytes = guard->GuardFlags.value >> guardFunctionTableStrideShift;
    const auto* entry = static_cast<const unsigned char*>(guard->GuardCFFunctionTable);
    for (uint32_t i = 0; i < guard->GuardCFFunctionCount.value; ++i, entry += 4 + extraBytes) {
        uint32_t rva;
        std::memcpy(&rva, entry, sizeof rva);
        if (extraBytes > 0 && (entry[4] & (guardFlagFidSuppressed | guardFlagExportSuppressed)) != 0) continue;
        allowTarget(bitmap, base + rva);
    }
}

// The bitmap, made anew from the images mapped now, and read-only again once made.
bool makeBitmap() {
    static uint32_t* bitmap = nullptr;
    DWORD previous = 0;
    if (bitmap == nullptr) {
        // Committed whole, read as zeros: only the pages that allow something ever take memory.
        bitmap = static_cast<uint32_t*>(
            VirtualAlloc(nullptr, bitmapWords * sizeof *bitmap, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (bitmap == nullptr) return false;
    } else if (!VirtualProtect(bitmap, bitmapWords * sizeof *bitmap, PAGE_READWRITE, &previous)) {
        return false;
    }
    for (const MarkedRange& range : markedRanges) {
        std::memset(bitmap + (range.start >> 8), 0, (range.size + 255) / 256 * sizeof *bitmap);
    }
    markedRanges.clear();
    MEMORY_BASIC_INFORMATION region{};
    for (uintptr_t at = 0; VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) != 0;) {
        if (region.Type == MEM_IMAGE && region.BaseAddress == region.AllocationBase) {
            allowImage(bitmap, reinterpret_cast<uintptr_t>(region.BaseAddress));
        }
        const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;  // the top of the address space
        at = next;
    }
    standinGuardBitmap = bitmap;
    return VirtualProtect(bitmap, bitmapWords * sizeof *bitmap, PAGE_READONLY, &previous) != 0;
}

// Writes the check pointer in the page the loader left read-only, as the loader itself does.
bool writeCheckPointer(GuardCheckRoutine* pointer, GuardCheckRoutine check) {
    DWORD previous = 0;
    if (!VirtualProtect(pointer, sizeof *pointer, PAGE_READWRITE, &previous)) return false;
    *pointer = check;
    return VirtualProtect(pointer, sizeof *pointer, previous, &previous) != 0;
}

}  // namespace

bool useEnforcingGuardCheck(void* module, bool enforcing) {
    const auto base = reinterpret_cast<uintptr_t>(module);
    const LoadConfiguration* guard = guardOf(base);
    if (guard == nullptr || guard->GuardCFCheckFunctionPointer == nullptr ||
        (guard->GuardFlags.value & guardCfFunctionTablePresent) == 0 || guard->GuardCFFunctionTable == nullptr) {
        return false;
    }
    GuardCheckRoutine* pointer = guard->GuardCFCheckFunctionPointer;
    const auto enforcingCheck = reinterpret_cast<GuardCheckRoutine>(&standinEnforcingGuardCheck);
    OwnCheck* own = nullptr;
    for (OwnCheck& known : ownChecks) {
        if (known.module == module) own = &known;
    }
    if (!enforcing) return own == nullptr || writeCheckPointer(pointer, own->check);
    if (own == nullptr) {
        ownChecks.push_back({module, *pointer});
    } else if (*pointer != enforcingCheck) {
        own->check = *pointer;  // a module loaded anew at the address of one unloaded
    }
    return makeBitmap() && writeCheckPointer(pointer, enforcingCheck);
}

const void* enforcingGuardCheck() { return reinterpret_cast<const void*>(&standinEnforcingGuardCheck); }

unsigned long enforcingGuardChecksPassed() { return standinGuardChecksPassed; }

bool guardEnforcementAsked(bool& asked, char* error, unsigned errorSize) {
    const char* value = std::getenv("QV_GUARD");
    asked = value != nullptr && std::strcmp(value, "enforce") == 0;
    if (asked || value == nullptr || *value == '\0') return true;
    std::snprintf(error, errorSize, "QV_GUARD is '%s'; it may hold 'enforce' or nothing", value);
    return false;
}

}  // namespace standin
