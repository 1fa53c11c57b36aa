/*
 * Loads one module, calls its entry point the way a host would, and hands what came back to a text
 * or JSON renderer. sizesCommand makes a single command-line sizes call. runCommand plays a short
 * model run on one host record, sizes first and then one flag after another until something stops
 * it. flagsCommand tries each method flag on a host record of its own and tells what changed by
 * comparing bytes before and after. Failures also go to stderr, after the rendered result, and
 * decide the exit code. Each command ends with standin::reset() and then closeModule().
 */
#include "commands/commands.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>

#include "host_layout/method_flags.h"
#include "host_layout/shared_records.h"
#include "commands/command_line.h"
#include "session/host_session.h"
#include "processes/module_crash.h"
#include "rendering/output.h"
#include "rendering/reports.h"
#include "naming/transcript_names.h"

namespace qvhost {
namespace {

// ---- Output helpers ------------------------------------------------------------------------

// The 32 bits of a word that came out as a signed or an unsigned reading.
bool wordBits(double value, uint32_t& bits) {
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    // Fractions are refused by the floor test.
    if (!(value >= -2147483648.0 && value <= 4294967295.0) || value != std::floor(value)) return false;
    // A negative value goes through int32_t because converting a negative double straight to an
    // unsigned type is undefined. So -1 and 4294967295 both give the bits ffffffff.
    bits = value < 0 ? static_cast<uint32_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
    return true;
}

// A word of the sizes vector in hex, as the transcript writes words.
std::string hexWordOf(double value) {
    uint32_t bits = 0;
    return wordBits(value, bits) ? hexWord(bits) : "(not a 32-bit word)";
}

// For messages the module raised itself, prefixed "error:". Output written so far is flushed
// first, so the message follows it when stdout and stderr go to the same place.
void reportModuleError(const std::string& message) {
    output::flush();
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

// For what the host has to say, a module that won't open or a malformed sizes vector, with the
// prefix "qvhost:" to tell it from the module's own errors.
void reportToolError(const std::string& message) {
    output::flush();
    std::fprintf(stderr, "qvhost: %s\n", message.c_str());
}

// Opens the module or says in one line why not.
bool open(const std::string& path, Module& module) {
    std::string whyNot;
    if (openModule(path, module, whyNot)) return true;
    reportToolError(whyNot);
    return false;
}

// ---- The sizes words that have a meaning in the record -------------------------------------
// Those with a name in the records' description (host_layout/shared_records.h).

using NamedWord = hostlayout::SizesWordRow;

// The bound is tested before the table is indexed, so an index past the last word is simply not
// shown in hex.
bool shownInHex(unsigned index) {
    return index < sizesWordCount && hostlayout::sizesWords[index].reading == hostlayout::Reading::bits;
}

// The words of a sizes call with the meaning of those that have one.
std::vector<NamedWordValue> namedWordValues(const std::vector<double>& words) {
    std::vector<NamedWordValue> values;
    // The rows index straight into `words`, so a vector of any other length gets no named words at
    // all rather than a read past its end.
    if (words.size() != sizesWordCount) return values;
    for (const NamedWord& word : hostlayout::sizesWords) {
        if (word.name == nullptr) continue;
        values.push_back({word.name, word.meaning, word.word, words[word.word],
                          shownInHex(word.word) ? hexWordOf(words[word.word]) : ""});
    }
    return values;
}

// The raw words are passed on whatever happened, but they get names only when the call raised no
// error and the vector had no problem. Otherwise `named` stays empty.
SizesOutcome sizesOutcome(const SizesResult& result) {
    SizesOutcome outcome{result.raisedError, result.message, result.vectorProblem, result.words, {}};
    if (!result.raisedError && result.vectorProblem.empty()) outcome.named = namedWordValues(result.words);
    return outcome;
}

// ---- Records -------------------------------------------------------------------------------

// The slots a host sizes call installs, from the records' description.
std::vector<hostlayout::Field> installedSlotsOf() {
    std::vector<hostlayout::Field> slots;
    for (const hostlayout::Field& row : std::span(hostlayout::blockRecordTable.fields, hostlayout::blockRecordTable.fieldCount)) {
        if (row.installedBySizesCall) slots.push_back(row);
    }
    return slots;
}
// Built once, before main runs. Its size is also the total that runHostSizes reports beside the
// names of the slots found filled.
const std::vector<hostlayout::Field> installedSlots = installedSlotsOf();

// The slots of those a host sizes call installs that hold a method.
std::vector<std::string> installedMethodNames(const BlockRecord* record) {
    std::vector<std::string> names;
    for (const hostlayout::Field& slot : installedSlots) {
        void* method = nullptr;
        // The slot is known only by its byte offset, so the pointer is copied out of the record's
        // bytes. Names come out in the order of the description's rows.
        std::memcpy(&method, reinterpret_cast<const unsigned char*>(record) + slot.offset, sizeof method);
        if (method != nullptr) names.push_back(slot.name);
    }
    return names;
}

// Copies of the host memory that a method call may write to, held by value so that they keep the
// old state while the module changes the original. Pointers inside the record are copied as bytes
// and not followed, apart from the separate copies of the ModelInfo and the port method table.
struct Snapshot {
    std::vector<unsigned char> record, modelInfo, portMethods;
    double sampleTimes[standin::sampleTimeElements];
    double offsetTimes[standin::sampleTimeElements];
};

Snapshot snapshotOf(const standin::HostRecord& host) {
    Snapshot s;
    const auto* r = reinterpret_cast<const unsigned char*>(host.record);
    const auto* m = reinterpret_cast<const unsigned char*>(host.modelInfo);
    const auto* t = reinterpret_cast<const unsigned char*>(host.portMethods);
    s.record.assign(r, r + sizeof(BlockRecord));
    s.modelInfo.assign(m, m + sizeof(ModelInfo));
    s.portMethods.assign(t, t + sizeof(PortMethodTable));
    std::memcpy(s.sampleTimes, host.sampleTimes, sizeof s.sampleTimes);
    std::memcpy(s.offsetTimes, host.offsetTimes, sizeof s.offsetTimes);
    return s;
}

// Byte ranges of the record that changed, errorText aside (it is reported on its own).
std::string changedRanges(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after) {
    constexpr size_t errorTextAt = offsetof(BlockRecord, errorText);
    std::string ranges;
    // Walks both copies together, which works because snapshotOf gives them the same length.
    // Neighbouring changed bytes are joined: changes at 4, 5, 6, 7 and 12 come out as "4-7,12". A
    // range covers the bytes that differ, not whole fields, so a field with one changed byte shows
    // as a single number.
    size_t i = 0;
    while (i < before.size()) {
        const bool inErrorText = i >= errorTextAt && i < errorTextAt + sizeof(const char*);
        if (inErrorText || before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end + 1 < before.size() && before[end + 1] != after[end + 1]) ++end;
        char range[32];
        if (end == i) std::snprintf(range, sizeof range, "%lu", static_cast<unsigned long>(i));
        else std::snprintf(range, sizeof range, "%lu-%lu", static_cast<unsigned long>(i), static_cast<unsigned long>(end));
        ranges += std::string(ranges.empty() ? "" : ",") + range;
        i = end + 1;
    }
    return ranges;
}

// What one method call did to a fresh host record, in a few words.
std::string effectOf(const Snapshot& before, const standin::HostRecord& host) {
    const Snapshot after = snapshotOf(host);
    std::vector<std::string> parts;
    if (host.record->errorText != nullptr) parts.push_back("errorText " + quotedErrorText(host.record->errorText));
    // Compared by content, here and below, so a method that writes the value already there counts
    // as having done nothing. The text gives element 0 even when only a later element changed.
    if (std::memcmp(before.sampleTimes, after.sampleTimes, sizeof before.sampleTimes) != 0 ||
        std::memcmp(before.offsetTimes, after.offsetTimes, sizeof before.offsetTimes) != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "sample time %g, offset %g", after.sampleTimes[0], after.offsetTimes[0]);
        parts.push_back(text);
        // Starts at 1 because element 0 is already in the text above. Later elements are named
        // without their values.
        for (size_t i = 1; i < standin::sampleTimeElements; ++i) {
            if (before.sampleTimes[i] != after.sampleTimes[i] || before.offsetTimes[i] != after.offsetTimes[i]) {
                parts.push_back("sample time element " + std::to_string(i) + " written");
            }
        }
    }
    const std::string ranges = changedRanges(before.record, after.record);
    if (!ranges.empty()) parts.push_back("record bytes " + ranges + " changed");
    if (before.modelInfo != after.modelInfo) parts.push_back("ModelInfo changed");
    if (before.portMethods != after.portMethods) parts.push_back("port method table changed");
    if (parts.empty()) return "no effect";
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

// A dialog parameter as the command line would pass it: a number (by the command line's rule
// for numbers) becomes a 1x1 double, any other text a 1xN char array.
mxArray* makeParameter(const std::string& text) {
    // "101.5" becomes a scalar, while "1e3" is no number by that rule and becomes a 1x3 char
    // array. Empty text becomes a 0x0 char array.
    double value = 0;
    if (readNumber(text, value)) return standin::makeScalar(value);
    // Char arrays hold 16-bit code units; the command line's bytes are taken one per unit.
    mxArray* array = standin::makeArray(standin::ArrayClass::charClass, text.empty() ? 0 : 1, text.size());
    auto* units = static_cast<uint16_t*>(standin::realData(array));
    // The cast keeps bytes above 127 positive: 0xE9 is stored as 233, where a sign-extended char
    // would give 0xFFE9.
    for (size_t i = 0; units != nullptr && i < text.size(); ++i) units[i] = static_cast<unsigned char>(text[i]);
    return array;
}

}  // namespace

// ---- sizes ---------------------------------------------------------------------------------

int sizesCommand(const std::string& modulePath, const std::vector<std::string>& params, const SizesOptions& options) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    std::vector<const mxArray*> arrays;
    for (const std::string& param : params) arrays.push_back(makeParameter(param));
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CallRecorder recorder(names);
    const std::unique_ptr<SizesRenderer> renderer = options.json ? sizesJson() : sizesText();
    renderer->start(modulePath);
    // Set just before control passes to the module, so that the place on record is the call about
    // to be made.
    setCrashPlace("the command-line sizes call");
    const SizesResult result = commandLineSizes(module.loaded.entry, options.flag, arrays, &recorder);
    // Points at the recorder's last call and at the text of `result`, so both have to outlive
    // finish() below.
    const CallStep call{"command-line sizes call", 1, options.flag, &recorder.last(), result.raisedError,
                        result.message.c_str()};
    renderer->finish(modulePath, {sizesOutcome(result), call});
    // The result is already rendered at this point, errors included. A raised error takes
    // precedence over a vector problem, so at most one line goes to stderr.
    int code = exitOk;
    if (result.raisedError) {
        reportModuleError(result.message);
        code = exitModuleError;
    } else if (!result.vectorProblem.empty()) {
        reportToolError(result.vectorProblem);
        code = exitModuleError;
    }
    standin::reset();
    closeModule(module);
    return code;
}

// ---- run and flags -------------------------------------------------------------------------

namespace {

std::string blockNameOf(const Module& module, const HostRecordOptions& options) {
    return options.blockName.empty() ? module.baseName : options.blockName;
}

// A model run as it goes. Its steps are handed to the renderer call by call, so that a run of
// any length holds no more than one step at a time.
struct ModelRun {
    // Module, host record and renderer are borrowed, so they must outlive the run; in runCommand
    // they are locals declared before it.
    const Module& module;
    const standin::HostRecord& host;
    CallRecorder* recorder;         // when the renderer wants the calls recorded
    RunRenderer& renderer;
    MethodArguments arguments;      // made once, for every method call of the run
    // At most one of these two is filled, since either one ends the run. Both stay empty when the
    // block stopped the run through errorText.
    std::string moduleError;
    std::string toolError;
};

// One host method call of the run, with the root's errorText after it. False ends the run.
bool runStep(ModelRun& run, int flag, const std::string& label) {
    setCrashPlace(label);
    const standin::CallOutcome outcome =
        methodCall(run.module.loaded.entry, run.host.record, flag, run.recorder, &run.arguments);
    MethodStep step;
    // The step points at the recorder's last call, so it is handed to the renderer here, before
    // another call is made. The recorder is null when the renderer wants no calls recorded.
    step.call = {"method call", -1, static_cast<double>(flag), run.recorder != nullptr ? &run.recorder->last() : nullptr,
                 outcome.raisedError, outcome.message};
    step.label = label.c_str();
    // After a raised error the record's errorText is not reported; the raised message stands for
    // the failure.
    step.errorText = outcome.raisedError ? nullptr : run.host.record->errorText;
    // The sample times are read from the host's arrays only after flag 101, the call that asks for
    // them.
    if (flag == 101 && !outcome.raisedError) {
        step.hasSampleTime = true;
        step.sampleTime = run.host.sampleTimes[0];
        step.offsetTime = run.host.offsetTimes[0];
    }
    // Rendered before the outcome is judged, so the step that ends the run is shown too.
    run.renderer.step(step);
    if (outcome.raisedError) {
        run.moduleError = outcome.message;
        return false;
    }
    // An errorText left by the block ends the run without setting moduleError. runCommand tells
    // the two endings apart by that.
    return step.errorText == nullptr;
}

// Only for flags that have a method: flagMethod gives null for the others, and null cannot be
// appended to a string. The run passes 101, 104 and 107.
std::string stepLabel(int flag) { return "flag " + std::to_string(flag) + ", " + hostlayout::flagMethod(flag); }

// The host's sizes call of the run and what the block declared in the record.
bool runHostSizes(ModelRun& run) {
    setCrashPlace("the host sizes call");
    const SizesResult sizes = hostSizes(run.module.loaded.entry, run.host.record, run.recorder);
    // Gathers both sides of the sizes call: the vector it returned, and what it left in the
    // record, meaning the filled method slots, errorText and, copied below, the record's own size
    // words.
    HostSizesStep step{sizesOutcome(sizes),
                       {"host sizes call", 1, 0, run.recorder != nullptr ? &run.recorder->last() : nullptr,
                        sizes.raisedError, sizes.message.c_str()},
                       {},
                       installedMethodNames(run.host.record),
                       installedSlots.size(),
                       run.host.record->errorText};
    // recordWords needs room for at least as many elements as the record's sizes array, as the
    // copy has no bound of its own.
    std::copy(std::begin(run.host.record->sizes), std::end(run.host.record->sizes), step.recordWords.begin());
    run.renderer.hostSizes(step);
    if (sizes.raisedError) {
        run.moduleError = sizes.message;
        return false;
    }
    if (!sizes.vectorProblem.empty()) {
        run.toolError = sizes.vectorProblem;
        return false;
    }
    return true;
}

}  // namespace

int runCommand(const std::string& modulePath, const HostRecordOptions& options) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    const std::string blockName = blockNameOf(module, options);
    const standin::HostRecord host = standin::makeHostRecord(blockName.c_str());
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CallRecorder recorder(names);
    recorder.watchHostRecord(host, "");
    const std::unique_ptr<RunRenderer> renderer = options.json ? runJson() : runText();
    ModelRun run{module, host, renderer->recordsCalls() ? &recorder : nullptr, *renderer, {}, {}, {}};
    renderer->start({modulePath, blockName, options.steps});

    // Once `going` is false nothing more is called, not even flag 107. With 3 steps a full run
    // makes six calls: sizes, 101, three times 104, then 107. With 0 steps it goes from 101
    // straight to 107.
    bool going = runHostSizes(run);
    const bool sizesDone = going;
    if (going) going = runStep(run, 101, stepLabel(101));
    const std::string outputsLabel = stepLabel(104) + " (step ";
    for (int step = 1; going && step <= options.steps; ++step) {
        going = runStep(run, 104, outputsLabel + std::to_string(step) + ")");
    }
    if (going) going = runStep(run, 107, stepLabel(107));

    // The order of the tests matters. With no module error, a run that got past the sizes call can
    // only have been stopped by errorText; one that did not had a malformed sizes vector.
    const RunResult result = going                     ? RunResult::complete
                             : !run.moduleError.empty() ? RunResult::error
                             : sizesDone                ? RunResult::stopped
                                                        : RunResult::problem;
    // Sample time, options word and method slots are read again here, since the calls after sizes
    // may have changed them. This has to come before standin::reset().
    renderer->finish({result, host.sampleTimes[0], host.offsetTimes[0], host.record->sizes[sizesWordOptions],
                      installedMethodNames(host.record)});
    if (!run.moduleError.empty()) reportModuleError(run.moduleError);
    if (!run.toolError.empty()) reportToolError(run.toolError);
    standin::reset();
    closeModule(module);
    // A run stopped by errorText writes nothing to stderr here but still returns exitModuleError.
    return going ? exitOk : exitModuleError;
}

int flagsCommand(const std::string& modulePath, const HostRecordOptions& options) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    const std::string blockName = blockNameOf(module, options);
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CallRecorder recorder(names);
    const std::unique_ptr<FlagsRenderer> renderer = options.json ? flagsJson() : flagsText();
    renderer->start(modulePath, blockName);
    int code = exitOk;
    for (int flag = hostlayout::firstFlag; flag <= hostlayout::lastFlag; ++flag) {
        // Every flag starts from a new host record, so what one method left behind can't show up
        // as the effect of the next. No sizes call comes first. The namer's regions and the
        // recorder's calls belong to the previous record and are cleared before the new one is
        // watched.
        standin::reset();
        const standin::HostRecord host = standin::makeHostRecord(blockName.c_str());
        names.clearRegions();
        recorder.clear();
        recorder.watchHostRecord(host, "");
        // Must be taken before methodCall, as effectOf compares the host's memory with it
        // afterwards.
        const Snapshot before = snapshotOf(host);
        const char* method = hostlayout::flagMethod(flag);
        // `method` is null for a flag that asks for nothing, so it is tested before being
        // appended. Such flags are still called.
        setCrashPlace("flag " + std::to_string(flag) + (method != nullptr ? std::string(", ") + method : ""));
        const standin::CallOutcome outcome = methodCall(module.loaded.entry, host.record, flag, &recorder);
        MethodStep step;
        step.call = {"method call", -1, static_cast<double>(flag), &recorder.last(), outcome.raisedError,
                     outcome.message};
        step.errorText = outcome.raisedError ? nullptr : host.record->errorText;
        // An error doesn't end the loop: the remaining flags are still tried, and `code` keeps the
        // failure for the exit. The memory comparison is skipped and the message becomes the
        // effect.
        if (outcome.raisedError) {
            step.effect = std::string("error: ") + outcome.message;
            code = exitModuleError;
        } else {
            step.effect = effectOf(before, host);
        }
        renderer->flag(flag, method, step);
    }
    renderer->finish();
    standin::reset();
    closeModule(module);
    return code;
}

}  // namespace qvhost
