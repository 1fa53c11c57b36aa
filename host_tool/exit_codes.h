// How qvhost ends: the exit codes of its commands, of a failed write and of a module's crash.
#pragma once

namespace qvhost {

enum ExitCode : int {
    exitOk = 0,
    exitModuleError = 1,  // the module reported an error, or broke what the host relies on
    exitUsage = 2,
    exitLoadFailure = 3,  // missing file, not a module, no entry point
    exitWriteFailure = 4,   // standard output could not be written
    exitModuleCrashed = 5,  // the module crashed (a signal, or on Windows an exception)
};

}  // namespace qvhost
