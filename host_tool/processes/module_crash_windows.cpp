#include <windows.h>

#include <cstdio>

#include "exit_codes.h"
#include "processes/module_crash.h"
#include "processes/module_crash_report.h"
#include "rendering/output.h"
#include "processes/windows_exceptions.h"

namespace qvhost {
namespace {

// The report of a crash of the module, and the end of the process.
LONG reportCrash(const EXCEPTION_RECORD* record) {
    // "flag 104, outputs (step 1): exception 0xC0000005, access violation, address ..., at ..."
    const auto describe = [record](CrashLine& line, const CrashNames& names) {
        line.add(names.place);
        line.add(": ");
        line.add(exceptionName(record->ExceptionCode).c_str());
        if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
            record->NumberParameters >= 2) {
            line.add(", address ");
            line.addHex(record->ExceptionInformation[1], 8);
        }
        line.add(", at ");
        line.addCodeAddress(reinterpret_cast<uintptr_t>(record->ExceptionAddress), names);
    };
    CrashLine line;
    writeCrashReport(describe, line);
    std::fputs(line.terminated(), stderr);
    std::fflush(stderr);
    // Not ExitProcess: the module's own detach code is not to run after it crashed.
    TerminateProcess(GetCurrentProcess(), exitModuleCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

LONG WINAPI onException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    std::fflush(stdout);
    if (!crashState.running) {
        // qvhost's own: named, and the process ends with the exception's code, no debugger.
        std::fprintf(stderr, "qvhost: the process %s\n", processEndingOf(record->ExceptionCode).c_str());
        std::fflush(stderr);
        return EXCEPTION_EXECUTE_HANDLER;
    }
    return reportCrash(record);
}

// The loader calls a module's entry point (which runs its constructors) under a handler of its
// own, which would turn a crash there into a load that failed with an error code. While a module
// is being loaded, a fault (an error-severity exception of the system's, not one a program
// raises for itself) is seen before any handler.
LONG WINAPI onLoadingFault(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (!crashState.loading || (record->ExceptionCode >> 28) != 0xC) return EXCEPTION_CONTINUE_SEARCH;
    return reportCrash(record);
}

}  // namespace

void reportModuleCrashes() {
    // A file that is not a module must give a message, not a dialog box; a module that crashes,
    // a message and no debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onException);
    AddVectoredExceptionHandler(1, onLoadingFault);
}

bool moduleExtentOf(const void* entry, uintptr_t& start, uintptr_t& end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(entry, &info, sizeof info) == 0 || info.Type != MEM_IMAGE) return false;
    const auto* base = static_cast<const unsigned char*>(info.AllocationBase);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    start = reinterpret_cast<uintptr_t>(base);
    end = start + nt->OptionalHeader.SizeOfImage;
    return true;
}

}  // namespace qvhost
