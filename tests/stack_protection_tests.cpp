// The Linux module file's stack protection at work: a sizes call whose frame (which holds the
// record name it copied) finds on return that the thread's canary changed ends the process by
// SIGABRT, saying why, instead of returning through the frame, whatever the process did to
// SIGABRT beforehand; where even the signal cannot be sent, it exits with 127. The canary is the
// one the C library keeps for the thread (%gs:0x14); this program changes it from inside the
// sizes call, through its own mxCreateDoubleMatrix, which the module binds to before the
// stand-in's.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kernel_filter.h"
#include "module_fixture.h"

namespace {

bool changeCanaryInCall = false;

}  // namespace

extern "C" mxArray* QV_CDECL mxCreateDoubleMatrix(size_t rows, size_t columns, int complexity) {
    using CreateDoubleMatrix = mxArray*(QV_CDECL*)(size_t, size_t, int);
    static const auto hostCreate = reinterpret_cast<CreateDoubleMatrix>(dlsym(RTLD_NEXT, "mxCreateDoubleMatrix"));
    if (changeCanaryInCall) asm volatile("xorl $1, %%gs:0x14" ::: "memory");
    return hostCreate(rows, columns, complexity);
}

namespace {

using namespace moduletest;
using StackProtection = ModuleTest;

TEST_F(StackProtection, ASizesCallThatKeepsItsCanaryReturns) {
    mxArray* vector = nullptr;
    EXPECT_FALSE(sizesCall(1, commandLineArgs(), &vector).raisedError);
    EXPECT_NE(vector, nullptr);
}

// What the process did before the call, as a host or a library in it may have.
void returningHandler(int) {}
void handleAbortAndReturn() {
    struct sigaction action = {};
    action.sa_handler = returningHandler;
    sigaction(SIGABRT, &action, nullptr);
}
void ignoreAbort() { signal(SIGABRT, SIG_IGN); }
void blockAbort() {
    sigset_t abortOnly;
    sigemptyset(&abortOnly);
    sigaddset(&abortOnly, SIGABRT);
    sigprocmask(SIG_BLOCK, &abortOnly, nullptr);
}
void handleAndBlockAbort() {
    handleAbortAndReturn();
    blockAbort();
}
constexpr unsigned systemCallTgkill = 270;
void refuseTgkill() { refuseSystemCalls({systemCallTgkill}, SECCOMP_RET_ERRNO | EPERM); }

struct SmashCase {
    const char* what;
    void (*before)();       // run in the dying process's first thread before the call; null: nothing
    bool inAnotherThread;   // the call is made by a thread other than the process's first
    int exitCode;           // 0: killed by SIGABRT; otherwise the exit status
    bool filtered;          // `before` installs a kernel filter
};

constexpr char stackSmashedText[] = "quorvane_sfun_autodoc: stack smashing detected; ending the process\n";

TEST_F(StackProtection, AFrameWhoseCanaryChangedEndsTheProcess) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const SmashCase cases[] = {
        {"SIGABRT as the process starts", nullptr, false, 0, false},
        {"a SIGABRT handler that returns", handleAbortAndReturn, false, 0, false},
        {"SIGABRT ignored", ignoreAbort, false, 0, false},
        {"SIGABRT blocked", blockAbort, false, 0, false},
        {"a SIGABRT handler that returns, and SIGABRT blocked", handleAndBlockAbort, false, 0, false},
        // The signal goes to the thread whose stack was overwritten, not to the process's first,
        // which keeps SIGABRT blocked.
        {"in another thread, SIGABRT blocked in both", blockAbort, true, 0, false},
        {"tgkill refused", refuseTgkill, false, 127, true},
    };
    for (const SmashCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.filtered && !kernelFiltersAvailable()) {
            std::printf("not tested: %s: %s\n", c.what, noKernelFilter);
            continue;
        }
        const auto endedAsExpected = [&c](int status) {
            return c.exitCode == 0 ? WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT
                                   : WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode;
        };
        EXPECT_EXIT(
            {
                const auto smash = [this] {
                    changeCanaryInCall = true;
                    sizesCall(1, commandLineArgs());
                };
                if (c.before != nullptr) c.before();  // a thread made afterwards inherits its signal mask
                if (c.inAnotherThread) {
                    std::thread other(smash);
                    other.join();
                } else {
                    smash();
                }
                std::exit(0);  // not reached: the sizes call does not return
            },
            endedAsExpected, testing::Eq(std::string(stackSmashedText)));
    }
}

}  // namespace
