// What the commands sizes, run and flags find, as plain records, and the renderers that write it
// out: as text, or with --json as JSON. A command makes the records and hands each to its
// renderer as soon as it has it (a run of a million steps is written out step by step); which
// renderer it hands them to is all that --json changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "naming/recorded_call.h"
#include "host/block_record.h"

namespace qvhost {

// A sizes word that has a meaning in the record, as the module returned it.
struct NamedWordValue {
    const char* key;      // "sampleTimeCount"
    const char* meaning;  // "sample times"
    unsigned index;
    double value;
    std::string hex;      // "0x22203120" for a word of bits, empty for a count
};

// What a sizes call gave: the module's error, or what is wrong with its vector, or the words.
struct SizesOutcome {
    bool raisedError = false;
    std::string message;
    std::string vectorProblem;
    std::vector<double> words;
    std::vector<NamedWordValue> named;  // when the words came
};

// One call of the module: who called, how, and what the module did in it.
struct CallStep {
    const char* kind = "";  // "host sizes call", "method call", "command-line sizes call"
    int leftCount = 0;
    double flag = 0;
    const RecordedCall* recorded = nullptr;  // what it did, when the calls were recorded
    bool raisedError = false;                // the module went to the error routine
    const char* message = "";                // with this text
};

// A host method call of a run or of flags, with the root record's error text after it.
struct MethodStep {
    CallStep call;
    const char* label = "";           // "flag 104, outputs (step 1)"
    const char* errorText = nullptr;  // the root's after the call, null when none
    bool hasSampleTime = false;    // the call set the first sample time and offset
    double sampleTime = 0, offsetTime = 0;
    std::string effect;            // flags: what the call did to a fresh record, in a few words
};

// ---- sizes ---------------------------------------------------------------------------------

struct SizesReport {
    SizesOutcome sizes;
    CallStep call;
};

class SizesRenderer {
public:
    virtual ~SizesRenderer() = default;
    virtual void start(const std::string& modulePath) = 0;
    virtual void finish(const std::string& modulePath, const SizesReport& report) = 0;
};

// ---- run -----------------------------------------------------------------------------------

struct RunStart {
    std::string modulePath;
    std::string blockName;
    int outputSteps;
};

// The host sizes call of a run, and what the block declared in the record with it.
struct HostSizesStep {
    SizesOutcome sizes;
    CallStep call;
    std::array<uint32_t, sizesWordCount> recordWords;
    std::vector<std::string> installedMethods;  // the slots of those a sizes call installs that hold one
    size_t installableMethods;                  // how many it installs
    const char* errorText;                      // the root's after the call, null when none
};

enum class RunResult {
    complete,
    stopped,  // the block left an error text
    error,    // the module raised an error
    problem,  // the host sizes call gave no proper sizes vector
};

struct RunEnd {
    RunResult result;
    double sampleTime, offsetTime;
    uint32_t options;
    std::vector<std::string> installedMethods;
};

class RunRenderer {
public:
    virtual ~RunRenderer() = default;
    // Whether the steps need the calls recorded (a run of text is faster without).
    virtual bool recordsCalls() const = 0;
    virtual void start(const RunStart& start) = 0;
    virtual void hostSizes(const HostSizesStep& step) = 0;
    // A method call. The run stops after one that raised an error or left an error text.
    virtual void step(const MethodStep& step) = 0;
    virtual void finish(const RunEnd& end) = 0;
};

// ---- flags ---------------------------------------------------------------------------------

class FlagsRenderer {
public:
    virtual ~FlagsRenderer() = default;
    virtual void start(const std::string& modulePath, const std::string& blockName) = 0;
    // `method` is null for a flag that asks for nothing.
    virtual void flag(int flag, const char* method, const MethodStep& step) = 0;
    virtual void finish() = 0;
};

// An error text as the text shows it: quoted, or "none".
std::string quotedErrorText(const char* errorText);

std::unique_ptr<SizesRenderer> sizesText();
std::unique_ptr<SizesRenderer> sizesJson();
std::unique_ptr<RunRenderer> runText();
std::unique_ptr<RunRenderer> runJson();
std::unique_ptr<FlagsRenderer> flagsText();
std::unique_ptr<FlagsRenderer> flagsJson();

}  // namespace qvhost
