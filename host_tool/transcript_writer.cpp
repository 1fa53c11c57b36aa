// Runs the case set on a module file and writes the transcript: per case the call as the host
// made it and everything the module's answer consists of.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "commands.h"
#include "host_session.h"
#include "transcript_case.h"
#include "transcript_header.h"
#include "transcript_names.h"
#include "transcript_records.h"

namespace qvhost {
namespace {

using standin::ArrayClass;
using standin::HostCall;

const char* const classNames[] = {"double", "single", "int8",   "uint8", "int16",   "uint16", "int32",
                                  "uint32", "int64",  "uint64", "char",  "logical", "cell"};

// A region of host memory whose bytes a case watches across each call.
struct Watched {
    std::string name;
    unsigned char* start;
    size_t bytes;
    Layout layout;
};

class CaseWriter {
public:
    CaseWriter(MexEntryPoint entry, AddressNamer& names) : entry_(entry), names_(names) {}

    std::string run(const Case& c, int number);
    // The case as built, without calling the module: its name, what the host records held and
    // each call as the host makes it. A decoded case adds its input, which decides its hook calls.
    void addToFingerprint(const Case& c, int number, Fingerprint& fingerprint);

private:
    void begin(const Case& c, int number, Scene& scene);
    void registerHost(Scene& scene);
    std::string callLine(const EntryCall& call);
    std::string arrayText(const mxArray* array);
    std::string elementsText(const mxArray* array, const void* data, size_t count);
    std::string handleName(const mxArray* array);
    void nameNewArray(const mxArray* array);
    std::vector<std::vector<unsigned char>> snapshot() const;
    void answer(const std::vector<std::vector<unsigned char>>& before, bool raised, const char* message,
                size_t blocksBefore);
    void runEntryCall(Scene& scene, const EntryCall& call);
    void runHookCall(const callinput::HookCall& hook);
    void line(const std::string& text) { out_ += "    " + text + "\n"; }

    MexEntryPoint entry_;
    AddressNamer& names_;
    std::string out_;
    std::vector<Watched> watched_;
    std::vector<const void*> blocks_;            // taken from mxCalloc in this case, in order
    std::map<const mxArray*, std::string> arrays_;
    int newArrays_ = 0;
    BlockRecord* standalone_ = nullptr;          // the last stand-alone record
    mxArray* leftSlots_[4] = {};
    mxArray* slotsBefore_[4] = {};
    bool leftSlotsUsed_ = false;
    bool lastCompleted_ = false;
    std::vector<standin::Allocation> allocationsOfLastCall_;
};

void CaseWriter::registerHost(Scene& scene) {
    names_.clearRegions();
    for (const auto& [method, name] : hostMethodNames()) names_.addMethod(method, name);
    names_.addRegion(callinput::pendingHostText, std::strlen(callinput::pendingHostText) + 1, "host text", true);
    // Copies of a record in pages a carrier may point at that hold none for the module.
    const std::vector<uint32_t>& elsewhere = scene.world.noRecordAddresses;
    if (elsewhere.size() == callinput::noRecordPageAddresses + 3) {
        static const char* const pages[3] = {"record copy in a page without access", "record copy in a read-only page",
                                             "record copy running into a page without access"};
        for (size_t p = 0; p < 3; ++p) {
            names_.addRegion(reinterpret_cast<const void*>(static_cast<uintptr_t>(elsewhere[callinput::noRecordPageAddresses + p])),
                             sizeof(BlockRecord), pages[p]);
        }
    }
    for (int i = 0; i < callinput::recordCount; ++i) {
        const standin::HostRecord& h = scene.world.host[i];
        const std::string n = std::to_string(i);
        names_.addRegion(h.record, sizeof(BlockRecord), "record " + n);
        names_.addRegion(h.modelInfo, sizeof(ModelInfo), "ModelInfo of record " + n);
        names_.addRegion(h.portMethods, sizeof(PortMethodTable), "port methods of record " + n);
        names_.addRegion(h.sampleTimes, standin::sampleTimeElements * sizeof(double), "sample times of record " + n);
        names_.addRegion(h.offsetTimes, standin::sampleTimeElements * sizeof(double), "offset times of record " + n);
        names_.addRegion(h.name, std::strlen(h.name) + 1, "name of record " + n, true);
        if (!scene.world.names[i].empty() || h.record->blockName == scene.world.names[i].c_str()) {
            names_.addRegion(scene.world.names[i].c_str(), scene.world.names[i].size() + 1, "text of record " + n, true);
        }
        watched_.push_back({"record " + n, reinterpret_cast<unsigned char*>(h.record), sizeof(BlockRecord), Layout::blockRecord});
        watched_.push_back({"ModelInfo of record " + n, reinterpret_cast<unsigned char*>(h.modelInfo), sizeof(ModelInfo),
                            Layout::modelInfo});
        watched_.push_back({"port methods of record " + n, reinterpret_cast<unsigned char*>(h.portMethods),
                            sizeof(PortMethodTable), Layout::portMethodTable});
        watched_.push_back({"sample times of record " + n, reinterpret_cast<unsigned char*>(h.sampleTimes),
                            standin::sampleTimeElements * sizeof(double), Layout::doubles});
        watched_.push_back({"offset times of record " + n, reinterpret_cast<unsigned char*>(h.offsetTimes),
                            standin::sampleTimeElements * sizeof(double), Layout::doubles});
    }
}

std::string CaseWriter::handleName(const mxArray* array) {
    if (array == nullptr) return "null";
    if (auto known = arrays_.find(array); known != arrays_.end()) return known->second;
    // An array the host made during the case that no slot holds.
    if (standin::isStandinArray(array)) {
        nameNewArray(array);
        return arrays_[array];
    }
    return names_.name(array, PointerKind::data);
}

void CaseWriter::nameNewArray(const mxArray* array) {
    if (arrays_.count(array) != 0) return;
    const std::string name = "new array #" + std::to_string(++newArrays_);
    arrays_[array] = name;
    names_.addRegion(array, 1, name);
    if (void* data = standin::realData(array)) names_.addRegion(data, standin::realDataBytes(array), "data of " + name);
}

std::string CaseWriter::elementsText(const mxArray* array, const void* data, size_t count) {
    std::string text;
    const auto cls = standin::arrayClass(array);
    for (size_t i = 0; i < count; ++i) {
        std::string element;
        switch (cls) {
        case ArrayClass::doubleClass: element = names_.numberOrAddress(static_cast<const double*>(data)[i]); break;
        case ArrayClass::singleClass: element = floatText(static_cast<const float*>(data)[i]); break;
        case ArrayClass::int8Class: element = std::to_string(static_cast<const int8_t*>(data)[i]); break;
        case ArrayClass::uint8Class:
        case ArrayClass::logicalClass: element = std::to_string(static_cast<const uint8_t*>(data)[i]); break;
        case ArrayClass::int16Class: element = std::to_string(static_cast<const int16_t*>(data)[i]); break;
        case ArrayClass::uint16Class:
        case ArrayClass::charClass: element = std::to_string(static_cast<const uint16_t*>(data)[i]); break;
        case ArrayClass::int32Class: element = names_.integerOrAddress(static_cast<const int32_t*>(data)[i]); break;
        case ArrayClass::uint32Class: element = names_.integerOrAddress(static_cast<const uint32_t*>(data)[i]); break;
        case ArrayClass::int64Class: element = names_.integerOrAddress(static_cast<const int64_t*>(data)[i]); break;
        case ArrayClass::uint64Class: {
            // An address with its top bit set, as its signed reading would have it, is named too.
            const uint64_t v = static_cast<const uint64_t*>(data)[i];
            element = names_.integerOrAddress(static_cast<int64_t>(v));
            if (element.compare(0, 5, "addr(") != 0) element = std::to_string(v);
            break;
        }
        case ArrayClass::cellClass: {
            uint32_t word;
            std::memcpy(&word, static_cast<const unsigned char*>(data) + 4 * i, sizeof word);
            element = hexWord(word);
            break;
        }
        }
        text += (i == 0 ? "" : " ") + element;
    }
    return text;
}

std::string CaseWriter::arrayText(const mxArray* array) {
    if (array == nullptr) return "no array";
    if (!standin::isStandinArray(array)) return names_.name(array, PointerKind::data);
    const int cls = static_cast<int>(standin::arrayClass(array));
    const size_t rows = mxGetM(array), columns = mxGetN(array);
    std::string text = std::string(cls >= 0 && cls < 13 ? classNames[cls] : "?") + " " + std::to_string(rows) + "x" +
                       std::to_string(columns);
    const void* real = standin::realData(array);
    const void* imag = standin::imagData(array);
    if (imag != nullptr) text += " complex";
    if (real == nullptr) return text + (rows != 0 && columns != 0 ? " without data" : "");
    size_t count = rows * columns;
    if (standin::isSparse(array)) {
        // The data of a sparse array are its nonzero elements (room for one when there are none).
        text += " sparse, data";
        count = standin::realDataBytes(array) / (standin::arrayClass(array) == ArrayClass::doubleClass ? 8 : 1);
    }
    text += " [" + elementsText(array, real, count) + "]";
    if (imag != nullptr) text += " imag [" + elementsText(array, imag, count) + "]";
    return text;
}

std::vector<std::vector<unsigned char>> CaseWriter::snapshot() const {
    std::vector<std::vector<unsigned char>> bytes;
    for (const Watched& w : watched_) bytes.emplace_back(w.start, w.start + w.bytes);
    return bytes;
}

std::string hostMethodText(const HostMethodCall& call, AddressNamer& names) {
    std::string text = std::string(call.slot) + "(" + names.name(call.target, PointerKind::data);
    switch (call.shape) {
    case HostMethodCall::record: break;
    case HostMethodCall::portValue:
        text += ", port " + std::to_string(call.port) + ", value " + std::to_string(call.value);
        break;
    case HostMethodCall::portDims:
        text += ", port " + std::to_string(call.port) + ", dims " + names.name(call.dims, PointerKind::data);
        break;
    case HostMethodCall::portSampleTime:
        text += ", port " + std::to_string(call.port) + ", sample time " + doubleText(call.sampleTime) + ", offset " +
                doubleText(call.offsetTime);
        break;
    }
    return text + ")";
}

void CaseWriter::answer(const std::vector<std::vector<unsigned char>>& before, bool raised, const char* message,
                        size_t blocksBefore) {
    // The logs first: looking at arrays below makes host calls of qvhost's own.
    std::vector<standin::CallEntry> log;
    for (size_t i = 0; i < standin::callCount(); ++i) log.push_back(standin::callAt(i));
    std::vector<standin::Allocation> allocations;
    for (size_t i = 0; i < standin::allocationCount(); ++i) allocations.push_back(standin::allocationAt(i));
    // Blocks taken in this call are named first, so that pointers to them read as such.
    std::string taken;
    for (const standin::Allocation& a : allocations) {
        std::string what = std::to_string(a.count) + "x" + std::to_string(a.size);
        if (a.block != nullptr) {
            blocks_.push_back(a.block);
            const std::string name = "block #" + std::to_string(blocks_.size());
            names_.addRegion(a.block, a.count * a.size, name);
            what = name + " " + what;
        } else {
            what = "refused " + what;
        }
        taken += (taken.empty() ? "" : ", ") + what;
    }
    // Left-hand slots: what changed, and new arrays named.
    std::vector<std::string> slotLines;
    if (leftSlotsUsed_) {
        for (int slot = 0; slot < 4; ++slot) {
            if (leftSlots_[slot] == slotsBefore_[slot]) continue;
            const mxArray* now = leftSlots_[slot];
            if (standin::isStandinArray(now)) nameNewArray(now);
            slotLines.push_back("left slot " + std::to_string(slot + 1) + ": " + handleName(now) + " = " + arrayText(now));
        }
    }

    std::string calls;
    size_t callocIndex = 0;
    for (const standin::CallEntry& e : log) {
        std::string text = standin::hostCallName(e.call);
        switch (e.call) {
        case HostCall::createDoubleMatrix:
            text += "(" + std::to_string(e.values[0]) + ", " + std::to_string(e.values[1]) + ", " +
                    std::to_string(e.values[2]) + ")";
            break;
        case HostCall::calloc: {
            const standin::Allocation a = callocIndex < allocations.size() ? allocations[callocIndex] : standin::Allocation{};
            ++callocIndex;
            text += "(" + std::to_string(a.count) + ", " + std::to_string(a.size) + ")";
            break;
        }
        case HostCall::errMsgTxt: text += "(message)"; break;
        default: text += "(" + handleName(static_cast<const mxArray*>(e.argument)) + ")"; break;
        }
        calls += (calls.empty() ? "" : ", ") + text;
    }
    line("host calls: " + (calls.empty() ? std::string("none") : calls));
    if (!hostMethodLog().empty()) {
        std::string methods;
        for (const HostMethodCall& call : hostMethodLog()) methods += (methods.empty() ? "" : ", ") + hostMethodText(call, names_);
        line("host methods: " + methods);
    }
    std::vector<std::string> changes;
    for (size_t i = 0; i < before.size(); ++i) {
        const Watched& w = watched_[i];
        describeChanges(w.name, w.layout, before[i].data(), w.start, w.bytes, names_, changes);
    }
    for (const std::string& change : changes) line("changed " + change);
    if (!taken.empty()) line("blocks: " + taken);
    // A record's own ModelInfo is told by the record's pointer to it, not by its size.
    std::vector<const void*> infoBlocks;
    for (const standin::Allocation& a : allocations) {
        if (a.block != nullptr && a.count * a.size == sizeof(BlockRecord)) {
            infoBlocks.push_back(static_cast<const BlockRecord*>(a.block)->modelInfo);
        }
    }
    auto layoutOf = [&infoBlocks](const standin::Allocation& a) {
        const size_t bytes = a.count * a.size;
        if (bytes == sizeof(BlockRecord)) return Layout::blockRecord;
        const bool isInfo = bytes == sizeof(ModelInfo) &&
                            std::find(infoBlocks.begin(), infoBlocks.end(), a.block) != infoBlocks.end();
        return isInfo ? Layout::modelInfo : Layout::words;
    };
    size_t b = blocksBefore;
    for (const standin::Allocation& a : allocations) {
        if (a.block == nullptr) continue;
        const size_t bytes = a.count * a.size;
        std::vector<std::string> parts;
        describeContents(layoutOf(a), static_cast<const unsigned char*>(a.block), bytes, names_, parts);
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
        line("block #" + std::to_string(b + 1) + ": " + (text.empty() ? "all zero" : text));
        watched_.push_back({"block #" + std::to_string(b + 1), static_cast<unsigned char*>(a.block), bytes, layoutOf(a)});
        ++b;
    }
    for (const std::string& slotLine : slotLines) line(slotLine);
    line(raised ? "outcome: error routine " + quotedText(message) : "outcome: returned");
    allocationsOfLastCall_ = allocations;
}

std::string CaseWriter::callLine(const EntryCall& call) {
    for (size_t i = 0; i < call.right.size(); ++i) {
        if (call.right[i] != nullptr && arrays_.count(call.right[i]) == 0) {
            const std::string name = "argument " + std::to_string(i + 1);
            arrays_[call.right[i]] = name;
            names_.addRegion(call.right[i], 1, name);
            if (void* data = standin::realData(call.right[i])) {
                names_.addRegion(data, standin::realDataBytes(call.right[i]), "data of " + name);
            }
        }
    }
    std::string text = "call: left " + std::to_string(call.leftCount);
    if (call.leftSlotsNull) text += ", no left slots";
    else if (call.slot2 != slotUnset) text += ", left slot 2 " + (call.slot2 == slotNull ? "null" : "record " + std::to_string(call.slot2));
    text += ", right " + std::to_string(call.rightCount);
    if (call.rightArgsNull) {
        text += ": no argument array";
    } else {
        for (size_t i = 0; i < call.right.size(); ++i) {
            text += (i == 0 ? ": " : "; ") + std::string("[") + std::to_string(i + 1) + "] " + arrayText(call.right[i]);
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

    const auto before = snapshot();
    const size_t blocksBefore = blocks_.size();
    hostMethodLog().clear();
    standin::clearLogs();
    standin::setAllocationLimit(call.allocationLimit);
    static const HostCall failing[] = {HostCall::calloc, HostCall::calloc, HostCall::createDoubleMatrix, HostCall::getPr};
    if (call.failure.kind != 0) standin::failCall(failing[call.failure.kind], call.failure.countdown);
    const standin::CallOutcome outcome =
        standin::callModule(entry_, call.leftCount, call.leftSlotsNull ? nullptr : leftSlots_, call.rightCount,
                            call.rightArgsNull ? nullptr : store.get());
    answer(before, outcome.raisedError, outcome.message, blocksBefore);
    // Unused failures do not carry over into the next call.
    standin::failCall(HostCall::calloc, SIZE_MAX);
    standin::failCall(HostCall::createDoubleMatrix, SIZE_MAX);
    standin::failCall(HostCall::getPr, SIZE_MAX);

    lastCompleted_ = !outcome.raisedError && call.leftCount >= 0 && call.failure.kind != 1 && allocationsOfLastCall_.size() >= 2;
    if (lastCompleted_) standalone_ = static_cast<BlockRecord*>(allocationsOfLastCall_[0].block);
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
    const auto before = snapshot();
    const size_t blocksBefore = blocks_.size();
    hostMethodLog().clear();
    standin::clearLogs();
    callinput::armHookCall(hook);
    leftSlotsUsed_ = false;
    const int32_t result = method(argument, hook.count);
    line("result: " + std::to_string(result) + ", argument " + names_.name(argument, PointerKind::data));
    answer(before, false, "", blocksBefore);
    standin::failCall(HostCall::calloc, SIZE_MAX);
}

void CaseWriter::begin(const Case& c, int number, Scene& scene) {
    out_.clear();
    watched_.clear();
    blocks_.clear();
    arrays_.clear();
    newArrays_ = 0;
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
    // The hook calls decoded from the input are not among the steps, so the raw bytes stand in for
    // them.
    if (scene.input) fingerprint.add(scene.input->data(), scene.input->size());
}

std::string CaseWriter::run(const Case& c, int number) {
    Scene scene;
    begin(c, number, scene);
    for (const Step& step : scene.steps) {
        if (step.kind == Step::entryCall) runEntryCall(scene, step.call);
        else runHookCall(step.hook);
    }
    // A decoded command-line sizes call: the rest of its input calls the count hooks.
    if (scene.input && lastCompleted_) {
        // Reading goes on at inputAt, behind what the scene already used. The count is decoded
        // before the hook calls, from the same input.
        callinput::Input in{scene.input->data(), scene.input->size(), scene.inputAt};
        const int hooks = callinput::decodeHookCallCount(in);
        for (int h = 0; h < hooks; ++h) runHookCall(callinput::decodeHookCall(in));
    }
    return out_;
}

// The fingerprint of the case set as built, whatever module it then runs on: a namer that
// knows no module names each address the same on every platform.
uint64_t caseSetFingerprint(const std::vector<Case>& cases) {
    AddressNamer names(nullptr);
    CaseWriter describer(nullptr, names);
    Fingerprint fingerprint;
    int number = 0;
    // Numbers start at 1 as in the transcript and are part of the text, so reordering the cases
    // changes the fingerprint too.
    for (const Case& c : cases) describer.addToFingerprint(c, ++number, fingerprint);
    standin::reset();
    return fingerprint.value;
}

}  // namespace

int transcriptCommand(const std::string& modulePath) {
    Module module;
    std::string whyNot;
    if (!openModule(modulePath, module, whyNot)) {
        std::fprintf(stderr, "qvhost: %s\n", whyNot.c_str());
        return exitLoadFailure;
    }
    const std::vector<Case> cases = transcriptCaseSet();
    std::printf("%s\n", transcriptHeaderLine(cases.size(), caseSetFingerprint(cases)).c_str());
    AddressNamer names(reinterpret_cast<const void*>(module.loaded.entry));
    CaseWriter writer(module.loaded.entry, names);
    int number = 0;
    for (const Case& c : cases) {
        const std::string block = writer.run(c, ++number);
        std::fwrite(block.data(), 1, block.size(), stdout);
        std::fflush(stdout);
    }
    standin::reset();
    closeModule(module);
    return exitOk;
}

}  // namespace qvhost
