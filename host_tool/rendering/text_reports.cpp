// The text of sizes, run and flags.
#include <cmath>
#include <cstdio>

#include "rendering/output.h"
#include "rendering/reports.h"

namespace qvhost {
namespace {

// A number as the sizes table shows it: a whole number without a fraction, others to 17 digits.
std::string numberText(double value) {
    char text[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.17g", value);
    }
    return text;
}

class SizesText : public SizesRenderer {
public:
    void start(const std::string&) override {}
    void finish(const std::string& modulePath, const SizesReport& report) override {
        const SizesOutcome& sizes = report.sizes;
        if (sizes.raisedError || !sizes.vectorProblem.empty()) return;
        output::printf("sizes of %s (command-line sizes call, %u words)\n", modulePath.c_str(),
                       static_cast<unsigned>(sizes.words.size()));
        output::printf("%5s  %-12s %s\n", "index", "value", "meaning");
        for (unsigned i = 0; i < sizes.words.size(); ++i) {
            std::string meaning;
            for (const NamedWordValue& named : sizes.named) {
                if (named.index != i) continue;
                meaning = named.meaning;
                if (!named.hex.empty()) meaning += " " + named.hex;
            }
            if (meaning.empty()) output::printf("%5u  %s\n", i, numberText(sizes.words[i]).c_str());
            else output::printf("%5u  %-12s %s\n", i, numberText(sizes.words[i]).c_str(), meaning.c_str());
        }
    }
};

class RunText : public RunRenderer {
public:
    bool recordsCalls() const override { return false; }

    void start(const RunStart& start) override {
        output::printf("model run of %s\n", start.modulePath.c_str());
        output::printf("host record: block name \"%s\"\n", start.blockName.c_str());
    }

    void hostSizes(const HostSizesStep& step) override {
        if (step.sizes.raisedError) {
            output::printf("host sizes call: the module raised an error\n");
            return;
        }
        if (!step.sizes.vectorProblem.empty()) return;
        const auto word = [&step](unsigned index) { return static_cast<long>(static_cast<int32_t>(step.recordWords[index])); };
        std::string installed;
        for (const std::string& name : step.installedMethods) installed += (installed.empty() ? "" : " ") + name;
        if (installed.empty()) installed = "none";
        output::printf("host sizes call: done\n");
        output::printf("  sample times:       %ld\n", word(sizesWordSampleTimeCount));
        output::printf("  ports:              %ld in, %ld out\n", word(sizesWordInputPortCount), word(sizesWordOutputPortCount));
        output::printf("  work vectors:       IWork %ld, RWork %ld, PWork %ld\n", word(sizesWordIWorkLength),
                       word(sizesWordRWorkLength), word(sizesWordPWorkLength));
        output::printf("  record version:     %ld\n", word(sizesWordRecordVersion));
        output::printf("  options:            0x%08lX\n", static_cast<unsigned long>(step.recordWords[sizesWordOptions]));
        output::printf("  installed methods:  %s (%u of %u)\n", installed.c_str(),
                       static_cast<unsigned>(step.installedMethods.size()), static_cast<unsigned>(step.installableMethods));
        output::printf("  errorText:          %s\n", quotedErrorText(step.errorText).c_str());
    }

    void step(const MethodStep& step) override {
        const char* label = step.label;
        if (step.call.raisedError) {
            output::printf("%s: the module raised an error\n", label);
            return;
        }
        if (step.hasSampleTime) {
            output::printf("%s: sample time %g, offset %g; errorText: %s\n", label, step.sampleTime, step.offsetTime,
                           quotedErrorText(step.errorText).c_str());
        } else {
            output::printf("%s: errorText: %s\n", label, quotedErrorText(step.errorText).c_str());
        }
        if (step.errorText != nullptr) output::printf("run stopped: the block left an error in the root record\n");
    }

    void finish(const RunEnd& end) override {
        if (end.result != RunResult::complete) return;
        output::printf("run complete: sample time %g, offset %g, options 0x%08lX\n", end.sampleTime, end.offsetTime,
                       static_cast<unsigned long>(end.options));
    }
};

class FlagsText : public FlagsRenderer {
public:
    void start(const std::string& modulePath, const std::string& blockName) override {
        output::printf("method flags of %s on a fresh host record without optional methods\n", modulePath.c_str());
        output::printf("host record: block name \"%s\"\n", blockName.c_str());
        output::printf("%4s  %-31s  %s\n", "flag", "method", "text or effect");
    }
    void flag(int flag, const char* method, const MethodStep& step) override {
        output::printf("%4d  %-31s  %s\n", flag, method != nullptr ? method : "none", step.effect.c_str());
    }
    void finish() override {}
};

}  // namespace

std::string quotedErrorText(const char* errorText) {
    return errorText == nullptr ? "none" : "\"" + std::string(errorText) + "\"";
}

std::unique_ptr<SizesRenderer> sizesText() { return std::make_unique<SizesText>(); }
std::unique_ptr<RunRenderer> runText() { return std::make_unique<RunText>(); }
std::unique_ptr<FlagsRenderer> flagsText() { return std::make_unique<FlagsText>(); }

}  // namespace qvhost
