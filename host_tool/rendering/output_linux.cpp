#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "rendering/output.h"
#include "rendering/standard_output.h"

namespace qvhost::output {

int writeAll(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int closeOutput() {
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) return errno;
    return 0;
}

void writeAfterCrash(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written <= 0) break;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// Written straight to the descriptor, nothing is held.
void finishAfterCrash() {}

void holdStandardStreams() {
    // open() takes the lowest free descriptor: the closed one, in order.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            if (open("/dev/null", O_RDONLY) != fd) break;
        }
    }
}

}  // namespace qvhost::output
