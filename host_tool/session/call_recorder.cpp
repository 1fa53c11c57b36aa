#include "session/call_recorder.h"

#include <algorithm>
#include <cstring>

#include "naming/transcript_host_methods.h"

namespace qvhost {
namespace {

using standin::ArrayClass;
using standin::HostCall;

const char* const classNames[] = {"double", "single", "int8",   "uint8", "int16",   "uint16", "int32",
                                  "uint32", "int64",  "uint64", "char",  "logical", "cell"};

// `dimsFrom`: the word the dims a port-dims method got were read from, when known.
NamedCall hostMethodCall(const HostMethodCall& call, AddressNamer& names, const void* dimsFrom) {
    NamedCall named{call.slot, {names.name(call.target, PointerKind::data)}};
    std::vector<std::string>& a = named.arguments;
    switch (call.shape) {
    case HostMethodCall::record: break;
    case HostMethodCall::portValue:
        a.push_back("port " + std::to_string(call.port));
        a.push_back("value " + names.integerOrAddress(call.value));
        break;
    case HostMethodCall::portDims:
        a.push_back("port " + std::to_string(call.port));
        a.push_back("dims " + names.name(call.dims, PointerKind::data, dimsFrom));
        break;
    case HostMethodCall::portSampleTime:
        a.push_back("port " + std::to_string(call.port));
        // The times come from ModelInfo, which a host may have left holding an address.
        a.push_back("sample time " + names.numberOrAddress(call.sampleTime));
        a.push_back("offset " + names.numberOrAddress(call.offsetTime));
        break;
    }
    return named;
}

}  // namespace

std::string callText(const NamedCall& call) {
    std::string text = call.name + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) text += (i == 0 ? "" : ", ") + call.arguments[i];
    return text + ")";
}

void CallRecorder::clear() {
    watched_.clear();
    blocksTaken_ = 0;
    arrays_.clear();
    newArrays_ = 0;
    allocations_.clear();
}

void CallRecorder::watch(const std::string& name, void* start, size_t bytes, Layout layout) {
    watched_.push_back({name, static_cast<unsigned char*>(start), bytes, layout});
}

void CallRecorder::watchHostRecord(const standin::HostRecord& h, const std::string& suffix) {
    const size_t timeBytes = standin::sampleTimeElements * sizeof(double);
    const struct {
        std::string name;
        void* start;
        size_t bytes;
        Layout layout;
    } parts[] = {{"record" + suffix, h.record, sizeof(BlockRecord), Layout::blockRecord},
                 {"ModelInfo of record" + suffix, h.modelInfo, sizeof(ModelInfo), Layout::modelInfo},
                 {"port methods of record" + suffix, h.portMethods, sizeof(PortMethodTable), Layout::portMethodTable},
                 {"sample times of record" + suffix, h.sampleTimes, timeBytes, Layout::doubles},
                 {"offset times of record" + suffix, h.offsetTimes, timeBytes, Layout::doubles}};
    for (const auto& part : parts) {
        names_.addRegion(part.start, part.bytes, part.name);
        watch(part.name, part.start, part.bytes, part.layout);
    }
    names_.addRegion(h.name, std::strlen(h.name) + 1, "name of record" + suffix, true);
}

void CallRecorder::nameArray(const mxArray* array, const std::string& name) {
    arrays_[array] = name;
    names_.addRegion(array, 1, name);
    if (void* data = standin::realData(array)) names_.addRegion(data, standin::realDataBytes(array), "data of " + name);
}

void CallRecorder::nameArguments(const std::vector<const mxArray*>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != nullptr && !isNamed(arguments[i])) nameArray(arguments[i], "argument " + std::to_string(i + 1));
    }
}

void CallRecorder::nameNewArray(const mxArray* array) {
    if (arrays_.count(array) == 0) nameArray(array, "new array #" + std::to_string(++newArrays_));
}

std::string CallRecorder::handleName(const mxArray* array) {
    if (array == nullptr) return "null";
    if (auto known = arrays_.find(array); known != arrays_.end()) return known->second;
    // An array the host made during the call that no slot holds.
    if (standin::isStandinArray(array)) {
        nameNewArray(array);
        return arrays_[array];
    }
    return names_.name(array, PointerKind::data);
}

std::string CallRecorder::elementsText(const mxArray* array, const void* data, size_t count) {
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

std::string CallRecorder::arrayText(const mxArray* array) {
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

void CallRecorder::begin(const std::vector<const mxArray*>& rightArgs) {
    arguments_.clear();
    for (const mxArray* argument : rightArgs) arguments_.push_back(arrayText(argument));
    logsTaken_ = false;
    before_.clear();
    for (const Watched& w : watched_) before_.emplace_back(w.start, w.start + w.bytes);
    hostMethodLog().clear();
    standin::clearLogs();
}

void CallRecorder::takeLogs() {
    last_ = RecordedCall{};
    last_.arguments = arguments_;
    // The logs first: looking at arrays makes host calls of qvhost's own.
    log_.clear();
    for (size_t i = 0; i < standin::callCount(); ++i) log_.push_back(standin::callAt(i));
    allocations_.clear();
    for (size_t i = 0; i < standin::allocationCount(); ++i) allocations_.push_back(standin::allocationAt(i));
    // Blocks taken in this call are named first, so that pointers to them read as such.
    for (const standin::Allocation& a : allocations_) {
        TakenBlock block{"", a.count, a.size, {}};
        if (a.block != nullptr) {
            block.name = "block #" + std::to_string(++blocksTaken_);
            names_.addRegion(a.block, a.count * a.size, block.name);
        }
        last_.blocks.push_back(block);
    }
    logsTaken_ = true;
}

const RecordedCall& CallRecorder::finish() {
    if (!logsTaken_) takeLogs();
    logsTaken_ = false;
    RecordedCall& recorded = last_;
    size_t callocIndex = 0;
    for (const standin::CallEntry& e : log_) {
        NamedCall call{standin::hostCallName(e.call), {}};
        switch (e.call) {
        case HostCall::createDoubleMatrix:
            for (size_t value : e.values) call.arguments.push_back(std::to_string(value));
            break;
        case HostCall::calloc: {
            const standin::Allocation a =
                callocIndex < allocations_.size() ? allocations_[callocIndex] : standin::Allocation{};
            ++callocIndex;
            call.arguments = {std::to_string(a.count), std::to_string(a.size)};
            break;
        }
        case HostCall::errMsgTxt: call.arguments = {"message"}; break;
        default: call.arguments = {handleName(static_cast<const mxArray*>(e.argument))}; break;
        }
        recorded.hostCalls.push_back(call);
    }
    for (const HostMethodCall& call : hostMethodLog()) {
        // A port-dims method gets the dims of its record's ModelInfo (dimsArg), which may hold
        // a number the case made: told by that word, for a record that is watched.
        const void* dimsFrom = nullptr;
        for (const Watched& w : watched_) {
            if (w.layout != Layout::blockRecord || w.start != reinterpret_cast<const unsigned char*>(call.target)) continue;
            const ModelInfo* info = call.target->modelInfo;
            if (info != nullptr && info->dimsArg == call.dims) dimsFrom = &info->dimsArg;
        }
        recorded.hostMethods.push_back(hostMethodCall(call, names_, dimsFrom));
    }
    for (size_t i = 0; i < before_.size(); ++i) {
        const Watched& w = watched_[i];
        for (FieldChange& change : fieldChanges(w.layout, before_[i].data(), w.start, w.bytes, names_)) {
            recorded.writes.push_back({w.name, std::move(change)});
        }
    }

    // A record's own ModelInfo is told by the record's pointer to it, not by its size.
    std::vector<const void*> infoBlocks;
    for (const standin::Allocation& a : allocations_) {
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
    for (size_t i = 0; i < allocations_.size(); ++i) {
        const standin::Allocation& a = allocations_[i];
        if (a.block == nullptr) continue;
        TakenBlock& block = recorded.blocks[i];
        block.contents = fieldValues(layoutOf(a), static_cast<const unsigned char*>(a.block), a.count * a.size, names_);
        watch(block.name, a.block, a.count * a.size, layoutOf(a));
    }
    return recorded;
}

}  // namespace qvhost
