// A kernel filter (seccomp) for the child processes of the Linux tests: the listed system calls
// get an action of the test's choosing, every other is allowed.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace moduletest {

// The exit status of a child that could not install its filter.
constexpr int exitWithoutKernelFilter = 90;

// Every listed system call gets `action` from here on, in this process and its children. For a
// child process only: a filter cannot be taken back. Ends the process with
// exitWithoutKernelFilter where the kernel or a sandbox allows no filter.
inline void refuseSystemCalls(std::initializer_list<unsigned> calls, unsigned action) {
    std::vector<sock_filter> program = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (unsigned call : calls) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        _exit(exitWithoutKernelFilter);
    }
}

// Whether this process's children may install a filter: asked of one child, once.
inline bool kernelFiltersAvailable() {
    static const bool available = [] {
        const pid_t child = fork();
        if (child == 0) {
            refuseSystemCalls({}, SECCOMP_RET_ALLOW);
            _exit(0);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

constexpr const char* noKernelFilter =
    "this kernel or sandbox lets no process install a seccomp filter (prctl PR_SET_SECCOMP fails)";

}  // namespace moduletest
