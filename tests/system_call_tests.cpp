// The system calls of the Linux module file, seen from outside: a child process whose kernel
// filter refuses them runs calls through the built module. A method call and a command-line
// sizes call make none of them; a host sizes call still takes a host record where the kernel
// refuses process_vm_readv (the module asks futex alone), and takes none where futex is refused
// too, rather than read memory it could not ask about.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <cstddef>
#include <functional>

#include "module_fixture.h"

namespace moduletest {
namespace {

// i386 system call numbers of what the module asks the kernel.
constexpr unsigned systemCallGettid = 224;
constexpr unsigned systemCallFutex = 240;
constexpr unsigned systemCallProcessVmReadv = 347;
constexpr unsigned errorNotPermitted = 1;

// Every listed system call gets `action`; everything else is allowed.
void refuse(std::initializer_list<unsigned> calls, unsigned action) {
    std::vector<sock_filter> program = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (unsigned call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) _exit(90);
}

// Runs `body` in a child process under the filter and gives its exit status: what `body`
// returns, or 128 + the signal that ended it.
int inFilteredChild(std::initializer_list<unsigned> calls, unsigned action, const std::function<int()>& body) {
    entryPoint();  // loaded before the filter, as a host loads it
    const pid_t child = fork();
    if (child == 0) {
        refuse(calls, action);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SystemCalls : public ModuleTest {
protected:
    void SetUp() override {
        if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "valgrind runs its own system calls under the child's filter";
        ModuleTest::SetUp();
    }

    // A host sizes call on a fresh host record: 1 when the record was set up, 0 when the call
    // completed as a command-line call, 2 when it failed.
    int hostSizesCall() {
        standin::HostRecord host = standin::makeHostRecord();
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        if (sizesCall(1, {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0.0)}).raisedError) return 2;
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

TEST_F(SystemCalls, WhereNothingCanBeAskedNoRecordIsTaken) {
    EXPECT_EQ(inFilteredChild({systemCallProcessVmReadv, systemCallFutex}, SECCOMP_RET_ERRNO | errorNotPermitted,
                              [this] { return hostSizesCall(); }),
              0);
}

}  // namespace
}  // namespace moduletest
