#include "rendering/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "commands/commands.h"

namespace qvhost::output {
namespace {

char buffer[1 << 16];
size_t used = 0;
const char* subject = "the output";
std::string crashBefore, crashAfter;

// Writes all of it to standard output; the system's error number when it cannot.
int writeAll(const char* data, size_t size) {
#if defined(_WIN32)
    // Through the C runtime, whose text mode gives Windows line ends.
    errno = 0;
    if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) return errno != 0 ? errno : EIO;
#else
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
#endif
    return 0;
}

[[noreturn]] void fail(int error) {
    std::fprintf(stderr, "qvhost: cannot write %s to standard output: %s\n", subject, std::strerror(error));
    std::fflush(stderr);
    std::_Exit(exitWriteFailure);
}

// Unchecked: a crash report is written whatever becomes of the output.
void writeAfterCrash(const char* data, size_t size) {
#if defined(_WIN32)
    if (size != 0) std::fwrite(data, 1, size, stdout);
#else
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written <= 0) break;
        data += written;
        size -= static_cast<size_t>(written);
    }
#endif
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
#if defined(_WIN32)
    errno = 0;
    if (std::fclose(stdout) != 0) fail(errno != 0 ? errno : EIO);
#else
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) fail(errno);
#endif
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
#if defined(_WIN32)
    std::fflush(stdout);
#endif
}

void holdStandardStreams() {
#if !defined(_WIN32)
    // open() takes the lowest free descriptor: the closed one, in order.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (open("/dev/null", O_RDONLY) != fd) break;
        }
    }
#endif
}

}  // namespace qvhost::output
