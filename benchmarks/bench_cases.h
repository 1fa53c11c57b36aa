// The benchmarked calls, shared by the Google Benchmark binary and the callgrind driver: each
// case names a call the host makes, the arguments it is made with, and its floor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host_standin/module_loader.h"
#include "host_standin/standin.h"

namespace bench {

enum class CaseKind { methodCall, commandLineSizes, hostSizes };

struct CaseSpec {
    const char* name;       // e.g. "method_104_outputs", "sizes_cmdline_D10"
    CaseKind kind;
    double flag;            // right-hand argument 4
    int dialogParams;       // D, for a command-line sizes call
    const char* floorName;  // the floor entry point in the floor module
    const char* expectedText;  // errorText the module leaves, for the message cases
};

const std::vector<CaseSpec>& cases();
const CaseSpec* findCase(const std::string& name);

// The module and the floor, loaded once as a host loads a module file.
struct Entries {
    MexEntryPoint module = nullptr;
    MexEntryPoint floors[8] = {};
};
// Loads both files (paths compiled in); prints what went wrong and returns false on failure.
bool loadEntries(Entries& entries);
MexEntryPoint floorEntry(const Entries& entries, const CaseSpec& benchCase);

// The arguments of one call, built on the stand-in after a reset. Everything here lives until
// the next standin::reset().
struct PreparedCall {
    int leftCount = 0;
    mxArray* leftSlots[2] = {};
    int rightCount = 0;
    std::vector<const mxArray*> rightArgs;
    standin::HostRecord host = {};
};

// Resets the stand-in, builds the case's arguments (for a method call: a host record set up by
// a host sizes call through the module, as a model run has it) and turns call logging off.
void prepare(const Entries& entries, const CaseSpec& benchCase, PreparedCall& call);

// Makes one call through callModule and checks that it did what the case says. Returns an
// empty string when it did, otherwise what was wrong.
std::string checkCall(MexEntryPoint entry, const CaseSpec& benchCase, PreparedCall& call, bool isFloor);

// Calls that allocate from the stand-in (sizes calls) are followed by a reset this often: few
// enough that what they take stays in the caches, as a host that frees it after each call has it.
constexpr size_t callsPerReset = 256;
inline bool allocates(const CaseSpec& benchCase) { return benchCase.kind != CaseKind::methodCall; }

}  // namespace bench
