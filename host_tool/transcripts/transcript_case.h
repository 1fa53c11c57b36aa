// The case set of a transcript: each case sets up the host's side (two host records, arrays)
// and makes one or more calls, the same on every run and on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call_inputs/call_decoder.h"
#include "naming/transcript_host_methods.h"

namespace qvhost {

// Left-hand slot 2 of a method call: one of the two host records, or these.
constexpr int slotNull = -1;
constexpr int slotUnset = -2;

// One call of the module's entry point.
struct EntryCall {
    int leftCount = 0;
    bool leftSlotsNull = false;
    int slot2 = slotUnset;
    int rightCount = 0;                     // the count passed; the host backs every entry
    bool rightArgsNull = false;
    std::vector<const mxArray*> right;      // the entries (null entries are "no array")
    callinput::Failure failure{0, 0};
    size_t allocationLimit = size_t{64} << 20;
};

// One step of a case: a call of the entry point, or a call of a count hook of the last
// stand-alone record, as the sizes method of a block with ports would make it.
struct Step {
    enum Kind { entryCall, hookCall } kind = entryCall;
    EntryCall call;
    callinput::HookCall hook{};
};

struct Scene {
    callinput::World world;     // the host records and their names; a decoded call's arrays
    std::vector<Step> steps;
    // A decoded call: after it completes as a command-line sizes call, the rest of its input
    // says which count-hook calls follow, as in the fuzzer.
    std::shared_ptr<std::vector<uint8_t>> input;
    size_t inputAt = 0;
};

struct Case {
    std::string name;
    std::function<void(Scene&)> build;  // called on a reset stand-in
};

// The two host records fresh from the host, and the addresses that hold no record.
void freshRecords(Scene& scene);

// The systematic cases, then the fuzzer's seeds and pseudo-random calls.
std::vector<Case> systematicCases();
std::vector<Case> decodedCases();
std::vector<Case> transcriptCaseSet();

// Bytes decoded into a call the way the fuzzer decodes them.
Case decodedCase(const std::string& name, std::vector<uint8_t> bytes);
// Case `index` (from 0) of the random set made from `seed`: random bytes, or seeds of the corpus
// mutated or crossed. Each case is made from the seed and its index alone, by a generator of our
// own, so every platform and every run makes the same ones, and a set is the start of a larger
// one made from the same seed.
Case randomCase(uint64_t seed, uint64_t index);

// A case set, its cases made one at a time when asked for, so that a large one takes no room.
struct CaseSet {
    std::string name;        // as a transcript's header names it; empty for the fixed set
    size_t size = 0;
    std::function<Case(size_t index)> at;
    bool showsInputs = false;  // its cases' input bytes are written out, for any case to be kept
};
// What --cases takes, in words.
extern const char caseSetGrammar[];
// SET has the form of a case set: fixed, random:SEED:N with both numbers in range, or any other
// text but the empty one, which names a folder or a file of byte strings.
bool isCaseSetText(const std::string& set);
// The set SET names, a folder's files read in the order of their names' bytes; false, with the
// reason, when it cannot be read or holds no file.
bool readCaseSet(const std::string& set, CaseSet& cases, std::string& whyNot);

class AddressNamer;
class CallRecorder;
// What a built case's host side is called, registered before its first call: the host's
// methods and texts, its records (which `recorder` watches) and their names, the pages that
// hold no record for the module, and the words that hold numbers the case's input made.
void nameHostSide(const Scene& scene, AddressNamer& names, CallRecorder& recorder);

}  // namespace qvhost
