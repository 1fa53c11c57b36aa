// The JSON of sizes, run and flags. Each call of the module is a step: who called, the call, and
// what the module did in it (host library calls, host methods, fields written, blocks taken,
// outcome). The sequence pictures are drawn from these steps.
#include "host_layout/method_flags.h"
#include "rendering/output.h"
#include "rendering/json_document.h"
#include "rendering/reports.h"

namespace qvhost {
namespace {

void toOutput(const std::string& text) { output::write(text); }

Json stringsJson(const std::vector<std::string>& strings) {
    Json list = Json::array();
    for (const std::string& text : strings) list.push_back(text);
    return list;
}

Json callsJson(const std::vector<NamedCall>& calls) {
    Json list = Json::array();
    for (const NamedCall& call : calls) {
        Json named = Json::object();
        named["name"] = call.name;
        named["arguments"] = stringsJson(call.arguments);
        list.push_back(std::move(named));
    }
    return list;
}

Json writesJson(const std::vector<FieldWrite>& writes) {
    Json list = Json::array();
    for (const FieldWrite& w : writes) {
        Json write = Json::object();
        write["record"] = w.record;
        write["offset"] = w.change.offset;
        write["size"] = w.change.size;
        write["field"] = w.change.field;
        write["old"] = w.change.before;
        write["new"] = w.change.after;
        list.push_back(std::move(write));
    }
    return list;
}

Json blocksJson(const std::vector<TakenBlock>& blocks) {
    Json list = Json::array();
    for (const TakenBlock& b : blocks) {
        Json contents = Json::array();
        for (const FieldValue& v : b.contents) {
            Json field = Json::object();
            field["offset"] = v.offset;
            field["size"] = v.size;
            field["field"] = v.field;
            field["value"] = v.value;
            contents.push_back(std::move(field));
        }
        Json block = Json::object();
        block["name"] = b.name.empty() ? Json(nullptr) : Json(b.name);
        block["count"] = b.count;
        block["size"] = b.size;
        block["contents"] = std::move(contents);
        list.push_back(std::move(block));
    }
    return list;
}

// {"caller": "host", "call": KIND, "leftCount": N, "flag": F, "method": ...}; the method is the
// one the flag asks for ("sizes" for a sizes call).
Json stepJson(const CallStep& call) {
    // The module truncates the flag toward zero, as done here.
    const bool inTable = call.flag >= hostlayout::firstFlag && call.flag < hostlayout::lastFlag + 1;
    const char* method = call.leftCount >= 0 ? "sizes" : inTable ? hostlayout::flagMethod(static_cast<int>(call.flag)) : nullptr;
    Json step = Json::object();
    step["caller"] = "host";
    step["call"] = call.kind;
    step["leftCount"] = call.leftCount;
    step["flag"] = jsonNumber(call.flag);
    step["method"] = jsonStringOrNull(method);
    return step;
}

// What the module did in the call, after what the step says of it.
void addRecorded(Json& step, const CallStep& call) {
    static const RecordedCall nothing;
    const RecordedCall& recorded = call.recorded != nullptr ? *call.recorded : nothing;
    step["arguments"] = stringsJson(recorded.arguments);
    step["hostCalls"] = callsJson(recorded.hostCalls);
    step["hostMethods"] = callsJson(recorded.hostMethods);
    step["writes"] = writesJson(recorded.writes);
    step["blocks"] = blocksJson(recorded.blocks);
    step["outcome"] = call.raisedError ? "error routine" : "returned";
    step["message"] = call.raisedError ? Json(call.message) : Json(nullptr);
}

Json recordedStepJson(const CallStep& call) {
    Json step = stepJson(call);
    addRecorded(step, call);
    return step;
}

// "words" and each named word, or the module's error, or what is wrong with its vector.
void addSizes(JsonDocument& document, const SizesOutcome& sizes) {
    if (sizes.raisedError) {
        document.add("error", sizes.message);
        return;
    }
    if (!sizes.vectorProblem.empty()) {
        document.add("problem", sizes.vectorProblem);
        return;
    }
    Json words = Json::array();
    for (const double word : sizes.words) words.push_back(jsonNumber(word));
    document.add("words", words);
    for (const NamedWordValue& named : sizes.named) {
        document.add(named.key, jsonNumber(named.value));
        if (!named.hex.empty()) document.add(std::string(named.key) + "Hex", named.hex);
    }
}

class SizesJson : public SizesRenderer {
public:
    void start(const std::string& modulePath) override { document_.add("module", modulePath); }
    void finish(const std::string&, const SizesReport& report) override {
        addSizes(document_, report.sizes);
        document_.add("steps", Json::array({recordedStepJson(report.call)}));
        document_.end();
    }

private:
    JsonDocument document_{toOutput, output::setCrashEnding};
};

const char* resultName(RunResult result) {
    switch (result) {
    case RunResult::complete: return "complete";
    case RunResult::stopped: return "stopped";
    case RunResult::error: return "error";
    case RunResult::problem: return "problem";
    }
    return "?";
}

class RunJson : public RunRenderer {
public:
    bool recordsCalls() const override { return true; }

    void start(const RunStart& start) override {
        document_.add("module", start.modulePath);
        document_.add("blockName", start.blockName);
        document_.add("outputSteps", start.outputSteps);
    }

    void hostSizes(const HostSizesStep& step) override {
        addSizes(document_, step.sizes);
        document_.beginArray("steps");
        document_.push(recordedStepJson(step.call));
    }

    void step(const MethodStep& step) override {
        Json json = stepJson(step.call);
        json["errorText"] = jsonStringOrNull(step.errorText);
        if (step.hasSampleTime) {
            json["sampleTime"] = jsonNumber(step.sampleTime);
            json["offsetTime"] = jsonNumber(step.offsetTime);
        }
        addRecorded(json, step.call);
        document_.push(json);
    }

    void finish(const RunEnd& end) override {
        document_.endArray();
        document_.add("result", resultName(end.result));
        document_.add("installedMethods", stringsJson(end.installedMethods));
        document_.end();
    }

private:
    // A run that crashes ends with "result": "crashed", then the crash.
    JsonDocument document_{toOutput, output::setCrashEnding, Json::object({{"result", "crashed"}})};
};

class FlagsJson : public FlagsRenderer {
public:
    void start(const std::string& modulePath, const std::string& blockName) override {
        document_.add("module", modulePath);
        document_.add("blockName", blockName);
        document_.beginArray("flags");
    }
    void flag(int, const char*, const MethodStep& step) override {
        Json json = stepJson(step.call);
        json["effect"] = step.effect;
        json["errorText"] = jsonStringOrNull(step.errorText);
        addRecorded(json, step.call);
        document_.push(json);
    }
    void finish() override {
        document_.endArray();
        document_.end();
    }

private:
    JsonDocument document_{toOutput, output::setCrashEnding};
};

}  // namespace

std::unique_ptr<SizesRenderer> sizesJson() { return std::make_unique<SizesJson>(); }
std::unique_ptr<RunRenderer> runJson() { return std::make_unique<RunJson>(); }
std::unique_ptr<FlagsRenderer> flagsJson() { return std::make_unique<FlagsJson>(); }

}  // namespace qvhost
