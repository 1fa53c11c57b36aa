#include "transcripts/foreign_modules.h"

#include "transcripts/windows_runner.h"

namespace qvhost {

std::string foreignModuleProblem(const std::string& name, FileKind kind, const CompareOptions& options,
                                 const std::string& self) {
    // A .mexw32 runs through the Windows qvhost under Wine, which checks the file itself.
    if (kind == FileKind::windowsModule) {
        return windowsRunnerProblem(windowsRunnerOf(options.windowsHost, options.wineRunner, self), name);
    }
    return "";
}

void foreignTranscriptCommand(const std::string& name, FileKind kind, const CompareOptions& options,
                              const std::string& self, std::vector<std::string>& command, std::string& runner) {
    if (kind != FileKind::windowsModule) return;
    // Wine's drive Z: is the whole file system: an absolute path opens there.
    const std::string cases = options.cases.compare(0, 1, "/") == 0 ? "Z:" + options.cases : options.cases;
    const WindowsRunner windows = windowsRunnerOf(options.windowsHost, options.wineRunner, self);
    command = {windows.runner, windows.host, "transcript", "--cases", cases, name};
    runner = "the Windows qvhost transcript under Wine";
}

}  // namespace qvhost
