/*
 * Turns a crash inside a module call into one line on stderr and an exit code of its own. Normal
 * code fills one static state beforehand with the module's name and address range, the place being
 * run and a running flag; the signal handler or exception filter only reads it, because a crashed
 * process can't be relied on to allocate. Handlers have to be installed before the first call that
 * may crash, and a crash while the flag is clear is treated as the host's own. The finished line
 * can be parsed back into the bare crash text by another process.
 */
#include "module_crash.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "file_kind.h"
#include "output.h"

#if defined(_WIN32)
#include <windows.h>

#include "windows_exceptions.h"
#else
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include "signal_names.h"
#endif

namespace qvhost {
namespace {

// Both the handlers and crashOfReport use this text, so a report is recognised by exactly the
// words it was written with.
constexpr char reportStart[] = "qvhost: the module crashed in ";

// What the report needs, kept where a signal handler can read it without allocating.
struct CrashState {
    // Volatile because a handler that interrupts normal code reads it.
    volatile int running = 0;
    char place[256] = "a call of the module";
    char moduleName[128] = "the module";
    uintptr_t moduleStart = 0, moduleEnd = 0;
};
CrashState state;

// Cuts text that doesn't fit and always ends it with a null: a 128-byte field keeps at most 127
// bytes.
void copyInto(char* into, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}

// A line put together without allocating or formatting through the C library.
struct Line {
    char text[768];
    size_t used = 0;
    // Stops one byte short of the array, which leaves room for the null that the Windows handler
    // puts at text[used].
    void add(const char* s) {
        while (*s != '\0' && used < sizeof text - 1) text[used++] = *s++;
    }
    void addHex(uintptr_t value, int digits) {
        static const char hex[] = "0123456789abcdef";
        add("0x");
        // Highest digit first, padded with zeros: 0x2f with 4 digits shifts by 12, 8, 4 and 0 and
        // gives 0x002f.
        for (int i = digits - 1; i >= 0; --i) {
            if (used < sizeof text - 1) text[used++] = hex[(value >> (4 * i)) & 0xF];
        }
    }
    // "x.so+0x11a9" inside the module, the address itself elsewhere.
    void addCodeAddress(uintptr_t address) {
        // Start and end are both 0 until a module's extent is found; the range is then empty and
        // the address is written in full.
        if (address >= state.moduleStart && address < state.moduleEnd) {
            add(state.moduleName);
            add("+");
            addHex(address - state.moduleStart, 4);
        } else {
            addHex(address, 2 * static_cast<int>(sizeof address));
        }
    }
};

#if defined(_WIN32)

LONG WINAPI onException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    std::fflush(stdout);
    if (!state.running) {
        // qvhost's own: named, and the process ends with the exception's code, no debugger.
        std::fprintf(stderr, "qvhost: the process %s\n", processEndingOf(record->ExceptionCode).c_str());
        std::fflush(stderr);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    output::flushAfterCrash();
    Line line;
    line.add(reportStart);
    line.add(state.place);
    line.add(": ");
    line.add(exceptionName(record->ExceptionCode).c_str());
    // For these two codes the second parameter is the data address that was touched; the first
    // tells the kind of access.
    if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2) {
        line.add(", address ");
        line.addHex(record->ExceptionInformation[1], 8);
    }
    line.add(", at ");
    line.addCodeAddress(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    line.add("\n");
    line.text[line.used] = '\0';
    std::fputs(line.text, stderr);
    std::fflush(stderr);
    // Not ExitProcess: the module's own detach code is not to run after it crashed.
    TerminateProcess(GetCurrentProcess(), exitModuleCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

#else

// A stack overflow leaves no room on the normal stack for a handler to run, so it gets this static
// one.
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
    // The signal is blocked while its handler runs, so a raised one stays pending and ends the
    // process on return. A sent signal needs this, since unlike a fault it wouldn't recur by
    // itself.
    if (!state.running || sent) {
        if (sent) raise(number);
        return;
    }
    output::flushAfterCrash();
    const SignalName* fault = signalNamed(number);
    Line line;
    line.add(reportStart);
    line.add(state.place);
    line.add(": ");
    line.add(fault != nullptr ? fault->name : "a signal");
    if (fault != nullptr && fault->hasAddress) {
        line.add(", address ");
        line.addHex(reinterpret_cast<uintptr_t>(info->si_addr), 2 * static_cast<int>(sizeof(void*)));
    }
    // Zero means the processor's register layout isn't handled here, and the report then leaves
    // out the code address.
    if (const uintptr_t at = instructionAddress(context)) {
        line.add(", at ");
        line.addCodeAddress(at);
    }
    line.add("\n");
    size_t done = 0;
    // write may take only part of the line, so the rest is offered again until it fails or nothing
    // is left.
    while (done < line.used) {
        const ssize_t written = ::write(STDERR_FILENO, line.text + done, line.used - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    // Unlike exit, this runs no exit handlers or static destructors, which could enter the crashed
    // module again.
    _exit(exitModuleCrashed);
}

struct Extent {
    uintptr_t probe, start, end;
};

// Called once per loaded object; returning 1 ends the walk. Loadable segments at 0 (size 0x1000)
// and 0x2000 (size 0x500) on base B span B to B+0x2500, so a probe at B+0x11a9 matches. The start
// handed back is the load base, which makes reported offsets agree with the file's own virtual
// addresses.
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

#endif

}  // namespace

void reportModuleCrashes() {
#if defined(_WIN32)
    SetUnhandledExceptionFilter(onException);
#else
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    // Registered before the handlers that ask for it with SA_ONSTACK; it applies to the calling
    // thread alone.
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < signalNameCount; ++i) {
        if (signalNames[i].moduleFault) sigaction(signalNames[i].number, &action, nullptr);
    }
#endif
}

void setCrashModule(const void* entry, const std::string& path) {
    copyInto(state.moduleName, sizeof state.moduleName, fileNameOf(path));
#if defined(_WIN32)
    MEMORY_BASIC_INFORMATION info;
    // The headers read below exist only in a mapped image, whose allocation base is where its DOS
    // header lies.
    if (VirtualQuery(entry, &info, sizeof info) == 0 || info.Type != MEM_IMAGE) return;
    const auto* base = static_cast<const unsigned char*>(info.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    state.moduleStart = reinterpret_cast<uintptr_t>(base);
    state.moduleEnd = state.moduleStart + nt->OptionalHeader.SizeOfImage;
#else
    Extent extent{reinterpret_cast<uintptr_t>(entry), 0, 0};
    if (dl_iterate_phdr(findExtent, &extent) != 0) {
        state.moduleStart = extent.start;
        state.moduleEnd = extent.end;
    }
#endif
}

void setCrashPlace(const std::string& place) { copyInto(state.place, sizeof state.place, place); }

// A flag, not a count: with nested guards the inner destructor would clear it for the outer one.
ModuleRunning::ModuleRunning() { state.running = 1; }
ModuleRunning::~ModuleRunning() { state.running = 0; }

// From "qvhost: the module crashed in case a: b: SIGSEGV, at x.so+0x11a9" this returns "SIGSEGV,
// at x.so+0x11a9"; a line with another start gives an empty string.
std::string crashOfReport(const std::string& line) {
    if (line.compare(0, sizeof reportStart - 1, reportStart) != 0) return "";
    // The place may hold ": " (a case's name); the crash itself does not.
    const size_t colon = line.rfind(": ");
    return colon == std::string::npos ? "" : line.substr(colon + 2);
}

}  // namespace qvhost
