#include "commands.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "host_layout/method_flags.h"
#include "host_layout/shared_records.h"
#include "host_session.h"
#include "json_text.h"
#include "module_crash.h"
#include "output.h"
#include "step_json.h"
#include "transcript_names.h"

namespace qvhost {
namespace {

// ---- Output helpers ------------------------------------------------------------------------

// The 32 bits of a word that came out as a signed or an unsigned reading.
bool wordBits(double value, uint32_t& bits) {
    // The range test is written as a negation so that NaN, for which both comparisons are false,
    // is refused along with values out of range. Fractions are refused by the floor test.
    if (!(value >= -2147483648.0 && value <= 4294967295.0) || value != std::floor(value)) return false;
    // A negative value goes through int32_t because converting a negative double straight to an
    // unsigned type is undefined. So -1 and 4294967295 both give 0xFFFFFFFF.
    bits = value < 0 ? static_cast<uint32_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
    return true;
}

// A word of the sizes vector in hex, as the transcript writes words.
std::string hexWordOf(double value) {
    uint32_t bits = 0;
    return wordBits(value, bits) ? hexWord(bits) : "(not a 32-bit word)";
}

void reportModuleError(const std::string& message) {
    // Output is flushed first so that, when both streams end up in one place, the message follows
    // the results that came before it.
    output::flush();
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

// The "qvhost:" prefix sets apart what the tool itself found, such as a module that will not open
// or a bad sizes vector, from the "error:" lines that carry the module's own message.
void reportToolError(const std::string& message) {
    output::flush();
    std::fprintf(stderr, "qvhost: %s\n", message.c_str());
}

// A plain function that can be handed to JsonObjectStream as the place its text goes.
void toOutput(const std::string& text) { output::write(text); }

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

const NamedWord* namedWord(unsigned index) {
    if (index >= sizesWordCount) return nullptr;
    const NamedWord& word = hostlayout::sizesWords[index];
    return word.name != nullptr ? &word : nullptr;
}

bool shownInHex(unsigned index) {
    return index < sizesWordCount && hostlayout::sizesWords[index].reading == hostlayout::Reading::bits;
}

void printSizesTable(const std::string& path, const std::vector<double>& words) {
    output::printf("sizes of %s (command-line sizes call, %u words)\n", path.c_str(),
                   static_cast<unsigned>(words.size()));
    output::printf("%5s  %-12s %s\n", "index", "value", "meaning");
    for (unsigned i = 0; i < words.size(); ++i) {
        std::string meaning;
        if (const NamedWord* named = namedWord(i)) {
            meaning = named->meaning;
            if (shownInHex(i)) meaning += " " + hexWordOf(words[i]);
        }
        if (meaning.empty()) output::printf("%5u  %s\n", i, numberText(words[i]).c_str());
        else output::printf("%5u  %-12s %s\n", i, numberText(words[i]).c_str(), meaning.c_str());
    }
}

// "words" and each named word, as the sizes vector gives them.
template <typename Object>
void addWords(Object& out, const std::vector<double>& words) {
    Json list = Json::array();
    for (double word : words) list.push(Json::number(word));
    out.add("words", std::move(list));
    for (const NamedWord& word : hostlayout::sizesWords) {
        if (word.name == nullptr) continue;
        out.add(word.name, Json::number(words[word.word]));
        if (shownInHex(word.word)) out.add(std::string(word.name) + "Hex", Json::string(hexWordOf(words[word.word])));
    }
}

// What a sizes call gave: the words, or the module's error or what is wrong with its vector.
template <typename Object>
void addSizesResult(Object& out, const SizesResult& result) {
    // The order matters: a raised error is reported ahead of a vector problem, and the words are
    // read when neither is there. One of "error", "problem" or "words" is therefore present in the
    // result.
    if (result.raisedError) out.add("error", Json::string(result.message));
    else if (!result.vectorProblem.empty()) out.add("problem", Json::string(result.vectorProblem));
    else addWords(out, result.words);
}

// ---- Records -------------------------------------------------------------------------------

std::string errorTextOf(const BlockRecord* root) {
    // The quotes tell a text apart from the bare word none, which stands for a null pointer. An
    // empty text shows as a pair of quotes.
    return root->errorText == nullptr ? "none" : "\"" + std::string(root->errorText) + "\"";
}

// The slots a host sizes call installs, from the records' description.
std::vector<hostlayout::Field> installedSlotsOf() {
    std::vector<hostlayout::Field> slots;
    for (const hostlayout::Field& row : std::span(hostlayout::blockRecordTable.fields, hostlayout::blockRecordTable.fieldCount)) {
        if (row.installedBySizesCall) slots.push_back(row);
    }
    return slots;
}
const std::vector<hostlayout::Field> installedSlots = installedSlotsOf();

// The slots of those a host sizes call installs that hold a method.
std::vector<std::string> installedMethodNames(const BlockRecord* record) {
    std::vector<std::string> names;
    for (const hostlayout::Field& slot : installedSlots) {
        void* method = nullptr;
        std::memcpy(&method, reinterpret_cast<const unsigned char*>(record) + slot.offset, sizeof method);
        if (method != nullptr) names.push_back(slot.name);
    }
    return names;
}

std::string installedMethods(const BlockRecord* record) {
    std::string names;
    const std::vector<std::string> set = installedMethodNames(record);
    for (const std::string& name : set) names += (names.empty() ? "" : " ") + name;
    char count[32];
    std::snprintf(count, sizeof count, " (%u of %u)", static_cast<unsigned>(set.size()),
                  static_cast<unsigned>(installedSlots.size()));
    return (names.empty() ? "none" : names) + count;
}

// A copy by value of the host memory that a method call may write to. It has to be taken before
// the call, since effectOf() finds changes by comparing it with a second copy.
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
    // The count of bytes comes from the snapshot's own array, so the host's arrays must hold at
    // least sampleTimeElements doubles.
    std::memcpy(s.sampleTimes, host.sampleTimes, sizeof s.sampleTimes);
    std::memcpy(s.offsetTimes, host.offsetTimes, sizeof s.offsetTimes);
    return s;
}

// Byte ranges of the record that changed, errorText aside (it is reported on its own).
std::string changedRanges(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after) {
    constexpr size_t errorTextAt = offsetof(BlockRecord, errorText);
    std::string ranges;
    size_t i = 0;
    // Both vectors have the size of a BlockRecord, so one index serves for the two. If bytes 4, 5,
    // 6 and 9 differ, the result is "4-6,9".
    while (i < before.size()) {
        const bool inErrorText = i >= errorTextAt && i < errorTextAt + sizeof(const char*);
        if (inErrorText || before[i] == after[i]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end + 1 < before.size() && before[end + 1] != after[end + 1]) ++end;
        char range[32];
        // Ends are inclusive, and a single byte is written without a dash. Just the bytes that
        // differ count: a 32-bit field going from 0 to 1 shows as one byte, not four.
        if (end == i) std::snprintf(range, sizeof range, "%lu", static_cast<unsigned long>(i));
        else std::snprintf(range, sizeof range, "%lu-%lu", static_cast<unsigned long>(i), static_cast<unsigned long>(end));
        ranges += std::string(ranges.empty() ? "" : ",") + range;
        i = end + 1;
    }
    return ranges;
}

// What one method call did to a fresh host record, in a few words.
std::string effectOf(const Snapshot& before, const standin::HostRecord& host) {
    // The effect is a difference between two states, so a method that writes back the value
    // already there is reported as having no effect.
    const Snapshot after = snapshotOf(host);
    std::vector<std::string> parts;
    if (host.record->errorText != nullptr) parts.push_back("errorText " + errorTextOf(host.record));
    // The arrays are compared as bytes, so a change from 0.0 to -0.0 counts here although the two
    // compare equal as numbers.
    if (std::memcmp(before.sampleTimes, after.sampleTimes, sizeof before.sampleTimes) != 0 ||
        std::memcmp(before.offsetTimes, after.offsetTimes, sizeof before.offsetTimes) != 0) {
        char text[96];
        // Element 0 is shown as soon as something in either array changed, even if the change was
        // in a later element. If just element 1 was written, the result has the unchanged first
        // pair and then "sample time element 1 written".
        std::snprintf(text, sizeof text, "sample time %g, offset %g", after.sampleTimes[0], after.offsetTimes[0]);
        parts.push_back(text);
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

}  // namespace

// ---- sizes ---------------------------------------------------------------------------------

int sizesCommand(const std::string& modulePath, const std::vector<std::string>& params, const SizesOptions& options) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    std::vector<const mxArray*> arrays;
    for (const std::string& param : params) arrays.push_back(makeParameter(param));
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CallRecorder recorder(names);
    setCrashPlace("the command-line sizes call");
    // The recorder is passed in text mode too, though its record is used just for JSON.
    const SizesResult result = commandLineSizes(module.loaded.entry, options.flag, arrays, &recorder);
    if (options.json) {
        Json out = Json::object().add("module", Json::string(modulePath));
        addSizesResult(out, result);
        Json step = stepJson("command-line sizes call", 1, options.flag);
        addRecorded(step, recorder.last(), result.raisedError, result.message);
        out.add("steps", Json::array().push(std::move(step)));
        output::write(out.text());
    }
    // With JSON the error is already in the document, but it still goes to stderr and sets the
    // exit code, so a script can rely on either. The table is printed when there is no failure and
    // no JSON.
    int code = exitOk;
    if (result.raisedError) {
        reportModuleError(result.message);
        code = exitModuleError;
    } else if (!result.vectorProblem.empty()) {
        reportToolError(result.vectorProblem);
        code = exitModuleError;
    } else if (!options.json) {
        printSizesTable(modulePath, result.words);
    }
    standin::reset();
    closeModule(module);
    return code;
}

// ---- run and flags -------------------------------------------------------------------------

namespace {

std::string blockNameOf(const Module& module, const HostRecordOptions& options) {
    // An empty option counts as not given, and the module's base name is used.
    return options.blockName.empty() ? module.baseName : options.blockName;
}

// A model run as it goes. Its text, or with --json its steps, are written out call by call, so
// that a run of any length holds no more than one step at a time.
struct ModelRun {
    // The module and the host record are held by reference and must outlive the run. The recorder
    // and the JSON stream are set together or are both null, which is why code that finds json set
    // uses recorder without a check.
    const Module& module;
    const standin::HostRecord& host;
    CallRecorder* recorder;         // --json only: the steps are recorded
    JsonObjectStream* json;         // --json only
    MethodArguments arguments;      // made once, for every method call of the run
    // What the module raised. This and toolError are filled by the step that ends the run, so at
    // most one of them is set; both stay empty when the run stops because of errorText.
    std::string moduleError;
    std::string toolError;
};

// One host method call of the run, with the root's errorText after it. False ends the run.
bool runStep(ModelRun& run, int flag, const std::string& label) {
    setCrashPlace(label);
    const standin::CallOutcome outcome =
        methodCall(run.module.loaded.entry, run.host.record, flag, run.recorder, &run.arguments);
    const BlockRecord* record = run.host.record;
    if (run.json != nullptr) {
        // The step is recorded before the outcome is judged, so the call that ends a run is in the
        // JSON as well.
        Json step = stepJson("method call", -1, flag);
        // After a raised error the field is null whatever the record holds; the error itself is
        // added by addRecorded().
        step.add("errorText", outcome.raisedError ? Json::null() : Json::stringOrNull(record->errorText));
        if (flag == 101 && !outcome.raisedError) {
            step.add("sampleTime", Json::number(run.host.sampleTimes[0])).add("offsetTime", Json::number(run.host.offsetTimes[0]));
        }
        addRecorded(step, run.recorder->last(), outcome.raisedError, outcome.message);
        run.json->push(step);
    }
    const bool text = run.json == nullptr;
    if (outcome.raisedError) {
        if (text) output::printf("%s: the module raised an error\n", label.c_str());
        run.moduleError = outcome.message;
        return false;
    }
    if (text && flag == 101) {
        output::printf("%s: sample time %g, offset %g; errorText: %s\n", label.c_str(), run.host.sampleTimes[0],
                       run.host.offsetTimes[0], errorTextOf(record).c_str());
    } else if (text) {
        output::printf("%s: errorText: %s\n", label.c_str(), errorTextOf(record).c_str());
    }
    // An errorText stops the run without a message on stderr: moduleError stays empty, and
    // runCommand() tells this case from a raised error by that.
    if (record->errorText != nullptr) {
        if (text) output::printf("run stopped: the block left an error in the root record\n");
        return false;
    }
    return true;
}

std::string stepLabel(int flag) { return "flag " + std::to_string(flag) + ", " + hostlayout::flagMethod(flag); }

// The host's sizes call of the run and what the block declared in the record.
bool runHostSizes(ModelRun& run) {
    setCrashPlace("the host sizes call");
    const SizesResult sizes = hostSizes(run.module.loaded.entry, run.host.record, run.recorder);
    if (run.json != nullptr) {
        // The result keys go straight into the top-level object, so they must be written before
        // the "steps" array is opened.
        addSizesResult(*run.json, sizes);
        Json step = stepJson("host sizes call", 1, 0);
        addRecorded(step, run.recorder->last(), sizes.raisedError, sizes.message);
        // The array is opened here even if the sizes call failed, and stays open for the steps
        // that runStep() pushes. runCommand() closes it once, so the two must stay paired.
        run.json->beginArray("steps");
        run.json->push(step);
    }
    const bool text = run.json == nullptr;
    if (sizes.raisedError) {
        if (text) output::printf("host sizes call: the module raised an error\n");
        run.moduleError = sizes.message;
        return false;
    }
    // A bad vector ends the run with toolError rather than moduleError, since the module raised
    // nothing.
    if (!sizes.vectorProblem.empty()) {
        run.toolError = sizes.vectorProblem;
        return false;
    }
    if (!text) return true;
    const uint32_t* w = run.host.record->sizes;
    // The text shows what stands in the host record, not the returned vector. The words are stored
    // unsigned, so 0xFFFFFFFF is read as signed and prints as -1.
    auto word = [w](unsigned index) { return static_cast<long>(static_cast<int32_t>(w[index])); };
    output::printf("host sizes call: done\n");
    output::printf("  sample times:       %ld\n", word(sizesWordSampleTimeCount));
    output::printf("  ports:              %ld in, %ld out\n", word(sizesWordInputPortCount), word(sizesWordOutputPortCount));
    output::printf("  work vectors:       IWork %ld, RWork %ld, PWork %ld\n", word(sizesWordIWorkLength),
                   word(sizesWordRWorkLength), word(sizesWordPWorkLength));
    output::printf("  record version:     %ld\n", word(sizesWordRecordVersion));
    output::printf("  options:            0x%08lX\n", static_cast<unsigned long>(w[sizesWordOptions]));
    output::printf("  installed methods:  %s\n", installedMethods(run.host.record).c_str());
    // An errorText left by the sizes call is shown but does not end the run here; it is first
    // tested after the flag 101 step.
    output::printf("  errorText:          %s\n", errorTextOf(run.host.record).c_str());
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
    JsonObjectStream json(toOutput);
    // Giving both pointers or neither selects the mode for the whole run: with neither, the steps
    // print text and record nothing.
    ModelRun run{module, host, options.json ? &recorder : nullptr, options.json ? &json : nullptr, {}, {}, {}};
    if (options.json) {
        json.add("module", Json::string(modulePath));
        json.add("blockName", Json::string(blockName));
        json.add("outputSteps", Json::integer(options.steps));
    } else {
        output::printf("model run of %s\n", modulePath.c_str());
        output::printf("host record: block name \"%s\"\n", blockName.c_str());
    }

    bool going = runHostSizes(run);
    // Kept apart because going is reused by the later steps. It lets the JSON result tell a run
    // stopped by a method from one whose sizes call was bad.
    const bool sizesDone = going;
    if (going) going = runStep(run, 101, stepLabel(101));
    const std::string outputsLabel = stepLabel(104) + " (step ";
    // Steps count from 1, and with zero steps the run goes straight from flag 101 to flag 107.
    for (int step = 1; going && step <= options.steps; ++step) {
        going = runStep(run, 104, outputsLabel + std::to_string(step) + ")");
    }
    // The last method is called just when the steps before it went through; a run that was stopped
    // or raised an error skips it.
    if (going) going = runStep(run, 107, stepLabel(107));
    if (going && !options.json) {
        output::printf("run complete: sample time %g, offset %g, options 0x%08lX\n", host.sampleTimes[0],
                       host.offsetTimes[0], static_cast<unsigned long>(host.record->sizes[sizesWordOptions]));
    }

    if (options.json) {
        json.endArray();
        // Tested in order: a finished run is "complete", a module message makes it "error", and
        // otherwise the sizes call decides. An errorText after flag 101 gives "stopped", while a
        // bad sizes vector gives "problem".
        const char* result = going ? "complete" : !run.moduleError.empty() ? "error" : sizesDone ? "stopped" : "problem";
        json.add("result", Json::string(result));
        // Read from the record at the end of the run, so it must come before the reset. It shows
        // the slots as they are then, whichever call filled them.
        Json installed = Json::array();
        for (const std::string& name : installedMethodNames(host.record)) installed.push(Json::string(name));
        json.add("installedMethods", installed);
        json.end();
    }
    if (!run.moduleError.empty()) reportModuleError(run.moduleError);
    if (!run.toolError.empty()) reportToolError(run.toolError);
    standin::reset();
    closeModule(module);
    // A run stopped by errorText also ends with the module error code, even though nothing was
    // written to stderr for it.
    return going ? exitOk : exitModuleError;
}

int flagsCommand(const std::string& modulePath, const HostRecordOptions& options) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    const std::string blockName = blockNameOf(module, options);
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CallRecorder recorder(names);
    JsonObjectStream json(toOutput);
    if (options.json) {
        json.add("module", Json::string(modulePath));
        json.add("blockName", Json::string(blockName));
        json.beginArray("flags");
    } else {
        output::printf("method flags of %s on a fresh host record without optional methods\n", modulePath.c_str());
        output::printf("host record: block name \"%s\"\n", blockName.c_str());
        output::printf("%4s  %-31s  %s\n", "flag", "method", "text or effect");
    }
    int code = exitOk;
    for (int flag = hostlayout::firstFlag; flag <= hostlayout::lastFlag; ++flag) {
        standin::reset();
        const standin::HostRecord host = standin::makeHostRecord(blockName.c_str());
        names.clearRegions();
        recorder.clear();
        recorder.watchHostRecord(host, "");
        const Snapshot before = snapshotOf(host);
        const char* method = hostlayout::flagMethod(flag);
        setCrashPlace("flag " + std::to_string(flag) + (method != nullptr ? std::string(", ") + method : ""));
        const standin::CallOutcome outcome = methodCall(module.loaded.entry, host.record, flag, &recorder);
        std::string effect;
        if (outcome.raisedError) {
            effect = std::string("error: ") + outcome.message;
            code = exitModuleError;
        } else {
            effect = effectOf(before, host);
        }
        if (options.json) {
            Json step = stepJson("method call", -1, flag);
            step.add("effect", Json::string(effect));
            step.add("errorText", outcome.raisedError ? Json::null() : Json::stringOrNull(host.record->errorText));
            addRecorded(step, recorder.last(), outcome.raisedError, outcome.message);
            json.push(step);
        } else {
            output::printf("%4d  %-31s  %s\n", flag, method != nullptr ? method : "none", effect.c_str());
        }
    }
    if (options.json) {
        json.endArray();
        json.end();
    }
    standin::reset();
    closeModule(module);
    return code;
}

}  // namespace qvhost
