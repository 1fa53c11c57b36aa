#include "rendering/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exit_codes.h"
#include "rendering/standard_output.h"

namespace qvhost::output {
namespace {

char buffer[1 << 16];
size_t used = 0;
const char* subject = "the output";
std::string crashBefore, crashAfter;

[[noreturn]] void fail(int error) {
    std::fprintf(stderr, "qvhost: cannot write %s to standard output: %s\n", subject, std::strerror(error));
    std::fflush(stderr);
    std::_Exit(exitWriteFailure);
}

}  // namespace

void setSubject(const char* what) { subject = what; }

void write(const char* data, size_t size) {
    if (size > sizeof buffer - used) {
        flush();
        if (size > sizeof buffer) {
            if (const int error = writeAll(data, size)) fail(error);
            return;
        }
    }
    std::memcpy(buffer + used, data, size);
    used += size;
}

void printf(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<size_t>(length) < sizeof line) {
        write(line, static_cast<size_t>(length));
        return;
    }
    std::vector<char> longer(static_cast<size_t>(length) + 1);
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    write(longer.data(), static_cast<size_t>(length));
}

void flush() {
    const size_t pending = used;
    used = 0;
    if (pending == 0) return;
    if (const int error = writeAll(buffer, pending)) fail(error);
}

void close() {
    flush();
    if (const int error = closeOutput()) fail(error);
}

void setCrashEnding(const std::string& before, const std::string& after) {
    crashBefore = before;
    crashAfter = after;
}

bool hasCrashEnding() { return !crashBefore.empty(); }

void flushAfterCrash(const char* crashInJson) {
    const size_t pending = used;
    used = 0;
    writeAfterCrash(buffer, pending);
    if (!crashBefore.empty()) {
        writeAfterCrash(crashBefore.data(), crashBefore.size());
        writeAfterCrash(crashInJson, std::strlen(crashInJson));
        writeAfterCrash(crashAfter.data(), crashAfter.size());
    }
    finishAfterCrash();
}

}  // namespace qvhost::output
