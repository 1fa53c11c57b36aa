// Runs the case set on a module file and writes the transcript: per case the call as the host
// made it and everything the module's answer consists of.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "session/call_recorder.h"
#include "commands/commands.h"
#include "session/host_session.h"
#include "processes/module_crash.h"
#include "rendering/output.h"
#include "transcripts/transcript_case.h"
#include "transcripts/transcript_header.h"
#include "naming/transcript_names.h"
#include "naming/transcript_records.h"

namespace qvhost {

void nameHostSide(const Scene& scene, AddressNamer& names, CallRecorder& recorder) {
    names.clearRegions();
    for (const auto& [method, name] : hostMethodNames()) names.addMethod(method, name);
    for (const void* word : scene.world.editedWords) names.addMadeWord(word);
    names.addRegion(callinput::pendingHostText, std::strlen(callinput::pendingHostText) + 1, "host text", true);
    // Copies of a record in pages a carrier may point at that hold none for the module.
    const std::vector<uint32_t>& elsewhere = scene.world.noRecordAddresses;
    if (elsewhere.size() == callinput::noRecordPageAddresses + 3) {
        static const char* const pages[3] = {"record copy in a page without access", "record copy in a read-only page",
                                             "record copy running into a page without access"};
        for (size_t p = 0; p < 3; ++p) {
            names.addRegion(reinterpret_cast<const void*>(static_cast<uintptr_t>(elsewhere[callinput::noRecordPageAddresses + p])),
                            sizeof(BlockRecord), pages[p]);
        }
    }
    for (int i = 0; i < callinput::recordCount; ++i) {
        const std::string n = std::to_string(i);
        recorder.watchHostRecord(scene.world.host[i], " " + n);
        if (!scene.world.names[i].empty() || scene.world.host[i].record->blockName == scene.world.names[i].c_str()) {
            names.addRegion(scene.world.names[i].c_str(), scene.world.names[i].size() + 1, "text of record " + n, true);
        }
    }
}

namespace {

using standin::HostCall;

class CaseWriter {
public:
    CaseWriter(MexEntryPoint entry, AddressNamer& names, bool showsInputs = false)
        : entry_(entry), names_(names), recorder_(names), showsInputs_(showsInputs) {}

    std::string run(const Case& c, int number);
    // The case as built, without calling the module: its name, what the host records held and
    // each call as the host makes it. A decoded case adds its input, which decides its hook calls.
    void addToFingerprint(const Case& c, int number, Fingerprint& fingerprint);

private:
    void begin(const Case& c, int number, Scene& scene);
    void registerHost(Scene& scene);
    std::string callLine(const EntryCall& call);
    void answer(bool raised, const char* message);
    void runEntryCall(Scene& scene, const EntryCall& call);
    void runHookCall(const callinput::HookCall& hook);
    void line(const std::string& text) { out_ += "    " + text + "\n"; }

    MexEntryPoint entry_;
    AddressNamer& names_;
    CallRecorder recorder_;
    std::string out_;
    BlockRecord* standalone_ = nullptr;          // the last stand-alone record
    mxArray* leftSlots_[4] = {};
    mxArray* slotsBefore_[4] = {};
    bool leftSlotsUsed_ = false;
    bool lastCompleted_ = false;
    bool showsInputs_;
};

// A decoded case's input bytes in hex, for the case to be written to a file and replayed.
std::string inputLine(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text = "input: " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes");
    if (!bytes.empty()) text += " ";
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

void CaseWriter::registerHost(Scene& scene) { nameHostSide(scene, names_, recorder_); }

void CaseWriter::answer(bool raised, const char* message) {
    recorder_.takeLogs();
    // Arrays the module left in slots are named before its host calls are written down.
    std::vector<std::string> slotLines;
    if (leftSlotsUsed_) {
        for (int slot = 0; slot < 4; ++slot) {
            if (leftSlots_[slot] == slotsBefore_[slot]) continue;
            const mxArray* now = leftSlots_[slot];
            if (standin::isStandinArray(now)) recorder_.nameNewArray(now);
            slotLines.push_back("left slot " + std::to_string(slot + 1) + ": " + recorder_.handleName(now) + " = " +
                                recorder_.arrayText(now));
        }
    }
    const RecordedCall& recorded = recorder_.finish();

    std::string calls;
    for (const NamedCall& call : recorded.hostCalls) calls += (calls.empty() ? "" : ", ") + callText(call);
    line("host calls: " + (calls.empty() ? std::string("none") : calls));
    if (!recorded.hostMethods.empty()) {
        std::string methods;
        for (const NamedCall& call : recorded.hostMethods) methods += (methods.empty() ? "" : ", ") + callText(call);
        line("host methods: " + methods);
    }
    for (const FieldWrite& w : recorded.writes) {
        line("changed " + w.record + " +" + std::to_string(w.change.offset) + " " + w.change.field + ": " + w.change.before +
             " -> " + w.change.after);
    }
    std::string taken;
    for (const TakenBlock& block : recorded.blocks) {
        const std::string what = std::to_string(block.count) + "x" + std::to_string(block.size);
        taken += (taken.empty() ? "" : ", ") + (block.name.empty() ? "refused " + what : block.name + " " + what);
    }
    if (!taken.empty()) line("blocks: " + taken);
    for (const TakenBlock& block : recorded.blocks) {
        if (block.name.empty()) continue;
        std::string text;
        for (const FieldValue& v : block.contents) {
            text += (text.empty() ? "+" : "; +") + std::to_string(v.offset) + " " + v.field + " " + v.value;
        }
        line(block.name + ": " + (text.empty() ? "all zero" : text));
    }
    for (const std::string& slotLine : slotLines) line(slotLine);
    line(raised ? "outcome: error routine " + quotedText(message) : "outcome: returned");
}

std::string CaseWriter::callLine(const EntryCall& call) {
    recorder_.nameArguments(call.right);
    std::string text = "call: left " + std::to_string(call.leftCount);
    if (call.leftSlotsNull) text += ", no left slots";
    else if (call.slot2 != slotUnset) text += ", left slot 2 " + (call.slot2 == slotNull ? "null" : "record " + std::to_string(call.slot2));
    text += ", right " + std::to_string(call.rightCount);
    if (call.rightArgsNull) {
        text += ": no argument array";
    } else {
        for (size_t i = 0; i < call.right.size(); ++i) {
            text += (i == 0 ? ": " : "; ") + std::string("[") + std::to_string(i + 1) + "] " + recorder_.arrayText(call.right[i]);
        }
        if (call.right.size() < static_cast<size_t>(call.rightCount > 0 ? call.rightCount : 0)) {
            text += "; further entries not backed, blocks above " + std::to_string(call.allocationLimit) + " bytes refused";
        }
    }
    if (call.failure.kind != 0) {
        static const char* const failing[] = {"", "mxCalloc", "mxCreateDoubleMatrix", "mxGetPr"};
        text += "; " + std::string(failing[call.failure.kind]) + " fails after " + std::to_string(call.failure.countdown);
    }
    if (call.allocationLimit != (size_t{64} << 20) && call.right.size() >= static_cast<size_t>(call.rightCount > 0 ? call.rightCount : 0)) {
        text += "; blocks above " + std::to_string(call.allocationLimit) + " bytes refused";
    }
    return text;
}

void CaseWriter::runEntryCall(Scene& scene, const EntryCall& call) {
    const callinput::World& w = scene.world;
    out_ += "  " + callLine(call) + "\n";
    // The host backs every entry it counts; the entries are the call's own arrays.
    std::unique_ptr<const mxArray*[]> store(new const mxArray*[call.right.size()]());
    std::copy(call.right.begin(), call.right.end(), store.get());
    for (int slot = 0; slot < 4; ++slot) leftSlots_[slot] = callinput::unsetLeftSlot(slot);
    if (call.slot2 >= 0) leftSlots_[1] = reinterpret_cast<mxArray*>(w.host[call.slot2].record);
    if (call.slot2 == slotNull) leftSlots_[1] = nullptr;
    leftSlotsUsed_ = !call.leftSlotsNull;
    std::copy(leftSlots_, leftSlots_ + 4, slotsBefore_);

    recorder_.begin();
    standin::setAllocationLimit(call.allocationLimit);
    static const HostCall failing[] = {HostCall::calloc, HostCall::calloc, HostCall::createDoubleMatrix, HostCall::getPr};
    if (call.failure.kind != 0) standin::failCall(failing[call.failure.kind], call.failure.countdown);
    standin::CallOutcome outcome;
    {
        const ModuleRunning running;
        standin::callModuleInto(&outcome, entry_, call.leftCount, call.leftSlotsNull ? nullptr : leftSlots_,
                                call.rightCount, call.rightArgsNull ? nullptr : store.get());
    }
    answer(outcome.raisedError, outcome.message);
    // Unused failures do not carry over into the next call.
    standin::failCall(HostCall::calloc, SIZE_MAX);
    standin::failCall(HostCall::createDoubleMatrix, SIZE_MAX);
    standin::failCall(HostCall::getPr, SIZE_MAX);

    lastCompleted_ = !outcome.raisedError && call.leftCount >= 0 && call.failure.kind != 1 && recorder_.lastAllocations().size() >= 2;
    if (lastCompleted_) standalone_ = static_cast<BlockRecord*>(recorder_.lastAllocations()[0].block);
}

void CaseWriter::runHookCall(const callinput::HookCall& hook) {
    const char* which = hook.input ? "inputCountHook" : "outputCountHook";
    std::string text = std::string("hook: ") + which + " of " + names_.name(standalone_, PointerKind::data) + ", count " +
                       std::to_string(hook.count) + (hook.refuseMemory ? ", memory refused" : "");
    out_ += "  " + text + "\n";
    if (standalone_ == nullptr) {
        line("not called: no stand-alone record");
        return;
    }
    const CountHook method = hook.input ? standalone_->inputCountHook : standalone_->outputCountHook;
    void* argument = hook.input ? standalone_->inputCountHookArg : standalone_->outputCountHookArg;
    if (!names_.inModule(reinterpret_cast<const void*>(method))) {
        line("not called: the hook is " + names_.name(reinterpret_cast<const void*>(method), PointerKind::method));
        return;
    }
    recorder_.begin();
    callinput::armHookCall(hook);
    leftSlotsUsed_ = false;
    int32_t result = 0;
    {
        const ModuleRunning running;
        result = method(argument, hook.count);
    }
    line("result: " + std::to_string(result) + ", argument " + names_.name(argument, PointerKind::data));
    answer(false, "");
    standin::failCall(HostCall::calloc, SIZE_MAX);
}

void CaseWriter::begin(const Case& c, int number, Scene& scene) {
    out_.clear();
    recorder_.clear();
    standalone_ = nullptr;
    standin::reset();
    hostMethodLog().clear();

    c.build(scene);
    standin::setErrorMode(standin::ErrorMode::jump);
    registerHost(scene);
    out_ += "case " + std::to_string(number) + ": " + c.name + "\n";
    for (int i = 0; i < callinput::recordCount; ++i) {
        out_ += "  record " + std::to_string(i) + ": " + describePreset(scene.world.host[i], names_) + "\n";
    }
}

void CaseWriter::addToFingerprint(const Case& c, int number, Fingerprint& fingerprint) {
    Scene scene;
    begin(c, number, scene);
    for (const Step& step : scene.steps) {
        if (step.kind == Step::entryCall) {
            out_ += "  " + callLine(step.call) + "\n";
        } else {
            out_ += std::string("  hook: ") + (step.hook.input ? "inputCountHook" : "outputCountHook") + ", count " +
                    std::to_string(step.hook.count) + (step.hook.refuseMemory ? ", memory refused" : "") + "\n";
        }
    }
    fingerprint.add(out_);
    if (scene.input) fingerprint.add(scene.input->data(), scene.input->size());
}

std::string CaseWriter::run(const Case& c, int number) {
    Scene scene;
    begin(c, number, scene);
    if (showsInputs_ && scene.input) out_ += "  " + inputLine(*scene.input) + "\n";
    for (const Step& step : scene.steps) {
        if (step.kind == Step::entryCall) runEntryCall(scene, step.call);
        else runHookCall(step.hook);
    }
    // A decoded command-line sizes call: the rest of its input calls the count hooks.
    if (scene.input && lastCompleted_) {
        callinput::Input in{scene.input->data(), scene.input->size(), scene.inputAt};
        const int hooks = callinput::decodeHookCallCount(in);
        for (int h = 0; h < hooks; ++h) runHookCall(callinput::decodeHookCall(in));
    }
    return out_;
}

// The fingerprint of the case set as built, whatever module it then runs on: a namer that
// knows no module names each address the same on every platform.
uint64_t caseSetFingerprint(const CaseSet& cases) {
    AddressNamer names(nullptr);
    CaseWriter describer(nullptr, names);
    Fingerprint fingerprint;
    for (size_t i = 0; i < cases.size; ++i) describer.addToFingerprint(cases.at(i), static_cast<int>(i + 1), fingerprint);
    standin::reset();
    return fingerprint.value;
}

}  // namespace

int transcriptCommand(const std::string& modulePath, const TranscriptOptions& options) {
    Module module;
    std::string whyNot;
    CaseSet cases;
    // The set first: one that cannot be read is said before any module is loaded.
    if (!readCaseSet(options.cases, cases, whyNot) || !openModule(modulePath, module, whyNot)) {
        std::fprintf(stderr, "qvhost: %s\n", whyNot.c_str());
        return exitLoadFailure;
    }
    output::write(transcriptHeaderLine(cases.size, caseSetFingerprint(cases), cases.name) + "\n");
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CaseWriter writer(module.loaded.entry, names, cases.showsInputs);
    for (size_t i = 0; i < cases.size; ++i) {
        const int number = static_cast<int>(i + 1);
        const Case c = cases.at(i);
        setCrashPlace("case " + std::to_string(number) + " (" + c.name + ")");
        output::write(writer.run(c, number));
        // Case by case, so that a process ended where no report can be made (the module's own
        // exit on a smashed stack) still leaves every case before it.
        output::flush();
    }
    standin::reset();
    closeModule(module);
    return exitOk;
}

}  // namespace qvhost
