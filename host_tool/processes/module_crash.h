// A module that crashes while qvhost loads or calls it (a fault, on Windows an exception nobody
// handles) is reported in one line on stderr, after what qvhost had printed so far, and qvhost exits
// with exitModuleCrashed, the same on both platforms:
//   qvhost: the module crashed in flag 104, outputs (step 1): SIGSEGV, address 0x00000010, at x.so+0x11a9
// A fault of qvhost's own, outside a module call, ends the process as it would without this.
#pragma once

#include <string>

namespace qvhost {

// Once, at the start (on Windows also with the system's error dialog boxes turned off).
void reportModuleCrashes();

// The module file whose code addresses the report gives as offsets into it, by its file name
// without folders ("x.mexglx").
void setCrashModule(const void* entry, const std::string& fileName);

// Where the module calls that follow are made, for the report: "flag 104, outputs (step 2)".
void setCrashPlace(const std::string& place);

// While one is alive, qvhost is inside a call of the module.
class ModuleRunning {
public:
    ModuleRunning();
    ~ModuleRunning();
    ModuleRunning(const ModuleRunning&) = delete;
    ModuleRunning& operator=(const ModuleRunning&) = delete;
};

// While one is alive, qvhost is loading the module: the loader runs the module's constructors,
// and may itself fault on a damaged file. A crash then is reported as the module's, at `place`.
class ModuleLoading {
public:
    explicit ModuleLoading(const std::string& place);
    ~ModuleLoading();
    ModuleLoading(const ModuleLoading&) = delete;
    ModuleLoading& operator=(const ModuleLoading&) = delete;

private:
    ModuleRunning running_;
    std::string placeBefore_;
};

// The part of a crash report after the place ("SIGSEGV, address ..., at ..."), from a line a
// qvhost wrote on stderr; empty when `line` is no crash report.
std::string crashOfReport(const std::string& line);

}  // namespace qvhost
