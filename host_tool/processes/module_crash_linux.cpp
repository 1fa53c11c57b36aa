#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include "exit_codes.h"
#include "processes/module_crash.h"
#include "processes/module_crash_report.h"
#include "rendering/output.h"
#include "processes/signal_names.h"

namespace qvhost {
namespace {

alignas(16) char alternateStack[1 << 16];

uintptr_t instructionAddress(void* context) {
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
    return static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_EIP]);
#elif defined(__x86_64__)
    return static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#else
    (void)user;
    return 0;
#endif
}

void onFault(int number, siginfo_t* info, void* context) {
    // SA_RESETHAND has put back the default action. A fault outside a module call, or a signal
    // another process sent, ends the process by it once this returns (a fault recurs at once).
    const bool sent = info->si_code <= 0 && number != SIGABRT;
    if (!crashState.running || sent) {
        if (sent) raise(number);
        return;
    }
    const SignalName* fault = signalNamed(number);
    // "flag 104, outputs (step 1): SIGSEGV, address 0x00000010, at x.so+0x11a9"
    const auto describe = [fault, info, context](CrashLine& line, const CrashNames& names) {
        line.add(names.place);
        line.add(": ");
        line.add(fault != nullptr ? fault->name : "a signal");
        if (fault != nullptr && fault->hasAddress) {
            line.add(", address ");
            line.addHex(reinterpret_cast<uintptr_t>(info->si_addr), 2 * static_cast<int>(sizeof(void*)));
        }
        if (const uintptr_t at = instructionAddress(context)) {
            line.add(", at ");
            line.addCodeAddress(at, names);
        }
    };
    CrashLine line;
    writeCrashReport(describe, line);
    size_t done = 0;
    while (done < line.used) {
        const ssize_t written = ::write(STDERR_FILENO, line.text + done, line.used - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    _exit(exitModuleCrashed);
}

struct Extent {
    uintptr_t probe, start, end;
};

int findExtent(dl_phdr_info* info, size_t, void* data) {
    auto* extent = static_cast<Extent*>(data);
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (unsigned i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const uintptr_t from = info->dlpi_addr + header.p_vaddr;
        if (from < low) low = from;
        if (from + header.p_memsz > high) high = from + header.p_memsz;
    }
    if (extent->probe < low || extent->probe >= high) return 0;
    extent->start = info->dlpi_addr;
    extent->end = high;
    return 1;
}

}  // namespace

void reportModuleCrashes() {
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < signalNameCount; ++i) {
        if (signalNames[i].moduleFault) sigaction(signalNames[i].number, &action, nullptr);
    }
}

bool moduleExtentOf(const void* entry, uintptr_t& start, uintptr_t& end) {
    Extent extent{reinterpret_cast<uintptr_t>(entry), 0, 0};
    if (dl_iterate_phdr(findExtent, &extent) == 0) return false;
    start = extent.start;
    end = extent.end;
    return true;
}

}  // namespace qvhost
