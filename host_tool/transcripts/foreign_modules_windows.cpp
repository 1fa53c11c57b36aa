#include "transcripts/foreign_modules.h"

namespace qvhost {

std::string foreignModuleProblem(const std::string& name, FileKind kind, const CompareOptions&, const std::string&) {
    if (kind == FileKind::linuxModule) return notLoadableReason(name, kind);
    return "";
}

// No .mexglx gets this far: foreignModuleProblem stops it.
void foreignTranscriptCommand(const std::string&, FileKind, const CompareOptions&, const std::string&,
                              std::vector<std::string>&, std::string&) {}

}  // namespace qvhost
