// Runs another program (no shell between) with its output and error output captured, and says
// in words how it ended.
#pragma once

#include <string>
#include <vector>

namespace qvhost {

struct ChildRun {
    bool started = false;
    bool exited = false;      // ended by returning an exit code (not by a signal or an exception)
    int exitCode = 0;
    std::string ending;       // "exited with status 3", "was killed by signal 11, SIGSEGV", ...
    std::string out, err;     // what it wrote
};

// `argv[0]` is the program's path.
ChildRun runCapturing(const std::vector<std::string>& argv);

// This program's own path, for running itself.
std::string selfPath(const std::string& argv0);

}  // namespace qvhost
