// Module files of the other platform's kind in compare: the Linux build runs a .mexw32 through
// the Windows build of qvhost under Wine; the Windows build runs no .mexglx.
#pragma once

#include <string>
#include <vector>

#include "commands/commands.h"
#include "session/file_kind.h"

namespace qvhost {

// Why `name`, a module file of `kind` that this build does not load itself, cannot be compared,
// before anything runs; empty when it can.
std::string foreignModuleProblem(const std::string& name, FileKind kind, const CompareOptions& options,
                                 const std::string& self);

// When `name` is a module file that this build runs through another program, the command that
// writes its transcript and the words for what runs it; else both are left as they are.
void foreignTranscriptCommand(const std::string& name, FileKind kind, const CompareOptions& options,
                              const std::string& self, std::vector<std::string>& command, std::string& runner);

}  // namespace qvhost
