#include "call_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "module/sfunction_name.h"

namespace callinput {

using standin::ArrayClass;

const char pendingHostText[] = "a message the host has not collected yet";

double Input::f64() {
    const uint64_t bits = static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

mxArray* unsetLeftSlot(int index) { return reinterpret_cast<mxArray*>(static_cast<uintptr_t>(0x5107u + 0x100u * index)); }

double addressAsDouble(const BlockRecord* record) {
    return static_cast<double>(static_cast<int32_t>(reinterpret_cast<uintptr_t>(record)));
}

// The address a carrier's element 0 gives the module: truncated toward zero, INT32_MIN when
// it does not fit, read as 32 unsigned bits.
uint32_t carriedAddress(double value) {
    const double t = std::trunc(value);
    const int32_t signedAddress = t > -2147483649.0 && t < 2147483648.0 ? static_cast<int32_t>(t) : INT32_MIN;
    return static_cast<uint32_t>(signedAddress);
}

bool isDenseDoubleWithTwoRows(const mxArray* a) {
    return a != nullptr && standin::arrayClass(a) == ArrayClass::doubleClass && !standin::isSparse(a) &&
           mxGetM(a) == 2 && mxGetN(a) != 0 && standin::realData(a) != nullptr;
}

namespace {

const char moduleName[] = QV_SFUNCTION_NAME;

// One array element, biased toward the values that matter to the module.
double pickValue(Input& in, const World& w) {
    const uint8_t kind = in.u8();
    switch (kind % 24) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return std::nan("");
    case 3: return INFINITY;
    case 4: return -INFINITY;
    case 5: return static_cast<double>(recordVersion);
    case 6: return addressAsDouble(w.host[0].record);
    case 7: return addressAsDouble(w.host[1].record);
    case 8: return 101.0 + in.u8() % 33;
    case 9: return in.f64();
    case 10: return 1e300;
    case 11: return static_cast<int8_t>(in.u8());
    case 12: return 2147483648.0;
    case 13: return -2147483649.0;
    case 14: return -2147483648.0;
    case 15: return 2147483647.0;
    case 16: return 5200229.5;
    case 17: return 0.5;
    case 18: return std::nextafter(101.0, 0.0);
    case 19: return 4294967296.0 + 101.0;
    case 20: return -101.0;
    case 21: return 1e-310;  // subnormal
    default: return static_cast<double>(in.u16() % 300);
    }
}

size_t pickExtent(Input& in) {
    const uint8_t e = in.u8();
    if (e < 200) return e % 5;         // the shapes that matter: 0, 1, 2 ...
    if (e < 250) return e % 17;
    switch (e) {
    case 250: return SIZE_MAX;
    case 251: return 0x80000000u;
    case 252: return 0x55555556u;       // 3 * this wraps to 2 in 32 bits
    default: return in.u32();
    }
}

const mxArray* makeArgument(Input& in, const World& w) {
    // Low three bits: 0 no array, 1 an array without data, 2 complex, 4 sparse, else real. The
    // class is double for half the values of the high bits (a sparse array is double or logical).
    const uint8_t kind = in.u8();
    const int form = kind & 0x7;
    if (form == 0) return nullptr;
    const int high = kind >> 3;
    const auto cls = high < 16 ? ArrayClass::doubleClass : static_cast<ArrayClass>(high % 13);
    const bool complex = form == 2;
    size_t rows = pickExtent(in), columns = pickExtent(in);
    if (form == 1 || rows > 16 || columns > 16) {
        // No data at all: what a malformed array or a huge shape offers.
        return standin::makeArrayWithoutData(rows, columns);
    }
    if (form == 4) {
        double values[16 * 16];
        for (size_t i = 0; i < rows * columns; ++i) values[i] = (in.u8() & 1) ? 0.0 : pickValue(in, w);
        const bool logical = cls != ArrayClass::doubleClass && (high & 1);
        return standin::makeSparse(logical ? ArrayClass::logicalClass : ArrayClass::doubleClass, rows, columns,
                                   values, (high & 2) != 0);
    }
    mxArray* array = standin::makeArray(cls, rows, columns, complex);
    if (cls == ArrayClass::doubleClass) {
        auto* data = static_cast<double*>(standin::realData(array));
        for (size_t i = 0; i < rows * columns; ++i) data[i] = pickValue(in, w);
        if (complex) {
            auto* imag = static_cast<double*>(standin::imagData(array));
            for (size_t i = 0; i < rows * columns; ++i) imag[i] = (in.u8() & 1) ? 0.0 : 1.0;
        }
    } else {
        auto* bytes = static_cast<unsigned char*>(standin::realData(array));
        for (size_t i = 0; i < standin::realDataBytes(array); ++i) bytes[i] = in.u8();
    }
    return array;
}

// A host guarantee: a carrier tagged with the record version carries a record's address, or one
// of the addresses that hold none.
void keepCarrierHonest(const mxArray* carrier, const World& w) {
    if (!isDenseDoubleWithTwoRows(carrier)) return;
    auto* data = static_cast<double*>(standin::realData(carrier));
    if (!(data[1] == static_cast<double>(recordVersion))) return;
    const uint32_t address = carriedAddress(data[0]);
    for (int i = 0; i < recordCount; ++i)
        if (address == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.host[i].record))) return;
    for (uint32_t allowed : w.noRecordAddresses)
        if (address == allowed) return;
    const size_t choices = w.noRecordAddresses.size() + recordCount;
    const size_t pick = address % choices;
    const uint32_t replacement = pick < recordCount ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.host[pick].record))
                                                    : w.noRecordAddresses[pick - recordCount];
    data[0] = static_cast<double>(static_cast<int32_t>(replacement));
}

// A host guarantee: a method call's flag is a dense double with an element, or has no data.
void keepMethodFlagHonest(Input& in, World& w) {
    if (w.leftCount >= 0 || w.rightEntries < 4 || w.rightArgs[3] == nullptr) return;
    const mxArray* flag = w.rightArgs[3];
    if (standin::realData(flag) == nullptr) return;
    const bool dense = standin::arrayClass(flag) == ArrayClass::doubleClass && !standin::isSparse(flag);
    if (dense && mxGetM(flag) != 0 && mxGetN(flag) != 0) return;
    w.rightArgs[3] = standin::makeScalar(pickValue(in, w));
}

std::string pickName(Input& in) {
    const uint8_t kind = in.u8();
    switch (kind % 8) {
    case 0: case 1: return moduleName;
    case 2: return "QUORVANE_SFUN_AUTODOC";
    case 3: return std::string(moduleName) + "x";
    case 4: return std::string(moduleName).substr(0, 20);
    case 5: return std::string(85 + in.u8() % 4, 'n');  // around the longest name that fits
    case 6: {
        std::string name(in.u16() % 400, 'a');
        for (char& c : name) c = static_cast<char>(in.u8() | 1);  // no NUL inside
        return name;
    }
    default: return "";
    }
}

// The fields a record's set-up wrote, which hold the host's values whatever an edit made of them.
struct HostSetFields {
    std::vector<const void*> words;
    template <typename Field, typename Value>
    void set(Field& field, Value value) {
        field = value;
        for (size_t at = 0; at < sizeof field; at += 4) words.push_back(reinterpret_cast<const unsigned char*>(&field) + at);
    }
};

// Methods the host put into the slots: one bit per slot, the kind of the shared slots following
// portFlags bit 0 as the host keeps them.
void installHostMethods(const standin::HostRecord& h, uint16_t mask, const HostMethods& m, HostSetFields& fields) {
    BlockRecord& r = *h.record;
    auto bit = [mask](int i) { return (mask >> i) & 1u; };
    fields.set(r.workWidthsMethod, bit(0) ? m.workWidths : nullptr);
    fields.set(r.checkParamsMethod, bit(1) ? m.checkParams : nullptr);
    fields.set(r.inputDataTypeMethod, bit(2) ? m.inputDataType : nullptr);
    fields.set(r.outputDataTypeMethod, bit(3) ? m.outputDataType : nullptr);
    fields.set(r.inputComplexMethod, bit(4) ? m.inputComplex : nullptr);
    fields.set(r.outputComplexMethod, bit(5) ? m.outputComplex : nullptr);
    fields.set(r.inputSampleTimeMethod, bit(6) ? m.inputSampleTime : nullptr);
    fields.set(r.outputSampleTimeMethod, bit(7) ? m.outputSampleTime : nullptr);
    const bool dims = (r.sizes[sizesWordPortFlags] & portFlagDimensionInfoSlots) != 0;
    if (dims) {
        fields.set(r.inputWidthMethod.dimsMethod, bit(8) ? m.inputDims : nullptr);
        fields.set(r.outputWidthMethod.dimsMethod, bit(9) ? m.outputDims : nullptr);
    } else {
        fields.set(r.inputWidthMethod.widthMethod, bit(8) ? m.inputWidth : nullptr);
        fields.set(r.outputWidthMethod.widthMethod, bit(9) ? m.outputWidth : nullptr);
    }
    PortMethodTable& t = *h.portMethods;
    fields.set(t.inputFrameDataMethod, bit(10) ? m.inputFrameData : nullptr);
    fields.set(t.defaultDimsMethod, bit(11) ? m.defaultDims : nullptr);
    fields.set(t.defaultDataTypesMethod, bit(12) ? m.defaultDataTypes : nullptr);
    fields.set(t.defaultComplexMethod, bit(13) ? m.defaultComplex : nullptr);
}

// Arbitrary bytes over the record and its side records, then the pointers a host keeps valid.
void buildRecord(Input& in, World& w, int i, const HostMethods& methods) {
    standin::HostRecord& h = w.host[i];
    auto* recordBytes = reinterpret_cast<unsigned char*>(h.record);
    auto* infoBytes = reinterpret_cast<unsigned char*>(h.modelInfo);
    const int edits = in.u8() % 24;
    std::vector<const void*> editedWords;
    for (int e = 0; e < edits; ++e) {
        const uint16_t where = in.u16();
        const uint8_t value = in.u8();
        const size_t span = sizeof(BlockRecord) + sizeof(ModelInfo);
        const size_t at = where % span;
        unsigned char* byte = at < sizeof(BlockRecord) ? recordBytes + at : infoBytes + (at - sizeof(BlockRecord));
        *byte = value;
        // Both records are made of whole 4-byte words from an aligned start.
        const void* word = byte - (at % 4);
        if (std::find(editedWords.begin(), editedWords.end(), word) == editedWords.end()) editedWords.push_back(word);
    }
    HostSetFields hostSet;
    // Whole sizes words, so all-ones and sign bits come up often.
    const int words = in.u8() % 8;
    for (int e = 0; e < words; ++e) {
        const uint8_t word = in.u8() % sizesWordCount;
        const uint8_t form = in.u8();
        h.record->sizes[word] = form == 0 ? 0xFFFFFFFFu : form == 1 ? 0x80000000u : form == 2 ? 0xFFFFFFFEu : in.u32();
    }
    if (in.u8() & 1) hostSet.set(h.modelInfo->sampleTimeArg, pickValue(in, w));
    w.names[i] = pickName(in);
    const uint8_t pointers = in.u8();
    BlockRecord& r = *h.record;
    hostSet.set(r.blockName, (pointers & 0x7) == 7 ? nullptr : w.names[i].c_str());
    switch (((pointers >> 3) & 0x3) % 3) {
    case 0: hostSet.set(r.root, h.record); break;
    case 1: hostSet.set(r.root, w.host[1 - i].record); break;
    default: hostSet.set(r.root, static_cast<BlockRecord*>(nullptr)); break;
    }
    hostSet.set(r.modelInfo, (pointers & 0x20) ? nullptr : h.modelInfo);
    hostSet.set(r.portMethods, (pointers & 0x40) ? nullptr : h.portMethods);
    // Mostly a message the host has not yet collected, so a call that clears it shows.
    hostSet.set(r.errorText, (pointers & 0x80) ? nullptr : pendingHostText);
    hostSet.set(r.sampleTimes, h.sampleTimes);
    hostSet.set(r.offsetTimes, h.offsetTimes);
    installHostMethods(h, in.u16(), methods, hostSet);
    // The words the set-up wrote since are the host's again.
    for (const void* word : editedWords) {
        if (std::find(hostSet.words.begin(), hostSet.words.end(), word) == hostSet.words.end()) w.editedWords.push_back(word);
    }
}

}  // namespace

// Addresses that cannot hold a record: each gives a command-line sizes call. Pages of a copy of
// a well-formed record: one without access, one read-only, one whose record runs into a page
// without access.
void layOutNoRecordAddresses(World& w) {
    using standin::PageAccess;
    unsigned char* pages = standin::makePages(4);
    auto copyRecordTo = [&w](unsigned char* at) {
        std::memcpy(at, w.host[0].record, sizeof(BlockRecord));
        reinterpret_cast<BlockRecord*>(at)->blockName = moduleName;
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
    };
    const uint32_t noAccess = copyRecordTo(pages);
    const uint32_t readOnly = copyRecordTo(pages + standin::pageBytes);
    const uint32_t intoNoAccess = copyRecordTo(pages + 3 * standin::pageBytes - sizeof(BlockRecord) + 8);
    standin::setPageAccess(pages, PageAccess::none);
    standin::setPageAccess(pages + standin::pageBytes, PageAccess::readOnly);
    standin::setPageAccess(pages + 3 * standin::pageBytes, PageAccess::none);
    const uint32_t record0 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.host[0].record));
    w.noRecordAddresses = {0, 1, 2, 4096, 65532, 0xFFFFFFFCu, record0 + 2, noAccess, readOnly, intoNoAccess};
}

Failure decodeCall(Input& in, World& w, const HostMethods& methods) {
    for (int i = 0; i < recordCount; ++i) w.host[i] = standin::makeHostRecord();
    w.editedWords.clear();
    layOutNoRecordAddresses(w);

    const uint8_t head = in.u8();
    switch (head & 0x3) {
    case 0: w.leftCount = -1; break;
    case 1: w.leftCount = 0; break;
    case 2: w.leftCount = 1; break;
    default: w.leftCount = static_cast<int32_t>(in.u32()); break;
    }
    w.leftSlotsNull = (head & 0x4) != 0 && (in.u8() & 0x3) == 0;
    Failure failure{(head >> 3) & 0x3, 0};
    if (failure.kind != 0) failure.countdown = in.u8() % 4;
    w.allocationLimit = size_t{64} << 20;
    if (head & 0x20) w.allocationLimit = in.u32() % 4096;
    if (head & 0x40) standin::setErrorMode(standin::ErrorMode::exception);
    w.rightArgsNull = (head & 0x80) != 0 && (in.u8() & 0x7) == 0;

    const uint8_t countKind = in.u8();
    w.rightCount = countKind < 0xF0 ? countKind % 12 - 2 : static_cast<int32_t>(in.u32());

    for (int i = 0; i < recordCount; ++i) buildRecord(in, w, i, methods);
    w.rightEntries = w.rightCount <= 0 ? 0 : w.rightCount > backedRightArgs ? backedRightArgs : static_cast<size_t>(w.rightCount);
    w.rightStore.reset(new const mxArray*[w.rightEntries]());
    w.rightArgs = w.rightStore.get();
    for (size_t i = 0; i < describedRightArgs && i < w.rightEntries; ++i) w.rightArgs[i] = makeArgument(in, w);
    if (w.rightEntries >= 2) keepCarrierHonest(w.rightArgs[1], w);
    keepMethodFlagHonest(in, w);

    // The host provides as many right-hand entries as it counts. For a count beyond what is
    // backed here, the handle array of a stand-alone record is made too large to allocate, so
    // the module never gets as far as reading the entries.
    if (w.rightCount > backedRightArgs) {
        const uint64_t needed = (static_cast<uint64_t>(w.rightCount) - 4) * 4;
        if (needed <= w.allocationLimit) w.allocationLimit = static_cast<size_t>(needed - 1);
    }
    w.injected = failure.kind != 0;  // a lowered allocation limit is part of the model
    standin::setAllocationLimit(w.allocationLimit);

    for (int slot = 0; slot < 4; ++slot) w.leftSlots[slot] = unsetLeftSlot(slot);
    if (w.leftCount < 0) {
        // Slot 2 holds the record's address, or nothing.
        switch (in.u8() % 4) {
        case 0: case 1: w.leftSlots[1] = reinterpret_cast<mxArray*>(w.host[0].record); break;
        case 2: w.leftSlots[1] = reinterpret_cast<mxArray*>(w.host[1].record); break;
        default: w.leftSlots[1] = nullptr; break;
        }
    }
    return failure;
}

int decodeHookCallCount(Input& in) { return in.u8() % 4; }

HookCall decodeHookCall(Input& in) {
    const uint8_t how = in.u8();
    HookCall call{};
    call.input = (how & 1) != 0;
    switch ((how >> 1) % 4) {
    case 0: call.count = static_cast<int8_t>(in.u8()); break;
    case 1: call.count = static_cast<int32_t>(in.u32()); break;
    case 2: call.count = -1; break;
    default: call.count = in.u8() % 4; break;
    }
    // Armed only where the hook will ask for memory, so the failure is used up by it.
    call.refuseMemory = (how & 0x10) != 0 && call.count > 0;
    return call;
}

void armHookCall(const HookCall& call) {
    standin::setAllocationLimit(size_t{1} << 20);
    if (call.refuseMemory) standin::failCall(standin::HostCall::calloc);
}

}  // namespace callinput
