// Linux only: the signals qvhost names, in the crash report of a module and in how a process it
// ran ended.
#pragma once

#include <cstddef>

namespace qvhost {

struct SignalName {
    int number;
    const char* name;           // "SIGSEGV"
    bool moduleFault;           // a module's fault that qvhost reports (and catches for that)
    bool hasAddress;            // si_addr is the address that was accessed
};

extern const SignalName signalNames[];
extern const size_t signalNameCount;

// The row of `number`; null for a signal not named here.
const SignalName* signalNamed(int number);

}  // namespace qvhost
