// What the compiled code calls when a function that holds a buffer finds, on return, that the
// canary it saved on entry no longer matches the one the host's C library keeps for the thread
// (%gs:0x14): the frame was overwritten, and returning through it would jump wherever the
// overwrite says. The process ends the way the C library's abort() ends it, by SIGABRT that no
// handler can take over, asked of the kernel directly: the module needs no library, and this
// runs only when the stack is already corrupt. g++ calls the hidden __stack_chk_fail_local from
// position-independent code; clang calls __stack_chk_fail.
#include <stdint.h>

#include "linux_system_calls.h"
#include "../../module/sfunction_name.h"

namespace {

// Signal constants.
constexpr long signalAbort = 6;
constexpr long signalUnblock = 1;
constexpr long signalSetBytes = 8;
constexpr long standardError = 2;
constexpr long exitStatusAfterAbort = 127;

// The kernel's record of a signal's action: a null handler is the default action.
struct KernelSignalAction {
    uintptr_t handler;
    uint32_t flags;
    uintptr_t restorer;
    uint32_t mask[2];
};

constexpr char stackSmashedText[] = QV_SFUNCTION_NAME ": stack smashing detected; ending the process\n";

// Without a canary of its own: it never returns, and runs on a stack already found overwritten.
[[noreturn]] __attribute__((no_stack_protector)) void endProcessOnStackSmash() {
    systemCall(systemCallWrite, standardError, reinterpret_cast<long>(stackSmashedText), sizeof stackSmashedText - 1);
    const KernelSignalAction defaultAction = {};
    systemCall(systemCallRtSigaction, signalAbort, reinterpret_cast<long>(&defaultAction), 0, signalSetBytes);
    const uint32_t abortSignalOnly[2] = {1u << (signalAbort - 1), 0};
    systemCall(systemCallRtSigprocmask, signalUnblock, reinterpret_cast<long>(abortSignalOnly), 0, signalSetBytes);
    systemCall(systemCallTgkill, systemCall(systemCallGetpid), systemCall(systemCallGettid), signalAbort);
    for (;;) systemCall(systemCallExitGroup, exitStatusAfterAbort);
}

}  // namespace

// Kept through link-time optimisation, which runs before the compiler adds the calls to them.
extern "C" [[noreturn]] __attribute__((used, visibility("hidden"))) void __stack_chk_fail_local() {
    endProcessOnStackSmash();
}
extern "C" [[noreturn]] __attribute__((used, visibility("hidden"))) void __stack_chk_fail() { endProcessOnStackSmash(); }
