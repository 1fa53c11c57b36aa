// The load configuration directory of a 32-bit Windows image, as far as the module fills it: the
// record the Windows loader reads when it maps the file, which names the stack cookie it
// randomises, the table of exception handlers it may accept (none here), and the control-flow
// guard's check pointer with the table of functions that may be called indirectly. Declared here
// from the platform's documented layout, without system headers; the module defines the record
// (load_configuration.cpp beside it) and tests read it back from a loaded module.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../../host/calling_convention.h"

#if defined(_WIN32)

// The guard's check: handed the target of an indirect call in ECX, it returns when the call may
// be made and ends the process otherwise. Besides ECX it keeps every register but EAX and EDX.
typedef void(QV_FASTCALL* GuardCheckRoutine)(uintptr_t target);

// A field the linker fills with the value of one of its own symbols (a count, a set of flags):
// written as the symbol's address, read as a number.
union LinkerValue {
    const void* symbol;
    uint32_t value;
};
static_assert(sizeof(LinkerValue) == 4);

struct LoadConfiguration {
    uint32_t Size;  // bytes of this record, which tells the loader how many of its fields exist
    uint32_t TimeDateStamp;
    uint16_t MajorVersion;
    uint16_t MinorVersion;
    uint32_t GlobalFlagsClear;
    uint32_t GlobalFlagsSet;
    uint32_t CriticalSectionDefaultTimeout;
    uint32_t DeCommitFreeBlockThreshold;
    uint32_t DeCommitTotalFreeThreshold;
    uint32_t LockPrefixTable;
    uint32_t MaximumAllocationSize;
    uint32_t VirtualMemoryThreshold;
    uint32_t ProcessHeapFlags;
    uint32_t ProcessAffinityMask;
    uint16_t CSDVersion;
    uint16_t DependentLoadFlags;
    uint32_t EditList;
    uintptr_t* SecurityCookie;  // the loader replaces the default value it holds by a random one
    const void* SEHandlerTable;
    LinkerValue SEHandlerCount;
    GuardCheckRoutine* GuardCFCheckFunctionPointer;  // the loader points it at its own check
    const void* GuardCFDispatchFunctionPointer;
    const void* GuardCFFunctionTable;
    LinkerValue GuardCFFunctionCount;
    LinkerValue GuardFlags;
    uint16_t CodeIntegrityFlags;
    uint16_t CodeIntegrityCatalog;
    uint32_t CodeIntegrityCatalogOffset;
    uint32_t CodeIntegrityReserved;
    const void* GuardAddressTakenIatEntryTable;
    LinkerValue GuardAddressTakenIatEntryCount;
    const void* GuardLongJumpTargetTable;
    LinkerValue GuardLongJumpTargetCount;
};
static_assert(sizeof(LoadConfiguration) == 120, "the load configuration as far as the long-jump target table");
static_assert(offsetof(LoadConfiguration, SecurityCookie) == 60 && offsetof(LoadConfiguration, SEHandlerTable) == 64 &&
              offsetof(LoadConfiguration, SEHandlerCount) == 68);
static_assert(offsetof(LoadConfiguration, GuardCFCheckFunctionPointer) == 72 &&
              offsetof(LoadConfiguration, GuardCFDispatchFunctionPointer) == 76 &&
              offsetof(LoadConfiguration, GuardCFFunctionTable) == 80 &&
              offsetof(LoadConfiguration, GuardCFFunctionCount) == 84 && offsetof(LoadConfiguration, GuardFlags) == 88);
static_assert(offsetof(LoadConfiguration, GuardAddressTakenIatEntryTable) == 104 &&
              offsetof(LoadConfiguration, GuardLongJumpTargetTable) == 112 &&
              offsetof(LoadConfiguration, GuardLongJumpTargetCount) == 116);

// The value the loader recognises in a cookie that the image leaves to it.
constexpr uintptr_t defaultSecurityCookie = 0xBB40E64E;

// GuardFlags: the image's indirect calls are checked, and it carries its table of call targets.
constexpr uint32_t guardCfInstrumented = 0x100;
constexpr uint32_t guardCfFunctionTablePresent = 0x400;

#endif
