// Windows only: exception codes in words, for a crash report and for how a process ended.
#pragma once

#include <string>

namespace qvhost {

// "exception 0xC0000005, access violation".
std::string exceptionName(unsigned long code);

// "ended with exception 0xC0000005, access violation"; "exited with status N" for other codes.
std::string processEndingOf(unsigned long exitCode);

}  // namespace qvhost
