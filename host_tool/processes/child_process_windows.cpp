#include <windows.h>

#include <string>
#include <vector>

#include "processes/child_process.h"
#include "host_standin/wide_text.h"
#include "processes/windows_exceptions.h"

namespace qvhost {
namespace {

// One argument as the C runtime of the program splits its command line again.
std::string quotedArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// A file for the child's output, removed by the system when its last handle closes: nothing is
// left behind however qvhost or the child ends.
HANDLE scratchFile() {
    char dir[MAX_PATH], file[MAX_PATH];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "qvh", 0, file) == 0) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE handle = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) DeleteFileA(file);
    return handle;
}

std::string contentsOfFile(HANDLE file) {
    std::string contents;
    if (file == INVALID_HANDLE_VALUE || SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return contents;
    char chunk[1 << 16];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) contents.append(chunk, got);
    return contents;
}

// A job that ends the child with qvhost: when qvhost ends, however it ends, the system closes
// the job's handle and so ends every process in it.
HANDLE jobEndingWithUs() {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

}  // namespace

ChildRun runCapturing(const std::vector<std::string>& argv) {
    ChildRun run;
    const HANDLE out = scratchFile(), err = scratchFile();
    std::string commandLine;
    for (const std::string& arg : argv) commandLine += (commandLine.empty() ? "" : " ") + quotedArgument(arg);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // The arguments are UTF-8: the wide call passes on any name as given.
    std::wstring line = standin::wideOfUtf8(commandLine);
    const HANDLE job = jobEndingWithUs();
    run.started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                  CreateProcessW(standin::wideOfUtf8(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &startup, &process);
    if (run.started) {
        if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        run.exited = code < 0x80000000u;
        run.exitCode = static_cast<int>(code);
        run.ending = processEndingOf(code);
    } else {
        run.ending = "could not be started (Windows error " + std::to_string(GetLastError()) + ")";
    }
    if (job != nullptr) CloseHandle(job);
    run.out = contentsOfFile(out);
    run.err = contentsOfFile(err);
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return run;
}

std::string selfPath(const std::string& argv0) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? standin::utf8OfWide(std::wstring(path, n)) : argv0;
}

}  // namespace qvhost
