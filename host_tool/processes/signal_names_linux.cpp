#include <csignal>

#include "processes/signal_names.h"

namespace qvhost {

const SignalName signalNames[] = {
    {SIGHUP, "SIGHUP", false, false},   {SIGINT, "SIGINT", false, false},   {SIGQUIT, "SIGQUIT", false, false},
    {SIGILL, "SIGILL", true, false},    {SIGTRAP, "SIGTRAP", true, false},  {SIGABRT, "SIGABRT", true, false},
    {SIGBUS, "SIGBUS", true, true},     {SIGFPE, "SIGFPE", true, false},    {SIGKILL, "SIGKILL", false, false},
    {SIGSEGV, "SIGSEGV", true, true},   {SIGPIPE, "SIGPIPE", false, false}, {SIGALRM, "SIGALRM", false, false},
    {SIGTERM, "SIGTERM", false, false}, {SIGXCPU, "SIGXCPU", false, false}, {SIGXFSZ, "SIGXFSZ", false, false},
    {SIGSYS, "SIGSYS", true, false},
};
const size_t signalNameCount = sizeof signalNames / sizeof signalNames[0];

// Read in a signal handler too: no allocation, no lock.
const SignalName* signalNamed(int number) {
    for (size_t i = 0; i < signalNameCount; ++i) {
        if (signalNames[i].number == number) return &signalNames[i];
    }
    return nullptr;
}

}  // namespace qvhost
