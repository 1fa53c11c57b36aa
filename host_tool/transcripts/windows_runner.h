// Linux only: how compare runs a .mexw32, through the Windows build of qvhost under Wine.
#pragma once

#include <string>

namespace qvhost {

struct WindowsRunner {
    std::string host;         // the Windows qvhost
    std::string runner;       // the program that runs it under Wine
    bool defaultRunner = false;  // the project's own wrapper, which runs `wine` from the PATH
};

// The Windows qvhost and its runner: as given on the command line (`host`, `runner`), or where
// empty as the build was configured (a relative path to the Windows qvhost is taken from the
// folder of `self`).
WindowsRunner windowsRunnerOf(const std::string& host, const std::string& runner, const std::string& self);

// Why `module` cannot be run so, before anything runs; empty when it can.
std::string windowsRunnerProblem(const WindowsRunner& runner, const std::string& module);

}  // namespace qvhost
