// Windows only: exception codes that end a process, in words, and a last word from qvhost when a
// module's exception ends it (Wine passes on only the low byte of the exit code).
#pragma once

#include <string>

namespace qvhost {

// "ended with exception 0xC0000005, access violation"; "exited with status N" for other codes.
std::string processEndingOf(unsigned long exitCode);

// From now on an exception nobody handles is named on stderr before it ends the process.
void nameUnhandledExceptions();

}  // namespace qvhost
