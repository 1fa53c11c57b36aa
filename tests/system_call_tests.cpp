// The system calls of the Linux module file, seen from outside: a child process whose kernel
// filter refuses them runs calls through the built module. A method call and a command-line
// sizes call make none of them; a host sizes call still takes a host record where the kernel
// refuses process_vm_readv (the module asks futex alone, and a tracer sees it tell futex to
// wait no time at all, and a record without a name still shows an empty one), and takes none
// where futex is refused too, rather than read memory it could not ask about. Skipped where no
// process may install a filter.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "kernel_filter.h"
#include "module_fixture.h"

namespace moduletest {
namespace {

// i386 system call numbers of what the module asks the kernel.
constexpr unsigned systemCallGettid = 224;
constexpr unsigned systemCallFutex = 240;
constexpr unsigned systemCallProcessVmReadv = 347;
constexpr unsigned errorNotPermitted = 1;
constexpr uint64_t futexWait = 0;
constexpr uint64_t futexCommandMask = 0x7F;  // without FUTEX_PRIVATE_FLAG and FUTEX_CLOCK_REALTIME

// A child still running after this long is ended by its alarm: a call that waited for ever (a
// futex told no time to wait, for one) fails its test instead of holding it up.
constexpr unsigned childSeconds = 20;

// The exit status of a child that has ended: its own, or 128 + the signal that ended it.
int exitStatus(int status) {
    const int ending = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ending == 128 + SIGALRM) ADD_FAILURE() << "the child did not finish within " << childSeconds << " s";
    return ending;
}

// Runs `body` in a child process under the filter and gives its exit status: what `body`
// returns, or 128 + the signal that ended it.
int inFilteredChild(std::initializer_list<unsigned> calls, unsigned action, const std::function<int()>& body) {
    entryPoint();  // loaded before the filter, as a host loads it
    const pid_t child = fork();
    if (child == 0) {
        alarm(childSeconds);
        refuseSystemCalls(calls, action);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return exitStatus(status);
}

// The futex waits a child asked for on one word, as its tracer saw them.
struct WaitsOnWord {
    int status = 0;       // the child's exit status, as inFilteredChild gives it
    bool traced = false;  // false where this process may not trace its child
    int waits = 0;        // FUTEX_WAIT on the word
    int waitsWithTime = 0;  // of them, those not told to wait no time at all
};

// The same, with this process tracing the child's system calls and looking at every FUTEX_WAIT
// on the word at `word`: the time it may wait, which i386 passes as two 32-bit words.
WaitsOnWord inTracedChild(std::initializer_list<unsigned> calls, unsigned action, uintptr_t word,
                          const std::function<int()>& body) {
    entryPoint();
    const pid_t child = fork();
    if (child == 0) {
        alarm(childSeconds);  // its SIGALRM is handed on by the tracer below
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0) raise(SIGSTOP);
        refuseSystemCalls(calls, action);
        _exit(body());
    }
    WaitsOnWord seen;
    int status = 0;
    waitpid(child, &status, 0);
    seen.traced = WIFSTOPPED(status);
    if (seen.traced) {  // at its SIGSTOP, which is not delivered
        ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        ptrace(PTRACE_SYSCALL, child, nullptr, 0);
        waitpid(child, &status, 0);
    }
    while (WIFSTOPPED(status)) {
        int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {  // a system call: nothing to deliver
            signal = 0;
            __ptrace_syscall_info info{};
            const bool entry = ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0 &&
                               info.op == PTRACE_SYSCALL_INFO_ENTRY;
            if (entry && info.entry.nr == systemCallFutex && (info.entry.args[1] & futexCommandMask) == futexWait &&
                info.entry.args[0] == word) {
                ++seen.waits;
                const auto timeout = static_cast<uintptr_t>(info.entry.args[3]);
                const bool noTime = timeout != 0 && ptrace(PTRACE_PEEKDATA, child, timeout, nullptr) == 0 &&
                                    ptrace(PTRACE_PEEKDATA, child, timeout + 4, nullptr) == 0;
                if (!noTime) ++seen.waitsWithTime;
            }
        }
        ptrace(PTRACE_SYSCALL, child, nullptr, signal);
        waitpid(child, &status, 0);
    }
    seen.status = exitStatus(status);
    return seen;
}

class SystemCalls : public ModuleTest {
protected:
    void SetUp() override {
        if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "valgrind runs its own system calls under the child's filter";
        if (!kernelFiltersAvailable()) GTEST_SKIP() << noKernelFilter;
        ModuleTest::SetUp();
    }

    // A host sizes call on a fresh host record: 1 when the record was set up, 0 when the call
    // completed as a command-line call, 2 when it failed with the name mismatch for `name`, 3
    // when it failed otherwise.
    int hostSizesCall(const char* name = "quorvane_sfun_autodoc") { return hostSizesCall(standin::makeHostRecord(name)); }
    // The same on the record given, the mismatch being the one for the host's own copy of the
    // name; on a filled stack, 4 when the module's frames did not lie on the fill.
    int hostSizesCall(const standin::HostRecord& host, bool onFilledStack = false) {
        const char* name = host.name;
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        const mxArray* rightArgs[4] = {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0.0)};
        mxArray* leftSlots[2] = {nullptr, nullptr};
        standin::clearLogs();
        const standin::CallOutcome outcome = onFilledStack ? callOnFilledStack(1, leftSlots, 4, rightArgs)
                                                           : standin::callModule(entryPoint(), 1, leftSlots, 4, rightArgs);
        if (outcome.raisedError) {
            const std::string mismatch = std::string("S-function name mismatch. Name in source is \"#define "
                                                     "S_FUNCTION_NAME quorvane_sfun_autodoc\", whereas name of the "
                                                     "S-function MEX file is \"") + name + "\". The source needs to be updated";
            // The message buffer lies in the module's frame.
            const void* message = standin::callAt(standin::callCount() - 1).argument;
            if (onFilledStack && !liesOnFilledStack(message)) {
                std::fprintf(stderr, "the module's frames did not lie on the filled stack\n");
                return 4;
            }
            if (outcome.message == mismatch) return 2;
            std::fprintf(stderr, "the call ended with: %s\n", outcome.message);
            return 3;
        }
        return host.record->sizesMethod != nullptr ? 1 : 0;
    }
};

TEST_F(SystemCalls, MethodCallsAndCommandLineSizesCallsMakeNone) {
    const int status = inFilteredChild({systemCallGettid, systemCallFutex, systemCallProcessVmReadv},
                                       SECCOMP_RET_KILL_PROCESS, [this] {
        standin::HostRecord host = standin::makeHostRecord();
        for (int flag = 100; flag <= 134; ++flag) methodCall(host.record, flag);
        // Carriers refused before anything is asked: no tag, an unaligned or a small address, sparse.
        const double unaligned[2] = {65538.0, 5200229.0}, small[2] = {4096.0, 5200229.0}, noTag[2] = {1e6, 7.0};
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        for (const mxArray* carrier : {empty, static_cast<const mxArray*>(standin::makeColumn(unaligned, 2)),
                                       static_cast<const mxArray*>(standin::makeColumn(small, 2)),
                                       static_cast<const mxArray*>(standin::makeColumn(noTag, 2)),
                                       static_cast<const mxArray*>(standin::makeSparse(standin::ArrayClass::doubleClass, 2, 1, unaligned))}) {
            if (sizesCall(1, {empty, carrier, empty, standin::makeScalar(0.0)}).raisedError) return 3;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "killed by signal " << status - 128 << " when a system call was made";
}

// The edge of the address check, held whatever this system maps low in memory: a carrier a word
// below 64 KiB is refused before the system is asked anything, one at exactly 64 KiB is asked
// about (nothing lies there, so the answer is no; the kill shows it was asked).
TEST_F(SystemCalls, ACarrierBelow64KiBIsRefusedBeforeAnythingIsAsked) {
    const auto sizesCallAt = [this](double address) {
        const double column[2] = {address, 5200229.0};
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        const standin::CallOutcome outcome =
            sizesCall(1, {empty, standin::makeColumn(column, 2), empty, standin::makeScalar(0.0)});
        return outcome.raisedError ? 3 : standin::allocationCount() == 2 ? 0 : 4;
    };
    const std::initializer_list<unsigned> everyCall = {systemCallGettid, systemCallFutex, systemCallProcessVmReadv};
    EXPECT_EQ(inFilteredChild(everyCall, SECCOMP_RET_KILL_PROCESS, [&] { return sizesCallAt(65532.0); }), 0)
        << "a stand-alone record, and no system call";
    EXPECT_EQ(inFilteredChild(everyCall, SECCOMP_RET_KILL_PROCESS, [&] { return sizesCallAt(65536.0); }), 128 + SIGSYS)
        << "the system is asked about a record at 64 KiB";
}

TEST_F(SystemCalls, AHostSizesCallMakesThemAndTakesTheRecord) {
    EXPECT_EQ(inFilteredChild({}, SECCOMP_RET_ALLOW, [this] { return hostSizesCall(); }), 1);
    const int killed = inFilteredChild({systemCallProcessVmReadv}, SECCOMP_RET_KILL_PROCESS, [this] { return hostSizesCall(); });
    EXPECT_EQ(killed, 128 + SIGSYS) << "the record is asked about";
}

TEST_F(SystemCalls, WhereProcessVmReadvIsRefusedFutexAnswersAlone) {
    EXPECT_EQ(inFilteredChild({systemCallProcessVmReadv}, SECCOMP_RET_ERRNO | errorNotPermitted,
                              [this] { return hostSizesCall(); }),
              1);
}

// FUTEX_WAIT reads a name's first word by comparing it with 0, and waits while the two are
// equal: for an empty name it must be told to wait no time at all.
TEST_F(SystemCalls, WhereProcessVmReadvIsRefusedAnEmptyNameIsAskedAboutWithoutWaiting) {
    const standin::HostRecord host = standin::makeHostRecord("");
    const WaitsOnWord run = inTracedChild({systemCallProcessVmReadv}, SECCOMP_RET_ERRNO | errorNotPermitted,
                                          reinterpret_cast<uintptr_t>(host.name), [&] { return hostSizesCall(host); });
    EXPECT_EQ(run.status, 2) << "the name-mismatch message with the empty name";
    if (!run.traced) GTEST_SKIP() << "this process may not trace its child: the time futex was given is not seen";
    EXPECT_GE(run.waits, 1) << "futex was asked about the name";
    EXPECT_EQ(run.waitsWithTime, 0);
}

// Where process_vm_readv is refused, no copy of the record's bytes passes through the stack
// before the name is looked at, so the stack still holds whatever it held before the call: a
// record without a name must still show an empty one, not the stack's bytes.
TEST_F(SystemCalls, WhereProcessVmReadvIsRefusedARecordWithoutNameShowsAnEmptyName) {
    const standin::HostRecord host = standin::makeHostRecord("");
    host.record->blockName = nullptr;
    EXPECT_EQ(inFilteredChild({systemCallProcessVmReadv}, SECCOMP_RET_ERRNO | errorNotPermitted,
                              [&] { return hostSizesCall(host, true); }),
              2)
        << "the name-mismatch message with the empty name";
}

TEST_F(SystemCalls, WhereNothingCanBeAskedNoRecordIsTaken) {
    EXPECT_EQ(inFilteredChild({systemCallProcessVmReadv, systemCallFutex}, SECCOMP_RET_ERRNO | errorNotPermitted,
                              [this] { return hostSizesCall(); }),
              0);
}

}  // namespace
}  // namespace moduletest
