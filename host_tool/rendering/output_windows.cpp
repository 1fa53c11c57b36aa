#include <cerrno>
#include <cstdio>

#include "rendering/output.h"
#include "rendering/standard_output.h"

namespace qvhost::output {

// Through the C runtime, whose text mode gives Windows line ends.
int writeAll(const char* data, size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

int closeOutput() {
    errno = 0;
    if (std::fclose(stdout) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

void writeAfterCrash(const char* data, size_t size) {
    if (size != 0) std::fwrite(data, 1, size, stdout);
}

void finishAfterCrash() { std::fflush(stdout); }

// Nothing to hold on Windows (see output.h).
void holdStandardStreams() {}

}  // namespace qvhost::output
