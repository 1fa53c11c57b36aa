// The host side of qvhost: loads a module file and makes the calls the host makes on it, with
// the host stand-in supplying the library calls and catching the module's error routine.
#pragma once

#include <string>
#include <vector>

#include "session/call_recorder.h"
#include "host_standin/module_loader.h"
#include "host_standin/standin.h"

namespace qvhost {

struct Module {
    standin::LoadedModule loaded{};
    std::string path;
    std::string baseName;  // file name without folders and last extension ("a/b/x.mexglx" -> "x"): the host's block name
};

// Loads `path`. On failure returns false and puts one line saying why into `whyNot`.
bool openModule(const std::string& path, Module& module, std::string& whyNot);
void closeModule(Module& module);

struct SizesResult {
    bool raisedError = false;  // the module called mexErrMsgTxt
    std::string message;       // its text
    std::string vectorProblem; // set when the call returned but left no proper 38x1 vector
    std::vector<double> words; // the sizes vector, 38 elements when all went well
};

// Each call below, given a recorder, has it name the right-hand arguments ("argument N") and
// record the call; the record is then the recorder's last().

// A command-line sizes query: (empty, empty, empty, flag, params...), left-hand count 1.
SizesResult commandLineSizes(MexEntryPoint entry, double flag, const std::vector<const mxArray*>& params,
                             CallRecorder* recorder = nullptr);

// The host's sizes call on its own record: (empty, carrier, empty, 0), left-hand count 1.
SizesResult hostSizes(MexEntryPoint entry, const BlockRecord* record, CallRecorder* recorder = nullptr);

// The right-hand arguments of host method calls, made at the first call and used again with
// the next flag by the calls after it: a model run of a million steps holds four arrays, not
// four million (each of which the host's array checks would have to pass over).
struct MethodArguments {
    std::vector<const mxArray*> arrays;
};

// A host method call: left-hand count -1, the record in left-hand slot 2, the flag as argument 4.
// Its arguments are made anew, or taken from `reused`.
standin::CallOutcome methodCall(MexEntryPoint entry, BlockRecord* record, double flag,
                                CallRecorder* recorder = nullptr, MethodArguments* reused = nullptr);

}  // namespace qvhost
