// The three commands of qvhost. Each returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace qvhost {

enum ExitCode : int {
    exitOk = 0,
    exitModuleError = 1,  // the module reported an error, or broke what the host relies on
    exitUsage = 2,
    exitLoadFailure = 3,  // missing file, not a module, no entry point
};

struct SizesOptions {
    bool json = false;
    double flag = 0.0;
};

int sizesCommand(const std::string& modulePath, const std::vector<std::string>& params, const SizesOptions& options);
int runCommand(const std::string& modulePath, int outputSteps);
int flagsCommand(const std::string& modulePath);

}  // namespace qvhost
