#include "processes/module_crash.h"

#include <cstring>

#include "processes/module_crash_report.h"
#include "rendering/output.h"
#include "rendering/json_string.h"

namespace qvhost {

constexpr char unknownPlace[] = "a call of the module";
CrashState crashState = [] {
    CrashState unset;
    std::memcpy(unset.place, unknownPlace, sizeof unknownPlace);
    std::memcpy(unset.placeInJson, unknownPlace, sizeof unknownPlace);
    return unset;
}();
const CrashNames crashNames{crashState.place, crashState.moduleName};
const CrashNames crashNamesInJson{crashState.placeInJson, crashState.moduleNameInJson};

namespace {

void copyInto(char* into, size_t size, const std::string& text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(into, text.data(), n);
    into[n] = '\0';
}

}  // namespace

void setCrashModule(const void* entry, const std::string& fileName) {
    copyInto(crashState.moduleName, sizeof crashState.moduleName, fileName);
    copyInto(crashState.moduleNameInJson, sizeof crashState.moduleNameInJson, jsonStringBody(crashState.moduleName));
    uintptr_t start = 0, end = 0;
    if (moduleExtentOf(entry, start, end)) {
        crashState.moduleStart = start;
        crashState.moduleEnd = end;
    }
}

void setCrashPlace(const std::string& place) {
    copyInto(crashState.place, sizeof crashState.place, place);
    // Only a document that is being written needs it (escaping every step slows a text run).
    copyInto(crashState.placeInJson, sizeof crashState.placeInJson,
             output::hasCrashEnding() ? jsonStringBody(crashState.place) : std::string(unknownPlace));
}

ModuleRunning::ModuleRunning() { crashState.running = 1; }
ModuleRunning::~ModuleRunning() { crashState.running = 0; }

ModuleLoading::ModuleLoading(const std::string& place) : placeBefore_(crashState.place) {
    setCrashPlace(place);
    crashState.loading = 1;
}
ModuleLoading::~ModuleLoading() {
    crashState.loading = 0;
    setCrashPlace(placeBefore_);
}

std::string crashOfReport(const std::string& line) {
    if (line.compare(0, sizeof crashReportStart - 1, crashReportStart) != 0) return "";
    // The place may hold ": " (a case's name); the crash itself does not.
    const size_t colon = line.rfind(": ");
    return colon == std::string::npos ? "" : line.substr(colon + 2);
}

}  // namespace qvhost
