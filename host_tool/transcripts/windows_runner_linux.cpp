/*
 * Settles which two programs will run a Windows module, then checks that pair and returns the
 * first obstacle as a sentence. Each path is defaulted separately, so a given host can go with the
 * configured runner. Nothing is started here.
 */
#include "transcripts/windows_runner.h"

#include <filesystem>

#include "processes/child_process.h"
#include "session/file_kind.h"
#include "session/file_system.h"

namespace qvhost {

WindowsRunner windowsRunnerOf(const std::string& host, const std::string& runner, const std::string& self) {
    WindowsRunner chosen;
    chosen.host = host;
    if (chosen.host.empty()) {
        // Configured with the build: beside it, unless configured as a full path.
        const std::filesystem::path configured = QV_WINDOWS_QVHOST;
        // With this program in /opt/qv/bin, a configured ../win/host.exe becomes
        // /opt/qv/win/host.exe, whatever the current folder; the ".." is folded as text, without
        // looking at the disk.
        chosen.host = configured.is_absolute()
                          ? configured.string()
                          : (std::filesystem::path(selfPath(self)).parent_path() / configured).lexically_normal().string();
    }
    chosen.runner = runner;
    if (chosen.runner.empty()) {
        chosen.runner = QV_WINE_RUNNER;
        // Set only for an empty argument: the same path typed by hand leaves it false and so skips
        // the search for wine.
        chosen.defaultRunner = true;
    }
    return chosen;
}

std::string windowsRunnerProblem(const WindowsRunner& runner, const std::string& module) {
    // The module is only named in the messages; its own file is not examined.
    const std::string toRun = " (to run " + module + ")";
    const FileKind hostKind = fileKindOf(runner.host);
    if (hostKind == FileKind::missing) return "no such Windows program: " + runner.host + toRun;
    // Tested after the missing case, which would otherwise be reported as a wrong kind of file.
    if (hostKind != FileKind::windowsModule) return runner.host + " is not a Windows program" + toRun;
    if (fileKindOf(runner.runner) == FileKind::missing) return "no such Wine runner: " + runner.runner + toRun;
    if (!isRunnable(runner.runner)) return runner.runner + " is not a program that can be run" + toRun;
    // A runner named on the command line may reach Windows its own way; the project's runs wine.
    if (runner.defaultRunner && programOnPath("wine").empty()) {
        return "Wine is missing: no wine on the PATH for " + runner.runner + toRun +
               "; bash tools/install-deps.sh installs it";
    }
    return "";
}

}  // namespace qvhost
