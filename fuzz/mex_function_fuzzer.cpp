// libFuzzer target: drives the built module file's _mexFunction, loaded with dlopen as a host
// loads it, with the host stand-in supplying the eleven host calls. Each input describes one
// call: left- and right-hand counts, right-hand arrays of any shape, class and content (or none),
// two host records with arbitrary bytes, the methods the host has put in them, and a host library
// failure to inject. Only what a real host guarantees is kept valid: root, modelInfo and
// portMethods point at records or are null, the method slots hold methods of their shape or
// null, sampleTimes and offsetTimes point at room, a method call's flag is a dense double with
// an element (or an array without data), and the right-hand array has as many entries as the
// count says. A carrier with the version tag carries a record's address, or one of a set of
// addresses that cannot hold a record (small, unaligned, at the top of memory, in pages that
// cannot be read or written), so the model knows what each one must give.
//
// After each call it checks what must always hold, aborting on the first violation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "call_inputs/call_decoder.h"
#include "host_standin/module_loader.h"
#include "host_standin/standin.h"
#include "module/sfunction_name.h"
#include "tests/block_sizes.h"

namespace {

using callinput::addressAsDouble;
using callinput::backedRightArgs;
using callinput::carriedAddress;
using callinput::Input;
using callinput::isDenseDoubleWithTwoRows;
using callinput::recordCount;
using callinput::World;
using standin::ArrayClass;
using standin::HostCall;

// ---- The module's texts ------------------------------------------------------------------------
const char* const methodCallTexts[] = {
    "Invalid flag encountered in simulink",
    ("To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
     "mdlGetTimeOfNextVarHit routine"),
    "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine",
    "Unexpected call to mdlSetWorkWidths",
    "Unexpected call to mdlCheckParameters",
    "Unexpected call to mdlSetInputPortDataType",
    "Unexpected call to mdlSetOutputPortDataType",
    "Unexpected call to mdlSetInputPortWidth",
    "Unexpected call to mdlSetOutputPortWidth",
    "Unexpected call to mdlSetInputPortComplexSignal",
    "Unexpected call to mdlSetOutputPortComplexSignal",
    "Unexpected call to mdlSetInputPortSampleTime",
    "Unexpected call to mdlSetOutputPortSampleTime",
    "Unexpected call to mdlSetInputPortDimensionInfo",
    "Unexpected call to mdlSetOutputPortDimensionInfo",
    "Unexpected call to mdlSetInputPortFrameData",
    "Unexpected call to mdlSetDefaultPortDimensionInfo",
    "Unexpected call to mdlSetDefaultPortDataTypes",
    "Unexpected call to mdlSetDefaultPortComplexSignals",
};
// These are indices into methodCallTexts, so the order of that array must stay as it is. The
// entries from 3 on have no name here; rowOf gives their numbers directly.
enum MethodText { textInvalid = 0, textVarHit = 1, textZeroCrossings = 2 };

const char moduleName[] = QV_SFUNCTION_NAME;
const char banner[] = "MEX level2 S-function \"" QV_SFUNCTION_NAME "\"";
// The module's longest message is 255 characters plus the NUL, so nameMismatch cuts its expected
// text to the same length before the two are compared.
constexpr size_t messageRoom = 255;  // a 256-byte buffer, NUL included

// Puts the banner in place of the first %s. The pattern must contain one: without it find gives
// npos and replace throws, here while the constants below are being initialised.
std::string withBanner(const char* pattern) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, banner);
    return text;
}
const std::string tooFewRight = withBanner("%s must be called with at least 4 right hand arguments");
const std::string tooManyLeft = withBanner("%s called with too many left hand arguments");
const std::string flagNotInteger = withBanner("The 4th right hand argument, FLAG, passed to %s must be an integer");
const std::string invalidSizesFlag = withBanner("Invalid flag passed to %s");
const std::string outOfMemory = withBanner("%s could not get memory from the host library for the sizes call");
// Builds the expected mismatch message for a host record's blockName. A null name reads as an
// empty one, and the result is cut at messageRoom because the name can be of any length.
std::string nameMismatch(const char* name) {
    std::string text = std::string("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME ") +
                       moduleName + "\", whereas name of the S-function MEX file is \"" + (name ? name : "") +
                       "\". The source needs to be updated";
    return text.substr(0, messageRoom);
}

// Ends the process through abort, which libFuzzer takes as a crash and answers by saving the input
// that led here.
[[noreturn]] void violated(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz invariant violated: %s %s\n", what, detail.c_str());
    std::abort();
}
// The detail argument is evaluated only when the condition fails, so the std::to_string calls in
// the loops over bytes cost nothing on a passing check. The do-while makes the macro one
// statement, so it can be the body of an if or for without braces.
#define CHECK(cond, ...) \
    do {                 \
        if (!(cond)) violated(#cond __VA_OPT__(,) __VA_ARGS__); \
    } while (0)

// ---- Methods the host may have put into the slots -----------------------------------------------
struct Seen {
    // Counts the calls since runOne last cleared the struct. The other fields describe the latest
    // call, and those its shape does not pass keep their earlier value.
    int calls;
    int shape;  // 0 record, 1 port value, 2 port dims, 3 port sample time
    BlockRecord* record;
    int32_t port, value;
    void* dims;
    double sampleTime, offsetTime;
};
// A global, because the host methods are plain function pointers and get no argument through which
// they could reach a log of the current run.
Seen seen;
// One function serves all slots of its shape, so seen tells the shape and the arguments of a call
// but not the slot it came through.
void QV_CDECL hostRecordMethod(BlockRecord* r) { seen.calls++; seen.shape = 0; seen.record = r; }
void QV_CDECL hostPortValue(BlockRecord* r, int32_t p, int32_t v) {
    seen.calls++; seen.shape = 1; seen.record = r; seen.port = p; seen.value = v;
}
void QV_CDECL hostPortDims(BlockRecord* r, int32_t p, void* d) {
    seen.calls++; seen.shape = 2; seen.record = r; seen.port = p; seen.dims = d;
}
void QV_CDECL hostPortSampleTime(BlockRecord* r, int32_t p, double t, double o) {
    seen.calls++; seen.shape = 3; seen.record = r; seen.port = p; seen.sampleTime = t; seen.offsetTime = o;
}

// Rows of the method table: what each flag from 101 to 133 asks for.
enum class Row { invalid, sampleTimes, varHit, outputs, terminate, zeroCrossings, slot, portSlot };
// The expected answer for one flag. For the two slot kinds, offset is counted from the start of
// the BlockRecord (slot) or of the PortMethodTable it points at (portSlot).
struct RowInfo {
    Row kind;
    int shape;      // for slots: 0 record, 1 port value, 2 port dims, 3 port sample time
    size_t offset;  // slot offset in BlockRecord or PortMethodTable
    // It is -1 for the rows that store no text at all: sampleTimes, outputs and terminate.
    int text;       // index into methodCallTexts when absent
    int shared;     // 0 not shared, 1 width (bit 0 clear), 2 dims (bit 0 set)
};
// The model of the flag table that checkMethodCall compares the module with. The fourth number of
// a slot row must be the position of its text in methodCallTexts: flag 113 gives 5, "Unexpected
// call to mdlSetInputPortDataType". Flags in the range without a case of their own, such as 102 or
// 105, count as invalid.
RowInfo rowOf(int flag) {
    switch (flag) {
    case 101: return {Row::sampleTimes, 0, 0, -1, 0};
    case 103: return {Row::varHit, 0, 0, textVarHit, 0};
    case 104: return {Row::outputs, 0, 0, -1, 0};
    case 107: return {Row::terminate, 0, 0, -1, 0};
    case 108: return {Row::zeroCrossings, 0, 0, textZeroCrossings, 0};
    case 111: return {Row::slot, 0, offsetof(BlockRecord, workWidthsMethod), 3, 0};
    case 112: return {Row::slot, 0, offsetof(BlockRecord, checkParamsMethod), 4, 0};
    case 113: return {Row::slot, 1, offsetof(BlockRecord, inputDataTypeMethod), 5, 0};
    case 114: return {Row::slot, 1, offsetof(BlockRecord, outputDataTypeMethod), 6, 0};
    // Flags 115 and 126 read the same slot, as do 116 and 127, but with different shapes: a port
    // value here, a dims pointer there. The last number says which state of the record's dimension
    // bit makes the slot belong to this flag.
    case 115: return {Row::slot, 1, offsetof(BlockRecord, inputWidthMethod), 7, 1};
    case 116: return {Row::slot, 1, offsetof(BlockRecord, outputWidthMethod), 8, 1};
    case 120: return {Row::slot, 1, offsetof(BlockRecord, inputComplexMethod), 9, 0};
    case 121: return {Row::slot, 1, offsetof(BlockRecord, outputComplexMethod), 10, 0};
    case 122: return {Row::slot, 3, offsetof(BlockRecord, inputSampleTimeMethod), 11, 0};
    case 123: return {Row::slot, 3, offsetof(BlockRecord, outputSampleTimeMethod), 12, 0};
    case 126: return {Row::slot, 2, offsetof(BlockRecord, inputWidthMethod), 13, 2};
    case 127: return {Row::slot, 2, offsetof(BlockRecord, outputWidthMethod), 14, 2};
    case 128: return {Row::portSlot, 1, offsetof(PortMethodTable, inputFrameDataMethod), 15, 0};
    case 131: return {Row::portSlot, 0, offsetof(PortMethodTable, defaultDimsMethod), 16, 0};
    case 132: return {Row::portSlot, 0, offsetof(PortMethodTable, defaultDataTypesMethod), 17, 0};
    case 133: return {Row::portSlot, 0, offsetof(PortMethodTable, defaultComplexMethod), 18, 0};
    default: return {Row::invalid, 0, 0, textInvalid, 0};
    }
}

// ---- The world one call sees -----------------------------------------------------------------------
MexEntryPoint entry = nullptr;
bool traceCalls = false;  // QV_FUZZ_TRACE=1: one line per call, for checking the corpus

using blocksizes::optionsAfterSizesCall;

// The host's memory as raw bytes, so a comparison also finds changes in pointers and in fields
// that have no check of their own. The sample and offset times lie outside the record and are
// copied separately, two elements for each record.
struct Snapshot {
    std::vector<unsigned char> record[recordCount], modelInfo[recordCount], portMethods[recordCount];
    double sampleTime[recordCount][2], offsetTime[recordCount][2];
};

// Copies both records with their ModelInfo, port method table and times. It is called once right
// before the module runs and again by the checks afterwards.
Snapshot take(const World& w) {
    Snapshot s;
    for (int i = 0; i < recordCount; ++i) {
        const auto* r = reinterpret_cast<const unsigned char*>(w.host[i].record);
        const auto* m = reinterpret_cast<const unsigned char*>(w.host[i].modelInfo);
        const auto* t = reinterpret_cast<const unsigned char*>(w.host[i].portMethods);
        s.record[i].assign(r, r + sizeof(BlockRecord));
        s.modelInfo[i].assign(m, m + sizeof(ModelInfo));
        s.portMethods[i].assign(t, t + sizeof(PortMethodTable));
        for (int e = 0; e < 2; ++e) {
            s.sampleTime[i][e] = w.host[i].sampleTimes[e];
            s.offsetTime[i][e] = w.host[i].offsetTimes[e];
        }
    }
    return s;
}

// ---- What the module must have done -----------------------------------------------------------
bool isStandinArrayOfShape(const mxArray* a, size_t rows, size_t columns) {
    return standin::isStandinArray(a) && mxGetM(a) == rows && mxGetN(a) == columns &&
           standin::arrayClass(a) == ArrayClass::doubleClass && standin::imagData(a) == nullptr;
}

// Compares addresses and never reads through r, so it may be given any pointer value, such as what
// a left-hand slot holds. Callers read through the pointer only after an index of 0 or more.
int recordIndex(const BlockRecord* r, const World& w) {
    for (int i = 0; i < recordCount; ++i)
        if (w.host[i].record == r) return i;
    return -1;
}

// The flag a method call reads, or INT32_MIN when it cannot be read.
int32_t methodFlag(const World& w) {
    // The flag is the fourth right-hand argument, index 3, so a count below 4 means there is no
    // such entry to read.
    if (w.rightCount < 4 || w.rightArgsNull) return INT32_MIN;
    const mxArray* f = w.rightArgs[3];
    if (f == nullptr || standin::arrayClass(f) != ArrayClass::doubleClass) return INT32_MIN;
    const auto* data = static_cast<const double*>(standin::realData(f));
    if (data == nullptr) return INT32_MIN;
    const double v = data[0];
    // Stated as a negated range so that NaN fails it too. The bounds lie one outside int32_t
    // because the cast drops the fraction: 2147483647.5 still gives 2147483647, and 101.9 gives
    // 101. INT32_MIN, the answer for an unreadable flag, is outside 101 to 133 and so ends up as
    // an invalid flag.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Checks a call with a negative left-hand count. The first part holds for every such call, with or
// without an injected failure; the part after the early return predicts the exact outcome from the
// flag's row.
void checkMethodCall(const World& w, const Snapshot& before, const standin::CallOutcome& outcome) {
    CHECK(!outcome.raisedError, "a method call never ends through the error routine");
    CHECK(standin::callsOf(HostCall::errMsgTxt) == 0);
    CHECK(standin::callsOf(HostCall::calloc) == 0, "a method call takes no memory");
    CHECK(standin::callsOf(HostCall::createDoubleMatrix) == 0);
    if (!w.leftSlotsNull) {
        // These numbers are the marks the slots held before the call. Index 1 is left out here
        // because in a method call it brings the record's address in.
        CHECK(w.leftSlots[0] == reinterpret_cast<mxArray*>(0x5107u), "slot 1 is not written by a method call");
        CHECK(w.leftSlots[2] == reinterpret_cast<mxArray*>(0x5307u));
        CHECK(w.leftSlots[3] == reinterpret_cast<mxArray*>(0x5407u));
    }
    const Snapshot after = take(w);
    const BlockRecord* called = w.leftSlotsNull ? nullptr : reinterpret_cast<const BlockRecord*>(w.leftSlots[1]);
    const int calledIndex = recordIndex(called, w);
    // The root is taken from the copy made before the call, at byte 12 of the record. It may be
    // null, or be the other record, so rootIndex and calledIndex can differ.
    const BlockRecord* root = calledIndex >= 0 ? reinterpret_cast<const BlockRecord*>(
                                                     *reinterpret_cast<BlockRecord* const*>(before.record[calledIndex].data() + 12))
                                               : nullptr;
    const int rootIndex = recordIndex(root, w);

    for (int i = 0; i < recordCount; ++i) {
        CHECK(before.modelInfo[i] == after.modelInfo[i], "ModelInfo unchanged");
        CHECK(before.portMethods[i] == after.portMethods[i], "PortMethodTable unchanged");
        for (size_t b = 0; b < sizeof(BlockRecord); ++b) {
            // Bytes 16 to 19 are the errorText pointer, and only the root's may change. A called
            // record that is not its own root must therefore keep its own errorText as well.
            const bool errorTextOfRoot = i == rootIndex && b >= 16 && b < 20;
            if (!errorTextOfRoot) CHECK(before.record[i][b] == after.record[i][b], "record byte " + std::to_string(b));
        }
        // Times are compared as bytes because their values are arbitrary: with == an untouched NaN
        // would look changed, and a change from 0.0 to -0.0 would go unseen. Element 1 must stay
        // as it was for any flag.
        CHECK(std::memcmp(&before.sampleTime[i][1], &after.sampleTime[i][1], sizeof(double)) == 0);
        CHECK(std::memcmp(&before.offsetTime[i][1], &after.offsetTime[i][1], sizeof(double)) == 0);
    }
    // The root's errorText: unchanged, or one of the method-call texts.
    const char* storedText = nullptr;
    bool textChanged = false;
    if (rootIndex >= 0) {
        const char* was;
        const char* now;
        std::memcpy(&was, before.record[rootIndex].data() + 16, sizeof was);
        std::memcpy(&now, after.record[rootIndex].data() + 16, sizeof now);
        // A stored text is recognised by the pointer, not by the characters, so a message the host
        // left pending counts as unchanged. The characters are then compared with the known texts,
        // since the module has its own copies of them at other addresses.
        textChanged = was != now;
        if (textChanged) {
            CHECK(now != nullptr, "errorText is never cleared");
            bool known = false;
            for (const char* t : methodCallTexts) known = known || std::strcmp(now, t) == 0;
            CHECK(known, "errorText is one of the module's texts");
            storedText = now;
        }
    }
    // Sample times change only at flag 101, and only to -1 and 1.
    for (int i = 0; i < recordCount; ++i) {
        // Either of the two values changing is enough to require both the called record and the
        // full pair, so setting one without the other is caught.
        const bool changed = std::memcmp(&before.sampleTime[i][0], &after.sampleTime[i][0], sizeof(double)) != 0 ||
                             std::memcmp(&before.offsetTime[i][0], &after.offsetTime[i][0], sizeof(double)) != 0;
        if (changed) {
            CHECK(i == calledIndex && after.sampleTime[i][0] == -1.0 && after.offsetTime[i][0] == 1.0);
        }
    }
    if (seen.calls > 0) CHECK(seen.calls == 1 && seen.record == called, "a host method gets the called record");

    // With nothing injected the answer is fully determined.
    if (w.injected || calledIndex < 0) {
        // With an injected failure, or with no host record in the slot, no exact outcome is
        // predicted. In the second case no record can have supplied a method, so none may have
        // run.
        if (calledIndex < 0) CHECK(seen.calls == 0);
        return;
    }
    const BlockRecord& r = *called;
    // A flag outside 101 to 133 never reaches rowOf. It gets the same row as an unknown flag
    // inside the range, and so the same text.
    const int32_t flag = methodFlag(w);
    const RowInfo row = flag >= 101 && flag <= 133 ? rowOf(flag) : RowInfo{Row::invalid, 0, 0, textInvalid, 0};
    // Starts from the answer for an absent method, the row's text. It becomes -1 below once a
    // method is found that has to run.
    int expectText = row.text;
    bool expectCall = false;
    if (row.kind == Row::slot || row.kind == Row::portSlot) {
        // portMethods may be null. All methods behind it then count as absent, which leads to the
        // row's text rather than a call.
        const unsigned char* base = row.kind == Row::slot ? reinterpret_cast<const unsigned char*>(&r)
                                                          : reinterpret_cast<const unsigned char*>(r.portMethods);
        bool present = base != nullptr;
        // The dimension bit decides which of two flags owns a shared slot. With the bit set, flag
        // 126 calls the method in inputWidthMethod, while flag 115 must store text 7 although that
        // slot is filled; with the bit clear it is the other way round.
        if (present && row.shared != 0) {
            const bool dims = (r.sizes[sizesWordPortFlags] & portFlagDimensionInfoSlots) != 0;
            present = dims == (row.shared == 2);
        }
        // Shapes 1 to 3 take their value, dims pointer or times from ModelInfo, so without one the
        // method cannot be called and counts as absent. Shape 0 needs only the record and is not
        // affected.
        if (present && row.shape != 0 && r.modelInfo == nullptr) present = false;
        if (present) {
            void* slot;
            // The slots have different function pointer types, so the pointer's bytes are copied
            // out at the row's offset and only tested for null.
            std::memcpy(&slot, base + row.offset, sizeof slot);
            present = slot != nullptr;
        }
        if (present) {
            expectCall = true;
            expectText = -1;
        }
    }
    CHECK(seen.calls == (expectCall ? 1 : 0), "flag " + std::to_string(flag));
    if (expectCall) {
        CHECK(seen.shape == row.shape);
        // The record is read after the call, which gives the same as before it: the byte
        // comparison above has already shown that nothing but the root's errorText changed.
        const auto port = static_cast<int32_t>(r.sizes[sizesWordIndexArg]);
        if (row.shape != 0) CHECK(seen.port == port);
        if (row.shape == 1) CHECK(seen.value == r.modelInfo->methodArg);
        if (row.shape == 2) CHECK(seen.dims == r.modelInfo->dimsArg);
        if (row.shape == 3) {
            // Compared as bytes because these arguments can be NaN, and they must reach the method
            // bit for bit.
            CHECK(std::memcmp(&seen.sampleTime, &r.modelInfo->sampleTimeArg, sizeof(double)) == 0);
            CHECK(std::memcmp(&seen.offsetTime, &r.modelInfo->offsetTimeArg, sizeof(double)) == 0);
        }
    }
    // Without a root among the host records there is no errorText to look at, so the call itself
    // is all that was checked.
    if (rootIndex >= 0) {
        if (expectText >= 0) {
            CHECK(storedText != nullptr && std::strcmp(storedText, methodCallTexts[expectText]) == 0,
                  "flag " + std::to_string(flag) + " stores " + methodCallTexts[expectText]);
        } else {
            CHECK(!textChanged, "a method that ran stores no text");
        }
    }
    // True when the first sample time became -1 in this call. A record that held -1 beforehand
    // does not show it, which is why the check for flag 101 looks at the final values and not at a
    // change.
    const bool sampleTimesRan = after.sampleTime[calledIndex][0] == -1.0 && before.sampleTime[calledIndex][0] != -1.0;
    if (row.kind != Row::sampleTimes) CHECK(!sampleTimesRan);
    if (row.kind == Row::sampleTimes) {
        CHECK(after.sampleTime[calledIndex][0] == -1.0 && after.offsetTime[calledIndex][0] == 1.0);
    }
}

// The message a sizes call must end with ("" when it completes), with nothing injected.
std::string expectedSizesMessage(const World& w, int& hostIndex) {
    // The tests below follow the order in which the module must report, and the first that applies
    // wins: 3 right-hand and 2 left-hand arguments give tooFewRight, not tooManyLeft. hostIndex is
    // set as soon as the carrier names a host record, even if the name mismatch is then returned.
    hostIndex = -1;
    if (w.rightCount < 4) return tooFewRight;
    if (w.leftCount > 1) return tooManyLeft;
    if (w.rightArgsNull) return flagNotInteger;
    const mxArray* f = w.rightArgs[3];
    if (f == nullptr || mxGetM(f) != 1 || mxGetN(f) != 1) return flagNotInteger;
    if (standin::imagData(f) != nullptr) return flagNotInteger;
    const ArrayClass cls = standin::arrayClass(f);
    if (cls == ArrayClass::charClass || cls == ArrayClass::logicalClass || cls == ArrayClass::cellClass) return flagNotInteger;
    const double v = mxGetScalar(f);  // the value the host gives for it, in any class
    // The range is tested first because casting a double that does not fit is undefined. Then 0.5
    // becomes 0, differs from the original and is not an integer; -0.0 becomes 0, compares equal
    // and counts as flag 0; 7 is an integer and goes on to invalidSizesFlag.
    if (!(v > -2147483649.0 && v < 2147483648.0) || static_cast<double>(static_cast<int32_t>(v)) != v) return flagNotInteger;
    if (static_cast<int32_t>(v) != 0) return invalidSizesFlag;
    const mxArray* a = w.rightArgs[1];
    if (isDenseDoubleWithTwoRows(a)) {
        const auto* d = static_cast<const double*>(standin::realData(a));
        // Element 1 must equal the record version before element 0 is taken as an address. Any
        // other content in the second argument means there is no host record, which is not an
        // error.
        if (d[1] == static_cast<double>(recordVersion)) {
            // Addresses from 0x80000000 up travel as negative numbers: 0xF7001000 is sent as
            // -150990848.0 and has to come back as the same 32 bits. An address that matches
            // neither host record, such as one from noRecordAddresses, leaves hostIndex at -1 and
            // so leads to a stand-alone record.
            const uint32_t address = carriedAddress(d[0]);
            for (int i = 0; i < recordCount; ++i)
                if (address == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.host[i].record))) hostIndex = i;
            if (hostIndex >= 0) {
                const char* name = w.host[hostIndex].record->blockName;
                // A null name is a mismatch too, and must be tested before strcmp reads it.
                if (name == nullptr || std::strcmp(name, moduleName) != 0) return nameMismatch(name);
            }
        }
    }
    if (hostIndex < 0) {
        // A stand-alone record: the record, its ModelInfo and the dialog-parameter handles.
        const size_t params = w.rightCount > 4 ? static_cast<size_t>(w.rightCount) - 4 : 0;
        // The limit is compared with each block by itself, not with their sum. The division guards
        // the product: with a 32-bit size_t, 1073741824 parameters times 4 would wrap to 0 and
        // seem to fit.
        if (w.allocationLimit < sizeof(BlockRecord)) return outOfMemory;
        if (params > 0 && (params > SIZE_MAX / 4 || params * 4 > w.allocationLimit)) return outOfMemory;
    }
    return "";
}

// Byte offsets of a host record that a completed host sizes call may change.
bool sizesCallMayWrite(size_t b) {
    // Turns a byte offset into its index in sizes, then asks the shared table whether a sizes call
    // writes that word. With sizes starting at byte 20, bytes 144 to 147 all belong to word 31.
    const size_t words = offsetof(BlockRecord, sizes);
    if (b >= words && b < words + 4 * sizesWordCount && blocksizes::sizesCallWrites(static_cast<unsigned>((b - words) / 4)))
        return true;
    // The six method pointers that a sizes call installs, four bytes each. The slots for the
    // host's own methods are not among them and must keep their bytes.
    for (size_t slot : {offsetof(BlockRecord, sizesMethod), offsetof(BlockRecord, sampleTimesMethod),
                        offsetof(BlockRecord, varHitMethod), offsetof(BlockRecord, outputsMethod),
                        offsetof(BlockRecord, zeroCrossingsMethod), offsetof(BlockRecord, terminateMethod)})
        if (b >= slot && b < slot + 4) return true;
    return false;
}

// The record a command-line sizes call built: the first block it took from mxCalloc.
void checkStandaloneRecord(const World& w, size_t params) {
    // The blocks are identified by the order they were taken in: record, ModelInfo, then the
    // handles if there are dialog parameters. This has to run before exerciseCountHooks, whose
    // port arrays would add to the count.
    CHECK(standin::allocationCount() == (params > 0 ? 3u : 2u));
    const standin::Allocation recordBlock = standin::allocationAt(0), infoBlock = standin::allocationAt(1);
    // Only the product is compared, so it does not matter how the module splits a block between
    // mxCalloc's count and size.
    CHECK(recordBlock.count * recordBlock.size == sizeof(BlockRecord) && infoBlock.count * infoBlock.size == sizeof(ModelInfo));
    const auto* r = static_cast<const BlockRecord*>(recordBlock.block);
    CHECK(r->root == r && r->inputCountHookArg == r && r->outputCountHookArg == r);
    CHECK(r->blockName == r->blockPath && r->blockName != nullptr && std::strcmp(r->blockName, moduleName) == 0);
    CHECK(r->modelInfo == infoBlock.block && r->modelInfo->simMode == 1);
    CHECK(r->inputCountHook != nullptr && r->outputCountHook != nullptr);
    CHECK(r->dialogParamCount == static_cast<int32_t>(params));
    if (params == 0) {
        CHECK(r->dialogParams == nullptr);
    } else {
        const standin::Allocation handles = standin::allocationAt(2);
        CHECK(static_cast<const void*>(r->dialogParams) == handles.block && handles.count * handles.size == 4 * params);
        // Dialog parameters begin at the fifth right-hand argument, so parameter i must be the
        // very pointer in entry 4 + i.
        for (size_t i = 0; i < params; ++i) CHECK(r->dialogParams[i] == w.rightArgs[4 + i], "dialog parameter order");
    }
    // Everything else is zero but what the sizes call and the sizes method wrote.
    const auto* bytes = reinterpret_cast<const unsigned char*>(r);
    for (size_t b = 0; b < sizeof(BlockRecord); ++b) {
        // Lists the bytes that may differ from zero; a new field set in a stand-alone record has
        // to be added here. Byte 44 stands alone on purpose of the check: it is the low byte of
        // sizes word 6, and the three bytes above it must be zero. Bytes 188 to 195, the two port
        // array pointers, are missing from the list because no port is registered yet.
        const bool set = b < 8 || (b >= 12 && b < 16) || (b >= 172 && b < 188) || (b >= 196 && b < 204) ||
                         (b >= 332 && b < 336) || b == 44 || (b >= 96 && b < 100) || (b >= 112 && b < 116);
        if (!set) CHECK(bytes[b] == 0, "stand-alone byte " + std::to_string(b));
    }
    const auto* info = static_cast<const unsigned char*>(infoBlock.block);
    // The first four bytes are skipped because they hold simMode, already checked to be 1.
    for (size_t b = 4; b < sizeof(ModelInfo); ++b) CHECK(info[b] == 0, "stand-alone ModelInfo byte " + std::to_string(b));
}

// Checks a call with a left-hand count of 0 or more. A raised error must have left the host
// untouched; a completed call must have set up exactly one record and returned its words as the
// sizes vector.
void checkSizesCall(const World& w, const Snapshot& before, const standin::CallOutcome& outcome) {
    const Snapshot after = take(w);
    if (!w.leftSlotsNull) {
        // Here index 1 must still hold its mark, unlike in a method call, where that slot brings
        // the record in. Index 0 is checked further down, since what it should hold depends on
        // whether the call raised an error.
        CHECK(w.leftSlots[1] == reinterpret_cast<mxArray*>(0x5207u), "only slot 1 is written");
        CHECK(w.leftSlots[2] == reinterpret_cast<mxArray*>(0x5307u));
        CHECK(w.leftSlots[3] == reinterpret_cast<mxArray*>(0x5407u));
    }
    for (int i = 0; i < recordCount; ++i) {
        CHECK(before.modelInfo[i] == after.modelInfo[i]);
        CHECK(before.portMethods[i] == after.portMethods[i]);
        CHECK(std::memcmp(before.sampleTime[i], after.sampleTime[i], sizeof after.sampleTime[i]) == 0);
        CHECK(std::memcmp(before.offsetTime[i], after.offsetTime[i], sizeof after.offsetTime[i]) == 0);
    }
    CHECK(seen.calls == 0, "a sizes call runs no host method");

    int expectedHost = -1;
    // With an injected failure no message is predicted and expectedHost stays -1, so the checks
    // below fall back on what holds in either case.
    const std::string expected = w.injected ? std::string() : expectedSizesMessage(w, expectedHost);

    if (outcome.raisedError) {
        const std::string message = outcome.message;
        bool known = message == tooFewRight || message == tooManyLeft || message == flagNotInteger ||
                     message == invalidSizesFlag || message == outOfMemory;
        // Either record's name is accepted at this point because the expected record is not known
        // after an injected failure. Without one, the exact comparison below settles it.
        for (int i = 0; i < recordCount; ++i) known = known || message == nameMismatch(w.host[i].record->blockName);
        CHECK(known, "the message is one of the module's texts: " + message);
        CHECK(standin::callsOf(HostCall::errMsgTxt) == 1);
        if (!w.injected) CHECK(message == expected, message + " / expected: " + expected);
        // The module may write to a host record only once nothing can fail any more; otherwise the
        // host would be left with a half-prepared record.
        for (int i = 0; i < recordCount; ++i) CHECK(before.record[i] == after.record[i], "a failed call leaves host records");
        if (!w.leftSlotsNull) CHECK(w.leftSlots[0] == reinterpret_cast<mxArray*>(0x5107u), "slot 1 not written");
        // Running out of memory is the one failure that comes after blocks or the matrix were
        // asked for. The others are decided from the arguments, before any such request.
        if (message != outOfMemory) {
            CHECK(standin::callsOf(HostCall::calloc) == 0, "no block is taken when a check failed");
            CHECK(standin::callsOf(HostCall::createDoubleMatrix) == 0);
        }
        return;
    }

    CHECK(standin::callsOf(HostCall::errMsgTxt) == 0);
    if (!w.injected) CHECK(expected.empty(), "expected: " + expected);
    CHECK(standin::callsOf(HostCall::createDoubleMatrix) == 1);

    // Which record was set up: a host record changes, a stand-alone one is taken from mxCalloc.
    int hostIndex = -1;
    // The record that was set up is found by its changed bytes, which also works when an injected
    // failure leaves no prediction.
    for (int i = 0; i < recordCount; ++i)
        if (before.record[i] != after.record[i]) {
            CHECK(hostIndex < 0, "one host record at most");
            hostIndex = i;
        }
    // An expected host record may show no change at all if its bytes already held what the call
    // writes. In that case setUp below takes the predicted index, so the record is still checked.
    if (!w.injected) CHECK(hostIndex == expectedHost || (expectedHost >= 0 && hostIndex < 0));
    const int setUp = hostIndex >= 0 ? hostIndex : (w.injected ? -1 : expectedHost);
    if (setUp >= 0) {
        for (size_t b = 0; b < sizeof(BlockRecord); ++b)
            if (!sizesCallMayWrite(b)) CHECK(before.record[setUp][b] == after.record[setUp][b], "host byte " + std::to_string(b));
        const BlockRecord& r = *w.host[setUp].record;
        CHECK(r.sizes[sizesWordOptions] == optionsAfterSizesCall);
        CHECK(r.sizes[sizesWordRecordVersion] == static_cast<uint32_t>(recordVersion));
        CHECK(r.sizesMethod != nullptr && r.sampleTimesMethod != nullptr && r.varHitMethod != nullptr &&
              r.outputsMethod != nullptr && r.zeroCrossingsMethod != nullptr && r.terminateMethod != nullptr);
        // Tells the two paths apart: the host's record is used in place, while a stand-alone one
        // needs two blocks, or three with dialog parameters.
        CHECK(standin::callsOf(HostCall::calloc) == 0, "a host sizes call takes no memory");
    } else {
        const size_t params = w.rightCount > 4 ? static_cast<size_t>(w.rightCount) - 4 : 0;
        CHECK(standin::callsOf(HostCall::calloc) == (params > 0 ? 3u : 2u));
        checkStandaloneRecord(w, params);
    }

    // Without left-hand slots there is nowhere to find the vector, so the checks on the record are
    // the last ones.
    if (w.leftSlotsNull) return;
    const mxArray* vector = w.leftSlots[0];
    CHECK(isStandinArrayOfShape(vector, sizesWordCount, 1), "the vector is a real 38x1 double matrix");
    const auto* p = static_cast<const double*>(standin::realData(vector));
    CHECK(p != nullptr);
    // The words the call sets hold the same whatever record it ran on; every element is its
    // word as the call left the host record, or 0 in a stand-alone record.
    for (unsigned e = 0; e < sizesWordCount; ++e) {
        if (blocksizes::sizesCallWrites(e)) {
            // The word before the call is given as 0 because these words end up the same whatever
            // they held. The sign is tested separately, as -0.0 would compare equal to 0.0.
            const double set = blocksizes::elementOf(e, blocksizes::afterSizesCall(e, 0));
            CHECK(p[e] == set && !std::signbit(p[e]), "element " + std::to_string(e) + " as the call sets it");
        }
        if (setUp >= 0) {
            uint32_t bits;
            // The word comes from the copy taken after the call, so the vector must show the
            // record as the call left it, including the words the call did not touch.
            std::memcpy(&bits, after.record[setUp].data() + offsetof(BlockRecord, sizes) + 4 * e, sizeof bits);
            CHECK(p[e] == blocksizes::elementOf(e, bits), "element " + std::to_string(e));
        } else if (!blocksizes::sizesCallWrites(e)) {
            CHECK(p[e] == 0.0, "stand-alone element " + std::to_string(e));
        }
    }
}

// The port-count hooks of a stand-alone record: a refused count (negative, or no memory for the
// port records) changes nothing; a taken one sets the count, bit 1 of portFlags and, for a
// positive count, a fresh zero-filled array of port records.
void exerciseCountHooks(Input& in, BlockRecord* record) {
    // The hooks run one after another on the same record, so a later call starts from the counts,
    // flags and arrays that the earlier ones left.
    const int calls = callinput::decodeHookCallCount(in);
    for (int c = 0; c < calls; ++c) {
        const callinput::HookCall hook = callinput::decodeHookCall(in);
        const bool input = hook.input;
        const int32_t count = hook.count;
        const bool refuseMemory = hook.refuseMemory;
        callinput::armHookCall(hook);
        const size_t recordSize = input ? 64 : 56;
        // The product is formed in 64 bits because in 32 it could wrap: 67108864 input ports of 64
        // bytes would give 0. At 1 MiB the largest input count is 16384 (exactly 1048576 bytes)
        // and the largest output count 18724 (1048544 bytes).
        const bool memory = !refuseMemory && count > 0 &&
                            static_cast<uint64_t>(count) * recordSize <= (uint64_t{1} << 20);
        // Copied anew for each hook call, after the host is set up for it, so the comparison below
        // shows the effect of this one call.
        std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(record),
                                          reinterpret_cast<unsigned char*>(record) + sizeof(BlockRecord));
        const size_t blocksBefore = standin::allocationCount();

        const int32_t taken = input ? record->inputCountHook(record->inputCountHookArg, count)
                                    : record->outputCountHook(record->outputCountHookArg, count);

        std::vector<unsigned char> after(reinterpret_cast<unsigned char*>(record),
                                         reinterpret_cast<unsigned char*>(record) + sizeof(BlockRecord));
        // A count of 0 is taken even when memory is refused, because it needs no block.
        const bool shouldTake = count == 0 || (count > 0 && memory);
        CHECK(taken == (shouldTake ? 1 : 0), "count " + std::to_string(count));
        if (!shouldTake) {
            CHECK(before == after, "a refused count changes nothing");
            continue;
        }
        const unsigned word = input ? sizesWordInputPortCount : sizesWordOutputPortCount;
        void* const* ports = input ? &record->inputPorts : &record->outputPorts;
        void* portsBefore;
        // Bytes 188 and 192 are where inputPorts and outputPorts lie in the record; the list of
        // permitted bytes at the end of the loop uses the same numbers.
        std::memcpy(&portsBefore, before.data() + (input ? 188 : 192), sizeof portsBefore);
        CHECK(record->sizes[word] == static_cast<uint32_t>(count));
        uint32_t flagsBefore;
        std::memcpy(&flagsBefore, before.data() + 144, sizeof flagsBefore);
        // The bit is added to the flags as they were, so the others, among them the dimension bit,
        // must survive.
        CHECK(record->sizes[sizesWordPortFlags] == (flagsBefore | portFlagCountRegistered), "only bit 1 is set");
        if (count == 0) {
            // The array pointer stays even if an earlier call had stored one: after 3 ports and
            // then 0, the count is 0 and the pointer still leads to the array for 3.
            CHECK(*ports == portsBefore && standin::allocationCount() == blocksBefore, "count 0 takes nothing");
        } else {
            CHECK(standin::allocationCount() == blocksBefore + 1);
            // Blocks are numbered from 0 in the order taken, so the count from before the hook is
            // the index of the new one.
            const standin::Allocation block = standin::allocationAt(blocksBefore);
            CHECK(*ports == block.block && block.count * block.size == static_cast<size_t>(count) * recordSize);
            const auto* bytes = static_cast<const unsigned char*>(block.block);
            for (size_t b = 0; b < block.count * block.size; ++b) CHECK(bytes[b] == 0);
        }
        for (size_t b = 0; b < sizeof(BlockRecord); ++b) {
            const size_t countByte = 20 + 4 * word;
            const size_t portsByte = input ? 188 : 192;
            // Three fields of four bytes may change: the count of this side, portFlags at 144 and
            // the array pointer of this side. The other side's count and pointer must stay as they
            // were.
            const bool may = (b >= countByte && b < countByte + 4) || (b >= 144 && b < 148) || (b >= portsByte && b < portsByte + 4);
            if (!may) CHECK(before[b] == after[b], "hook byte " + std::to_string(b));
        }
    }
}

// ---- One call ----------------------------------------------------------------------------------
void runOne(const uint8_t* data, size_t size) {
    // The same reader serves decodeCall and later the hooks, so the bytes left over from the call
    // decide the hook calls.
    Input in{data, size};
    World w{};
    seen = Seen{};
    // Filled by position, so the order must follow the fields of HostMethods. Slots that share a
    // shape could be swapped here without the compiler noticing.
    const callinput::HostMethods methods = {
        hostRecordMethod, hostRecordMethod, hostPortValue,  hostPortValue,      hostPortValue,      hostPortValue,
        hostPortSampleTime, hostPortSampleTime, hostPortValue, hostPortValue, hostPortDims,  hostPortDims,
        hostPortValue,    hostRecordMethod, hostRecordMethod, hostRecordMethod};
    const callinput::Failure injected = callinput::decodeCall(in, w, methods);
    const int failure = injected.kind;
    const size_t countdown = injected.countdown;

    const Snapshot before = take(w);
    // The log is cleared after decoding and before the failure is armed, so the counts and block
    // numbers used by the checks start with the module's own calls.
    standin::clearLogs();
    if (failure == 1) standin::failCall(HostCall::calloc, countdown);
    if (failure == 2) standin::failCall(HostCall::createDoubleMatrix, countdown);
    if (failure == 3) standin::failCall(HostCall::getPr, countdown);

    // The counts are passed on unchanged even when the array pointers are null, so the module can
    // meet a count of 5 with no array behind it.
    const standin::CallOutcome outcome = standin::callModule(
        entry, w.leftCount, w.leftSlotsNull ? nullptr : w.leftSlots, w.rightCount, w.rightArgsNull ? nullptr : w.rightArgs);

    if (traceCalls) {
        // Shows the errorText of the first record's root, and only if its pointer changed in this
        // call, so a message left pending by the host prints as a dash.
        const BlockRecord* root = w.host[0].record->root;
        std::fprintf(stderr, "call: left %d right %d flag %d failure %d limit %zu -> %s%s | errorText %s | slot1 %s\n",
                     w.leftCount, w.rightCount, methodFlag(w), failure, w.allocationLimit,
                     outcome.raisedError ? "raised: " : "returned", outcome.raisedError ? outcome.message : "",
                     root != nullptr && root->errorText != nullptr &&
                             std::memcmp(&root->errorText, before.record[recordIndex(root, w)].data() + 16, 4) != 0
                         ? root->errorText
                         : "-",
                     w.leftSlotsNull ? "none" : w.leftSlots[0] == reinterpret_cast<mxArray*>(0x5107u) ? "-" : "vector");
    }
    CHECK(standin::dataGuardsIntact(), "no call writes past the data of an array (the sizes vector's included)");
    // The sign of the left-hand count picks the protocol: negative for a method call on an
    // existing record, 0 or more for a sizes call.
    if (w.leftCount < 0) checkMethodCall(w, before, outcome);
    else checkSizesCall(w, before, outcome);

    // A sizes method of some other block would register ports through the stand-alone record's
    // hooks: call them as it would, with the rest of the input.
    // Not after an injected mxCalloc failure: one the call left unused would still be armed.
    if (w.leftCount >= 0 && !outcome.raisedError && failure != 1 && standin::allocationCount() >= 2) {
        // Two or more blocks mean that the call built a stand-alone record, since a host sizes
        // call takes none, and that record is block 0. The hooks come after checkSizesCall because
        // they change the record and take further blocks.
        exerciseCountHooks(in, static_cast<BlockRecord*>(standin::allocationAt(0).block));
    }
}

// A long run's progress: with QV_FUZZ_PROGRESS_DIR set, each fuzzing process keeps the number of
// inputs it has run in a file of its own there (executions.PID, rewritten every 1024 inputs) for
// tools/fuzz-long.sh to sum while the run goes on; libFuzzer logs its count only at powers of two.
const char* progressDir = nullptr;
int progressFd = -1;
unsigned long long executions = 0;

// Does nothing unless a directory was given. Any failure to open or write clears progressDir,
// which ends the reports but lets the fuzzing go on.
void countExecution() {
    if (progressDir == nullptr || ++executions % 1024 != 0) return;
    // The file is opened at the first report, after 1024 inputs, and then stays open. The process
    // number is read at that moment, so it is that of the process doing the work.
    if (progressFd < 0) {
        const std::string path = std::string(progressDir) + "/executions." + std::to_string(getpid());
        progressFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (progressFd < 0) {
            progressDir = nullptr;
            return;
        }
    }
    char text[32];
    // The fixed width lets each report overwrite the last one in place: every text is 20
    // characters and a newline, and the largest 64-bit count has 20 digits, so nothing of an older
    // number remains.
    const int length = std::snprintf(text, sizeof text, "%20llu\n", executions);
    if (pwrite(progressFd, text, static_cast<size_t>(length), 0) != length) progressDir = nullptr;
}

}  // namespace

// libFuzzer calls this once before the first input, so entry is set by the time runOne uses it. A
// module that cannot be loaded stops the process, as no input could be run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* path = std::getenv("QV_FUZZ_MODULE");
    // The environment can name another module file; otherwise the path built into the fuzzer is
    // used.
    if (path == nullptr) path = QV_MODULE_FILE;
    standin::LoadedModule module = standin::loadModule(path);
    if (module.entry == nullptr) {
        std::fprintf(stderr, "%s\n", module.error);
        std::abort();
    }
    entry = module.entry;
    // Only the presence of the variable counts, so any value turns the trace on.
    traceCalls = std::getenv("QV_FUZZ_TRACE") != nullptr;
    progressDir = std::getenv("QV_FUZZ_PROGRESS_DIR");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin::reset();
    runOne(data, size);
    standin::reset();
    countExecution();
    return 0;
}
