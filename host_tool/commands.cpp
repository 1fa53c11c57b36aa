#include "commands.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host_session.h"

namespace qvhost {
namespace {

// ---- Output helpers ------------------------------------------------------------------------

// Sizes words arrive as doubles; they are whole numbers whenever the module is sound.
std::string numberText(double value) {
    char text[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.17g", value);
    }
    return text;
}

std::string jsonNumber(double value) { return std::isfinite(value) ? numberText(value) : "null"; }

// The 32 bits of a word that came out as a signed or an unsigned reading.
bool wordBits(double value, uint32_t& bits) {
    if (!(value >= -2147483648.0 && value <= 4294967295.0) || value != std::floor(value)) return false;
    bits = value < 0 ? static_cast<uint32_t>(static_cast<int32_t>(value)) : static_cast<uint32_t>(value);
    return true;
}

std::string hexWord(double value) {
    uint32_t bits = 0;
    if (!wordBits(value, bits)) return "(not a 32-bit word)";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(bits));
    return text;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void reportModuleError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

void reportToolError(const std::string& message) {
    std::fflush(stdout);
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

struct NamedWord {
    unsigned index;
    const char* jsonKey;
    const char* meaning;
};
constexpr NamedWord namedWords[] = {
    {sizesWordOutputPortCount, "outputPortCount", "output ports"},
    {sizesWordInputPortCount, "inputPortCount", "input ports"},
    {sizesWordIndexArg, "indexArg", "indexArg"},
    {sizesWordSampleTimeCount, "sampleTimeCount", "sample times"},
    {sizesWordIWorkLength, "iWorkLength", "IWork length"},
    {sizesWordRWorkLength, "rWorkLength", "RWork length"},
    {sizesWordPWorkLength, "pWorkLength", "PWork length"},
    {sizesWordRecordVersion, "recordVersion", "record version"},
    {sizesWordOptions, "options", "options word"},
    {sizesWordPortFlags, "portFlags", "portFlags"},
};

const NamedWord* namedWord(unsigned index) {
    for (const NamedWord& word : namedWords) {
        if (word.index == index) return &word;
    }
    return nullptr;
}

bool shownInHex(unsigned index) { return index == sizesWordOptions || index == sizesWordPortFlags; }

void printSizesTable(const std::string& path, const std::vector<double>& words) {
    std::printf("sizes of %s (command-line sizes call, %u words)\n", path.c_str(),
                static_cast<unsigned>(words.size()));
    std::printf("%5s  %-12s %s\n", "index", "value", "meaning");
    for (unsigned i = 0; i < words.size(); ++i) {
        std::string meaning;
        if (const NamedWord* named = namedWord(i)) {
            meaning = named->meaning;
            if (shownInHex(i)) meaning += " " + hexWord(words[i]);
        }
        if (meaning.empty()) std::printf("%5u  %s\n", i, numberText(words[i]).c_str());
        else std::printf("%5u  %-12s %s\n", i, numberText(words[i]).c_str(), meaning.c_str());
    }
}

void printSizesJson(const std::string& path, const std::vector<double>& words) {
    std::printf("{\n  \"module\": %s,\n  \"words\": [", jsonString(path).c_str());
    for (size_t i = 0; i < words.size(); ++i) std::printf("%s%s", i == 0 ? "" : ", ", jsonNumber(words[i]).c_str());
    std::printf("]");
    for (const NamedWord& word : namedWords) {
        std::printf(",\n  \"%s\": %s", word.jsonKey, jsonNumber(words[word.index]).c_str());
        if (shownInHex(word.index)) {
            std::printf(",\n  \"%sHex\": %s", word.jsonKey, jsonString(hexWord(words[word.index])).c_str());
        }
    }
    std::printf("\n}\n");
}

// ---- Records -------------------------------------------------------------------------------

std::string errorTextOf(const BlockRecord* root) {
    return root->errorText == nullptr ? "none" : "\"" + std::string(root->errorText) + "\"";
}

struct InstalledSlot {
    const char* name;
    size_t offset;
};
constexpr InstalledSlot installedSlots[] = {
    {"sizesMethod", offsetof(BlockRecord, sizesMethod)},
    {"sampleTimesMethod", offsetof(BlockRecord, sampleTimesMethod)},
    {"varHitMethod", offsetof(BlockRecord, varHitMethod)},
    {"outputsMethod", offsetof(BlockRecord, outputsMethod)},
    {"zeroCrossingsMethod", offsetof(BlockRecord, zeroCrossingsMethod)},
    {"terminateMethod", offsetof(BlockRecord, terminateMethod)},
};

std::string installedMethods(const BlockRecord* record) {
    std::string names;
    unsigned set = 0;
    for (const InstalledSlot& slot : installedSlots) {
        void* method = nullptr;
        std::memcpy(&method, reinterpret_cast<const unsigned char*>(record) + slot.offset, sizeof method);
        if (method == nullptr) continue;
        names += std::string(names.empty() ? "" : " ") + slot.name;
        ++set;
    }
    char count[32];
    std::snprintf(count, sizeof count, " (%u of 6)", set);
    if (names.empty()) names = "none";
    return names + count;
}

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
    if (host.record->errorText != nullptr) parts.push_back("errorText " + errorTextOf(host.record));
    if (std::memcmp(before.sampleTimes, after.sampleTimes, sizeof before.sampleTimes) != 0 ||
        std::memcmp(before.offsetTimes, after.offsetTimes, sizeof before.offsetTimes) != 0) {
        char text[96];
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
    const SizesResult result = commandLineSizes(module.loaded.entry, options.flag, arrays);
    int code = exitOk;
    if (result.raisedError) {
        reportModuleError(result.message);
        code = exitModuleError;
    } else if (!result.vectorProblem.empty()) {
        reportToolError(result.vectorProblem);
        code = exitModuleError;
    } else if (options.json) {
        printSizesJson(modulePath, result.words);
    } else {
        printSizesTable(modulePath, result.words);
    }
    standin::reset();
    closeModule(module);
    return code;
}

// ---- run -----------------------------------------------------------------------------------

namespace {

// One host method call of the run, with the root's errorText after it. False ends the run.
bool runStep(const Module& module, const standin::HostRecord& host, double flag, const std::string& label) {
    const standin::CallOutcome outcome = methodCall(module.loaded.entry, host.record, flag);
    if (outcome.raisedError) {
        std::printf("%s: the module raised an error\n", label.c_str());
        reportModuleError(outcome.message);
        return false;
    }
    if (flag == 101) {
        std::printf("%s: sample time %g, offset %g; errorText: %s\n", label.c_str(), host.sampleTimes[0],
                    host.offsetTimes[0], errorTextOf(host.record).c_str());
    } else {
        std::printf("%s: errorText: %s\n", label.c_str(), errorTextOf(host.record).c_str());
    }
    if (host.record->errorText != nullptr) {
        std::printf("run stopped: the block left an error in the root record\n");
        return false;
    }
    return true;
}

}  // namespace

int runCommand(const std::string& modulePath, int outputSteps) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    const standin::HostRecord host = standin::makeHostRecord(module.baseName.c_str());
    std::printf("model run of %s\n", modulePath.c_str());
    std::printf("host record: block name \"%s\"\n", module.baseName.c_str());

    int code = exitOk;
    const SizesResult sizes = hostSizes(module.loaded.entry, host.record);
    if (sizes.raisedError) {
        std::printf("host sizes call: the module raised an error\n");
        reportModuleError(sizes.message);
        code = exitModuleError;
    } else if (!sizes.vectorProblem.empty()) {
        reportToolError(sizes.vectorProblem);
        code = exitModuleError;
    } else {
        const uint32_t* w = host.record->sizes;
        std::printf("host sizes call: done\n");
        std::printf("  sample times:       %ld\n", static_cast<long>(static_cast<int32_t>(w[sizesWordSampleTimeCount])));
        std::printf("  ports:              %ld in, %ld out\n",
                    static_cast<long>(static_cast<int32_t>(w[sizesWordInputPortCount])),
                    static_cast<long>(static_cast<int32_t>(w[sizesWordOutputPortCount])));
        std::printf("  work vectors:       IWork %ld, RWork %ld, PWork %ld\n",
                    static_cast<long>(static_cast<int32_t>(w[sizesWordIWorkLength])),
                    static_cast<long>(static_cast<int32_t>(w[sizesWordRWorkLength])),
                    static_cast<long>(static_cast<int32_t>(w[sizesWordPWorkLength])));
        std::printf("  record version:     %ld\n", static_cast<long>(static_cast<int32_t>(w[sizesWordRecordVersion])));
        std::printf("  options:            0x%08lX\n", static_cast<unsigned long>(w[sizesWordOptions]));
        std::printf("  installed methods:  %s\n", installedMethods(host.record).c_str());
        std::printf("  errorText:          %s\n", errorTextOf(host.record).c_str());

        bool going = runStep(module, host, 101, "flag 101, sample times");
        for (int step = 1; going && step <= outputSteps; ++step) {
            going = runStep(module, host, 104, "flag 104, outputs (step " + std::to_string(step) + ")");
        }
        if (going) going = runStep(module, host, 107, "flag 107, terminate");
        if (going) {
            std::printf("run complete: sample time %g, offset %g, options 0x%08lX\n", host.sampleTimes[0],
                        host.offsetTimes[0], static_cast<unsigned long>(w[sizesWordOptions]));
        } else {
            code = exitModuleError;
        }
    }
    standin::reset();
    closeModule(module);
    return code;
}

// ---- flags ---------------------------------------------------------------------------------

int flagsCommand(const std::string& modulePath) {
    Module module;
    if (!open(modulePath, module)) return exitLoadFailure;
    std::printf("method flags of %s on a fresh host record without optional methods\n", modulePath.c_str());
    std::printf("%4s  %s\n", "flag", "text or effect");
    int code = exitOk;
    for (int flag = 101; flag <= 133; ++flag) {
        standin::reset();
        const standin::HostRecord host = standin::makeHostRecord(module.baseName.c_str());
        const Snapshot before = snapshotOf(host);
        const standin::CallOutcome outcome = methodCall(module.loaded.entry, host.record, flag);
        if (outcome.raisedError) {
            std::printf("%4d  error: %s\n", flag, outcome.message);
            code = exitModuleError;
            continue;
        }
        std::printf("%4d  %s\n", flag, effectOf(before, host).c_str());
    }
    standin::reset();
    closeModule(module);
    return code;
}

}  // namespace qvhost
