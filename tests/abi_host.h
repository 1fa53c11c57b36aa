// A test host that sees the processor's state at every call between it and the module file it
// loads: what the module hands over at each call it makes into the host (a host library call,
// a host method in a record's slot or its PortMethodTable), and what the module gives back when
// a call the host makes into it returns. A few lines of assembly (abi_host.cpp) read what
// compiled code cannot: the stack pointer at a function's entry, the registers a callee must
// keep, the direction flag and the floating-point state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_standin/standin.h"

namespace abihost {

// The places the module calls into the host. The host library calls come first, in this order;
// then one host method stub for each of methodStubCount slots a test may fill.
constexpr int hostLibraryCallCount = 11;
extern const char* const hostLibraryCallNames[hostLibraryCallCount];
constexpr int methodStubCount = 16;
constexpr int siteCount = hostLibraryCallCount + methodStubCount;
constexpr int methodSite(int stub) { return hostLibraryCallCount + stub; }
const char* siteName(int site);

// A method slot's content that makes the module's call arrive at method site `methodSite(stub)`.
void* methodStub(int stub);

// The processor's state at the entry of a call into the host.
struct Visit {
    int site;
    uint32_t entryStack;    // esp at entry: the return address's slot
    uint32_t flags;         // EFLAGS
    uint16_t controlWord;   // x87
    uint16_t tagWord;       // x87: 0xFFFF when its stack is empty
    uint32_t mxcsr;
    uint32_t words[8];      // the stack from the entry on: return address, then the arguments
};
// Visits are recorded while recording is on (they are cleared when it is turned on).
void setRecording(bool on);
size_t visitCount();
const Visit& visitAt(size_t index);

// Runs inside every host method, on an aligned stack, after its visit is recorded: the method's
// own behaviour in a test (null: none). `words` as in Visit::words.
using MethodBody = void (*)(int site, const uint32_t* words);
void setMethodBody(MethodBody body);

// A call made with a chosen stack offset, registers and floating-point state, and the state the
// callee returned with. Laid out for the assembly: offsets fixed.
struct CallState {
    uint32_t target;             // 0: the function called
    uint32_t args[6];            // 4: the stack words above the return address (cdecl)
    uint32_t offset;             // 28: esp mod 16 at the call
    uint32_t given[4];           // 32: ebx, esi, edi, ebp handed to the callee
    uint32_t controlWord;        // 48: x87 control word the call is made with (low 16 bits)
    uint32_t mxcsr;              // 52
    uint32_t result;             // 56: eax on return
    uint32_t kept[4];            // 60: ebx, esi, edi, ebp on return
    uint32_t stackAtCall;        // 76: esp at the call instruction
    uint32_t stackAfter;         // 80: esp on return
    uint32_t flagsAfter;         // 84
    uint32_t controlWordAfter;   // 88 (low 16 bits)
    uint32_t mxcsrAfter;         // 92
    uint32_t reserved96;         // 96
    uint32_t callerControlWord;  // 100: the caller's own, put back afterwards
    uint32_t callerMxcsr;        // 104
    uint16_t environment[14];    // 108: x87 environment on return; its tag word is element 4
    uint32_t callerStack;        // 136
};
static_assert(offsetof(CallState, offset) == 28 && offsetof(CallState, given) == 32);
static_assert(offsetof(CallState, controlWord) == 48 && offsetof(CallState, result) == 56);
static_assert(offsetof(CallState, kept) == 60 && offsetof(CallState, stackAtCall) == 76);
static_assert(offsetof(CallState, flagsAfter) == 84 && offsetof(CallState, mxcsrAfter) == 92);
static_assert(offsetof(CallState, callerControlWord) == 100 && offsetof(CallState, environment) == 108);
static_assert(offsetof(CallState, callerStack) == 136);

// Calls state->target as the host does, with the state's stack offset, registers and
// floating-point state; the caller's own registers and floating-point state are put back.
extern "C" void QV_CDECL callWithState(CallState* state) __asm__("qvCallWithState");

// The module file under test, as the end-to-end tests load it, its host library calls routed
// through the visit stubs.
MexEntryPoint moduleEntry();

}  // namespace abihost
