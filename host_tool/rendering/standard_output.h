// Standard output as each system writes it, under qvhost's buffer (output.h).
#pragma once

#include <cstddef>

namespace qvhost::output {

// Writes all of it to standard output; the system's error number when it cannot.
int writeAll(const char* data, size_t size);

// Closes standard output; the system's error number when its last write failed.
int closeOutput();

// Unchecked: a crash report is written whatever becomes of the output.
void writeAfterCrash(const char* data, size_t size);

// After the crash report's last write: what the system still holds goes out.
void finishAfterCrash();

}  // namespace qvhost::output
