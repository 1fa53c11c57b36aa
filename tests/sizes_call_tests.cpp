// Sizes calls on the built module: command-line calls on a stand-alone record, host sizes calls
// on a host record, and every check with its message, in order, before anything is written.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "module_fixture.h"

namespace moduletest {
namespace {

const std::string banner = "MEX level2 S-function \"quorvane_sfun_autodoc\"";
const std::string tooFewRight = banner + " must be called with at least 4 right hand arguments";
const std::string tooManyLeft = banner + " called with too many left hand arguments";
const std::string notInteger = "The 4th right hand argument, FLAG, passed to " + banner + " must be an integer";
const std::string invalidFlag = "Invalid flag passed to " + banner;
std::string nameMismatch(const std::string& name) {
    return "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME quorvane_sfun_autodoc\", "
           "whereas name of the S-function MEX file is \"" + name + "\". The source needs to be updated";
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
constexpr double options = 572535072.0;  // 0x22203120

using standin::HostCall;

// The 38 elements of a sizes vector, after checking it is a 38-by-1 real double column.
std::vector<double> elementsOf(const mxArray* vector) {
    EXPECT_NE(vector, nullptr);
    if (vector == nullptr) return {};
    EXPECT_EQ(standin::arrayClass(vector), standin::ArrayClass::doubleClass);
    EXPECT_EQ(mxGetM(vector), 38u);
    EXPECT_EQ(mxGetN(vector), 1u);
    EXPECT_EQ(standin::imagData(vector), nullptr);
    const auto* data = static_cast<const double*>(standin::realData(vector));
    return std::vector<double>(data, data + 38);
}

std::vector<double> standaloneVector() {
    std::vector<double> v(38, 0.0);
    v[6] = 1;
    v[19] = 5200229;
    v[23] = options;
    return v;
}

std::vector<HostCall> loggedCalls() {
    std::vector<HostCall> calls;
    for (size_t i = 0; i < standin::callCount(); ++i) calls.push_back(standin::callAt(i).call);
    return calls;
}

class SizesCall : public ModuleTest {};

// ---- Command-line sizes calls ---------------------------------------------------------------

struct CommandLineCase {
    int leftCount;
    int dialogParams;
};

TEST_F(SizesCall, CommandLineCallBuildsAStandaloneRecordAndReturnsTheVector) {
    // 7 to 17 parameters: the handles are copied in blocks of eight and then one by one.
    for (const CommandLineCase c : {CommandLineCase{0, 0}, {1, 0}, {0, 2}, {1, 2}, {1, 1}, {1, 7}, {1, 8}, {1, 9}, {1, 17}}) {
        SCOPED_TRACE("left " + std::to_string(c.leftCount) + ", dialog parameters " + std::to_string(c.dialogParams));
        standin::reset();
        std::vector<const mxArray*> extra;
        for (int i = 0; i < c.dialogParams; ++i) extra.push_back(standin::makeScalar(10.0 + i));
        mxArray* vector = nullptr;
        const standin::CallOutcome outcome = sizesCall(c.leftCount, commandLineArgs(0.0, extra), &vector);
        ASSERT_FALSE(outcome.raisedError) << outcome.message;
        EXPECT_EQ(elementsOf(vector), standaloneVector());
        EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 1u);

        // The blocks taken: the record, its ModelInfo and, with dialog parameters, their handles.
        ASSERT_EQ(standin::allocationCount(), c.dialogParams > 0 ? 3u : 2u);
        const standin::Allocation recordBlock = standin::allocationAt(0);
        const standin::Allocation infoBlock = standin::allocationAt(1);
        EXPECT_EQ(recordBlock.count * recordBlock.size, 520u);
        EXPECT_EQ(infoBlock.count * infoBlock.size, 400u);
        const auto* record = static_cast<const BlockRecord*>(recordBlock.block);
        const auto* info = static_cast<const ModelInfo*>(infoBlock.block);

        EXPECT_STREQ(record->blockName, "quorvane_sfun_autodoc");
        EXPECT_EQ(record->blockPath, record->blockName) << "one text serves as name and path";
        EXPECT_EQ(record->root, record);
        EXPECT_EQ(record->inputCountHookArg, record);
        EXPECT_EQ(record->outputCountHookArg, record);
        EXPECT_NE(record->inputCountHook, nullptr);
        EXPECT_NE(record->outputCountHook, nullptr);
        EXPECT_NE(record->inputCountHook, record->outputCountHook);
        EXPECT_EQ(record->modelInfo, info);
        EXPECT_EQ(info->simMode, 1);
        EXPECT_EQ(record->dialogParamCount, c.dialogParams);
        if (c.dialogParams == 0) {
            EXPECT_EQ(record->dialogParams, nullptr);
        } else {
            const standin::Allocation params = standin::allocationAt(2);
            EXPECT_EQ(params.count * params.size, 4u * static_cast<size_t>(c.dialogParams));
            ASSERT_EQ(static_cast<const void*>(record->dialogParams), params.block);
            for (int i = 0; i < c.dialogParams; ++i) EXPECT_EQ(record->dialogParams[i], extra[static_cast<size_t>(i)]);
        }
        for (unsigned w = 0; w < 38; ++w) {
            EXPECT_EQ(static_cast<double>(record->sizes[w]), standaloneVector()[w]) << "word " << w;
        }

        // Every other byte of both blocks is still zero: no slot, no port array, no error text.
        BlockRecord expected{};
        std::memcpy(&expected, record, sizeof expected);
        expected.blockName = nullptr;
        expected.blockPath = nullptr;
        expected.root = nullptr;
        std::memset(expected.sizes, 0, sizeof expected.sizes);
        expected.inputCountHook = expected.outputCountHook = nullptr;
        expected.inputCountHookArg = expected.outputCountHookArg = nullptr;
        expected.dialogParamCount = 0;
        expected.dialogParams = nullptr;
        expected.modelInfo = nullptr;
        const std::vector<unsigned char> zeros(sizeof expected, 0);
        EXPECT_EQ(std::memcmp(&expected, zeros.data(), sizeof expected), 0);
        ModelInfo expectedInfo{};
        std::memcpy(&expectedInfo, info, sizeof expectedInfo);
        expectedInfo.simMode = 0;
        EXPECT_EQ(std::memcmp(&expectedInfo, zeros.data(), sizeof expectedInfo), 0);
    }
}

TEST_F(SizesCall, ManyDialogParametersAreHeldByHandleInOrder) {
    std::vector<const mxArray*> extra;
    for (int i = 0; i < 100; ++i) extra.push_back(i % 2 ? standin::makeScalar(i) : standin::makeArray(standin::ArrayClass::charClass, 1, 3));
    ASSERT_FALSE(sizesCall(1, commandLineArgs(0.0, extra)).raisedError);
    const auto* record = static_cast<const BlockRecord*>(standin::allocationAt(0).block);
    ASSERT_EQ(record->dialogParamCount, 100);
    for (size_t i = 0; i < extra.size(); ++i) EXPECT_EQ(record->dialogParams[i], extra[i]);
}

// The hooks a sizes method would call, reached through a stand-alone record the module built.
TEST_F(SizesCall, CountHooksOfAStandaloneRecord) {
    ASSERT_FALSE(sizesCall(1, commandLineArgs()).raisedError);
    auto* record = static_cast<BlockRecord*>(standin::allocationAt(0).block);
    const size_t blocksBefore = standin::allocationCount();

    EXPECT_EQ(record->inputCountHook(record->inputCountHookArg, -1), 0);
    EXPECT_EQ(record->outputCountHook(record->outputCountHookArg, INT32_MIN), 0);
    EXPECT_EQ(record->sizes[sizesWordInputPortCount], 0u);
    EXPECT_EQ(record->sizes[sizesWordOutputPortCount], 0u);
    EXPECT_EQ(record->sizes[sizesWordPortFlags], 0u) << "a refused count changes nothing";
    EXPECT_EQ(standin::allocationCount(), blocksBefore);

    EXPECT_EQ(record->inputCountHook(record->inputCountHookArg, 0), 1);
    EXPECT_EQ(record->sizes[sizesWordInputPortCount], 0u);
    EXPECT_EQ(record->sizes[sizesWordPortFlags], 2u);
    EXPECT_EQ(record->inputPorts, nullptr);
    EXPECT_EQ(standin::allocationCount(), blocksBefore) << "a count of 0 allocates nothing";

    EXPECT_EQ(record->outputCountHook(record->outputCountHookArg, 3), 1);
    EXPECT_EQ(record->sizes[sizesWordOutputPortCount], 3u);
    EXPECT_EQ(record->sizes[sizesWordInputPortCount], 0u) << "the output hook leaves the input side";
    EXPECT_EQ(record->inputPorts, nullptr);
    ASSERT_EQ(standin::allocationCount(), blocksBefore + 1);
    const standin::Allocation outputs = standin::allocationAt(blocksBefore);
    EXPECT_EQ(outputs.count * outputs.size, 168u);
    ASSERT_EQ(record->outputPorts, outputs.block);
    const std::vector<unsigned char> zeros(168, 0);
    EXPECT_EQ(std::memcmp(record->outputPorts, zeros.data(), 168), 0);

    record->sizes[sizesWordPortFlags] = 0x1;  // bit 0 belongs to the host: the hooks never touch it
    EXPECT_EQ(record->inputCountHook(record->inputCountHookArg, 2), 1);
    EXPECT_EQ(record->sizes[sizesWordInputPortCount], 2u);
    EXPECT_EQ(record->sizes[sizesWordOutputPortCount], 3u);
    EXPECT_EQ(record->outputPorts, outputs.block);
    EXPECT_EQ(record->sizes[sizesWordPortFlags], 0x3u);
    const standin::Allocation inputs = standin::allocationAt(blocksBefore + 1);
    EXPECT_EQ(inputs.count * inputs.size, 128u);
    EXPECT_EQ(record->inputPorts, inputs.block);

    // Called again: a new array; the first stays with the host's allocator.
    EXPECT_EQ(record->inputCountHook(record->inputCountHookArg, 1), 1);
    EXPECT_EQ(record->inputPorts, standin::allocationAt(blocksBefore + 2).block);
    EXPECT_NE(record->inputPorts, inputs.block);
}

// ---- The checks, their messages and their order ------------------------------------------

struct CheckCase {
    const char* what;
    int leftCount;
    int rightCount;             // arguments passed; the flag sits in argument 4 when there is one
    std::function<const mxArray*()> flag;
    std::string message;
    std::vector<HostCall> calls;  // every host call the module makes, in order
};

TEST_F(SizesCall, EachFailedCheckGivesItsMessageAndMakesNoLaterHostCall) {
    const std::vector<HostCall> valueCalls = {HostCall::getM, HostCall::getN, HostCall::isComplex,
                                              HostCall::isNumeric, HostCall::getScalar, HostCall::errMsgTxt};
    auto scalar = [](double v) { return [v] { return static_cast<const mxArray*>(standin::makeScalar(v)); }; };
    const std::vector<CheckCase> cases = {
        {"3 right-hand arguments", 1, 3, scalar(0), tooFewRight, {HostCall::errMsgTxt}},
        {"no right-hand arguments", 0, 0, scalar(0), tooFewRight, {HostCall::errMsgTxt}},
        {"negative right-hand count", 0, -1, scalar(0), tooFewRight, {HostCall::errMsgTxt}},
        {"3 right-hand arguments and 2 left", 2, 3, scalar(0), tooFewRight, {HostCall::errMsgTxt}},
        {"2 left-hand slots", 2, 4, scalar(0), tooManyLeft, {HostCall::errMsgTxt}},
        {"INT32_MAX left-hand slots", INT32_MAX, 4, scalar(0), tooManyLeft, {HostCall::errMsgTxt}},
        {"1x2 flag", 1, 4, [] { return standin::makeArray(standin::ArrayClass::doubleClass, 1, 2); }, notInteger,
         {HostCall::getM, HostCall::getN, HostCall::errMsgTxt}},
        {"empty flag", 1, 4, [] { return standin::makeArray(standin::ArrayClass::doubleClass, 0, 0); }, notInteger,
         {HostCall::getM, HostCall::getN, HostCall::errMsgTxt}},
        {"complex 0", 1, 4, [] { return standin::makeComplexScalar(0, 0); }, notInteger,
         {HostCall::getM, HostCall::getN, HostCall::isComplex, HostCall::errMsgTxt}},
        {"non-numeric flag", 1, 4, [] { return standin::makeArray(standin::ArrayClass::charClass, 1, 1); }, notInteger,
         {HostCall::getM, HostCall::getN, HostCall::isComplex, HostCall::isNumeric, HostCall::errMsgTxt}},
        {"0.5", 1, 4, scalar(0.5), notInteger, valueCalls},
        {"NaN", 1, 4, scalar(nan), notInteger, valueCalls},
        {"infinity", 1, 4, scalar(inf), notInteger, valueCalls},
        {"-infinity", 0, 4, scalar(-inf), notInteger, valueCalls},
        {"2147483648", 1, 4, scalar(2147483648.0), notInteger, valueCalls},
        {"-2147483649", 1, 4, scalar(-2147483649.0), notInteger, valueCalls},
        {"3", 1, 4, scalar(3), invalidFlag, valueCalls},
        {"101", 1, 4, scalar(101), invalidFlag, valueCalls},
        {"-2147483648", 0, 4, scalar(-2147483648.0), invalidFlag, valueCalls},
        {"2147483647", 0, 4, scalar(2147483647.0), invalidFlag, valueCalls},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        standin::reset();
        standin::HostRecord host = standin::makeHostRecord();
        const RecordBytes before = snapshot(host);
        std::vector<const mxArray*> args = {standin::makeArray(standin::ArrayClass::doubleClass, 0, 0),
                                            standin::makeRecordCarrier(host.record),
                                            standin::makeArray(standin::ArrayClass::doubleClass, 0, 0), c.flag()};
        args.resize(static_cast<size_t>(std::max(c.rightCount, 0)));
        standin::clearLogs();
        mxArray* leftSlots[2] = {nullptr, nullptr};
        const standin::CallOutcome outcome =
            standin::callModule(entryPoint(), c.leftCount, leftSlots, c.rightCount, args.data());
        EXPECT_TRUE(outcome.raisedError);
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_EQ(loggedCalls(), c.calls);
        EXPECT_EQ(leftSlots[0], nullptr) << "slot 1 is not written";
        EXPECT_EQ(standin::allocationCount(), 0u);
        const RecordBytes after = snapshot(host);
        EXPECT_EQ(before.record, after.record) << "the host record is untouched";
    }
}

// The host calls of calls that pass every check: the checks' calls in order, then the vector is
// made before any record is touched (so a host library that cannot make it leaves a host record
// as it was), then the stand-alone record's blocks. A two-row carrier is also asked for its
// columns, its class and its storage before its two elements are read.
TEST_F(SizesCall, CompletedCallsMakeTheirHostCallsInOrder) {
    struct Logged {
        HostCall call;
        const void* argument;  // the array asked about; null where the call takes none
    };
    auto logged = [] {
        std::vector<Logged> calls;
        for (size_t i = 0; i < standin::callCount(); ++i) {
            const standin::CallEntry e = standin::callAt(i);
            const bool onArray = e.call != HostCall::calloc && e.call != HostCall::createDoubleMatrix && e.call != HostCall::errMsgTxt;
            calls.push_back({e.call, onArray ? e.argument : nullptr});
        }
        return calls;
    };
    standin::HostRecord host = standin::makeHostRecord();
    standin::HostRecord stranger = standin::makeHostRecord("a_stranger");
    const double offTag[2] = {1.0, 5200228.0};
    struct Case {
        const char* what;
        const mxArray* carrier;
        int dialogParams;
        bool completes;
        std::vector<HostCall> afterCarrier;  // the calls after mxGetM of the carrier
    };
    const std::vector<Case> cases = {
        {"empty carrier", standin::makeArray(standin::ArrayClass::doubleClass, 0, 0), 0, true,
         {HostCall::createDoubleMatrix, HostCall::getPr, HostCall::calloc, HostCall::calloc}},
        {"empty carrier, two dialog parameters", standin::makeArray(standin::ArrayClass::doubleClass, 0, 0), 2, true,
         {HostCall::createDoubleMatrix, HostCall::getPr, HostCall::calloc, HostCall::calloc, HostCall::calloc}},
        {"two rows, another tag", standin::makeColumn(offTag, 2), 0, true,
         {HostCall::getN, HostCall::isDouble, HostCall::isSparse, HostCall::getPr, HostCall::createDoubleMatrix,
          HostCall::getPr, HostCall::calloc, HostCall::calloc}},
        {"two rows of another class", standin::makeArray(standin::ArrayClass::int32Class, 2, 1), 0, true,
         {HostCall::getN, HostCall::isDouble, HostCall::createDoubleMatrix, HostCall::getPr, HostCall::calloc,
          HostCall::calloc}},
        {"two sparse rows", standin::makeSparse(standin::ArrayClass::doubleClass, 2, 1, offTag), 0, true,
         {HostCall::getN, HostCall::isDouble, HostCall::isSparse, HostCall::createDoubleMatrix, HostCall::getPr,
          HostCall::calloc, HostCall::calloc}},
        {"host record", standin::makeRecordCarrier(host.record), 0, true,
         {HostCall::getN, HostCall::isDouble, HostCall::isSparse, HostCall::getPr, HostCall::createDoubleMatrix,
          HostCall::getPr}},
        {"host record of another name", standin::makeRecordCarrier(stranger.record), 0, false,
         {HostCall::getN, HostCall::isDouble, HostCall::isSparse, HostCall::getPr, HostCall::errMsgTxt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const mxArray*> extra;
        for (int i = 0; i < c.dialogParams; ++i) extra.push_back(standin::makeScalar(i));
        std::vector<const mxArray*> args = commandLineArgs(0.0, extra);
        args[1] = c.carrier;
        const mxArray* flag = args[3];
        standin::clearLogs();
        mxArray* vector = nullptr;
        EXPECT_EQ(sizesCall(1, args, &vector).raisedError, !c.completes);

        std::vector<Logged> expected = {{HostCall::getM, flag},      {HostCall::getN, flag},
                                        {HostCall::isComplex, flag}, {HostCall::isNumeric, flag},
                                        {HostCall::getScalar, flag}, {HostCall::getM, c.carrier}};
        bool vectorMade = false;
        for (HostCall call : c.afterCarrier) {
            const bool onCarrier = !vectorMade && (call == HostCall::getN || call == HostCall::getPr ||
                                                   call == HostCall::isDouble || call == HostCall::isSparse);
            if (call == HostCall::createDoubleMatrix) vectorMade = true;
            const void* argument = onCarrier ? static_cast<const void*>(c.carrier)
                                 : call == HostCall::getPr ? static_cast<const void*>(vector) : nullptr;
            expected.push_back({call, argument});
        }
        const std::vector<Logged> actual = logged();
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(standin::hostCallName(actual[i].call), std::string(standin::hostCallName(expected[i].call))) << "call " << i;
            EXPECT_EQ(actual[i].argument, expected[i].argument) << "call " << i;
        }
    }
}

TEST_F(SizesCall, NegativeZeroIsAcceptedAsFlagZero) {
    mxArray* vector = nullptr;
    ASSERT_FALSE(sizesCall(1, commandLineArgs(-0.0), &vector).raisedError);
    EXPECT_EQ(elementsOf(vector), standaloneVector());
}

// ---- Whether the second argument carries a host record -------------------------------------

struct CarrierCase {
    const char* what;
    std::function<const mxArray*(const BlockRecord*)> carrier;
    bool carriesRecord;
};

TEST_F(SizesCall, OnlyTwoRowsWithTheVersionTagCarryAHostRecord) {
    auto column = [](std::vector<double> v) { return standin::makeColumn(v.data(), v.size()); };
    auto address = [](const BlockRecord* r) {
        return static_cast<double>(static_cast<int32_t>(reinterpret_cast<uintptr_t>(r)));
    };
    const std::vector<CarrierCase> cases = {
        {"the tag", [](const BlockRecord* r) { return standin::makeRecordCarrier(r); }, true},
        {"the tag in a 2x3 array", [&](const BlockRecord* r) {
             mxArray* a = standin::makeArray(standin::ArrayClass::doubleClass, 2, 3);
             auto* d = static_cast<double*>(standin::realData(a));
             d[0] = address(r); d[1] = 5200229.0; d[2] = 1; d[3] = 2;
             return a; }, true},
        {"5200229.5", [&](const BlockRecord* r) { return column({address(r), 5200229.5}); }, false},
        {"5200228", [&](const BlockRecord* r) { return column({address(r), 5200228.0}); }, false},
        {"NaN", [&](const BlockRecord* r) { return column({address(r), nan}); }, false},
        {"three rows", [&](const BlockRecord* r) { return column({address(r), 5200229.0, 0}); }, false},
        {"one row of two", [&](const BlockRecord* r) {
             const double v[2] = {address(r), 5200229.0};
             return standin::makeRow(v, 2); }, false},
        {"two rows without data", [](const BlockRecord*) { return standin::makeArrayWithoutData(2, 1); }, false},
        {"an empty array", [](const BlockRecord*) { return standin::makeArray(standin::ArrayClass::doubleClass, 0, 0); }, false},
    };
    for (const CarrierCase& c : cases) {
        SCOPED_TRACE(c.what);
        standin::reset();
        // A record whose name would fail the name check: only a carried record is checked.
        standin::HostRecord host = standin::makeHostRecord("some_other_block");
        std::vector<const mxArray*> args = commandLineArgs();
        args[1] = c.carrier(host.record);
        const RecordBytes before = snapshot(host);
        mxArray* vector = nullptr;
        const standin::CallOutcome outcome = sizesCall(1, args, &vector);
        if (c.carriesRecord) {
            EXPECT_TRUE(outcome.raisedError);
            EXPECT_EQ(outcome.message, nameMismatch("some_other_block"));
        } else {
            ASSERT_FALSE(outcome.raisedError) << outcome.message;
            EXPECT_EQ(elementsOf(vector), standaloneVector());
            EXPECT_EQ(standin::allocationCount(), 2u) << "a stand-alone record was built";
            EXPECT_EQ(before.record, snapshot(host).record);
        }
    }
}

// ---- Host sizes calls --------------------------------------------------------------------

class HostSizesCall : public SizesCall {
protected:
    void SetUp() override {
        SizesCall::SetUp();
        host = standin::makeHostRecord();
    }
    standin::CallOutcome call(mxArray** vector = nullptr, int rightCount = 4) {
        std::vector<const mxArray*> args = commandLineArgs();
        args[1] = standin::makeRecordCarrier(host.record);
        while (static_cast<int>(args.size()) < rightCount) args.push_back(standin::makeScalar(1));
        return sizesCall(1, args, vector);
    }
    standin::HostRecord host{};
};

TEST_F(HostSizesCall, InstallsTheSixMethodsAndFillsTheSizesInTheHostRecord) {
    // Host values in every sizes word, with the unsigned and signed words all ones.
    for (unsigned w = 0; w < 38; ++w) host.record->sizes[w] = 100 + w;
    host.record->sizes[16] = 0xFFFFFFFFu;
    host.record->sizes[2] = 0xFFFFFFFFu;
    host.record->sizes[sizesWordOptions] = 0xFFFFFFFFu;
    host.record->sizesMethod = reinterpret_cast<RecordMethod>(&standin::reset);  // overwritten, whatever it held
    host.record->workWidthsMethod = reinterpret_cast<RecordMethod>(&standin::clearLogs);
    const RecordBytes before = snapshot(host);

    mxArray* vector = nullptr;
    const standin::CallOutcome outcome = call(&vector, 6);
    ASSERT_FALSE(outcome.raisedError) << outcome.message;
    const BlockRecord& r = *host.record;

    // The six slots hold the block's methods and the fallbacks; calling them shows which is which.
    for (RecordMethod m : {r.sizesMethod, r.sampleTimesMethod, r.varHitMethod, r.zeroCrossingsMethod, r.terminateMethod}) {
        EXPECT_NE(m, nullptr);
    }
    EXPECT_NE(r.outputsMethod, nullptr);
    EXPECT_EQ(r.workWidthsMethod, reinterpret_cast<RecordMethod>(&standin::clearLogs)) << "other slots unchanged";

    std::vector<double> expected;
    for (unsigned w = 0; w < 38; ++w) expected.push_back(100.0 + w);
    expected[2] = -1;                 // signed word, all ones
    expected[16] = 4294967295.0;      // unsigned word, all ones
    for (unsigned w : {0u, 1u, 7u, 8u, 9u, 10u, 20u, 22u}) expected[w] = 0;
    expected[6] = 1;
    expected[19] = 5200229;
    expected[23] = options;
    EXPECT_EQ(elementsOf(vector), expected);
    EXPECT_EQ(r.sizes[sizesWordRecordVersion], 5200229u);
    EXPECT_EQ(r.sizes[sizesWordOptions], 0x22203120u) << "bit 0x2000 stays set in the record";
    EXPECT_EQ(r.sizes[sizesWordPortFlags], 100u + 31u) << "no count was registered";

    // Only the slots and the words the call may write changed; dialog parameters are ignored.
    std::vector<size_t> allowed;
    for (size_t off : {offsetof(BlockRecord, sizesMethod), offsetof(BlockRecord, sampleTimesMethod),
                       offsetof(BlockRecord, varHitMethod), offsetof(BlockRecord, outputsMethod),
                       offsetof(BlockRecord, zeroCrossingsMethod), offsetof(BlockRecord, terminateMethod)}) {
        for (size_t i = 0; i < 4; ++i) allowed.push_back(off + i);
    }
    for (unsigned w : {0u, 1u, 6u, 7u, 8u, 9u, 10u, 19u, 20u, 22u, 23u}) {
        for (size_t i = 0; i < 4; ++i) allowed.push_back(20 + 4 * w + i);
    }
    for (size_t offset : changedRecordBytes(before, snapshot(host))) {
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), offset), allowed.end()) << "byte " << offset;
    }
    const RecordBytes after = snapshot(host);
    EXPECT_EQ(before.modelInfo, after.modelInfo);
    EXPECT_EQ(before.portMethods, after.portMethods);
    EXPECT_EQ(before.sampleTimes, after.sampleTimes);
    EXPECT_EQ(standin::allocationCount(), 0u) << "only the vector is made";
    EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 1u);
    EXPECT_EQ(r.errorText, nullptr);
}

TEST_F(HostSizesCall, InstalledMethodsAreTheBlocksAndTheFallbacks) {
    ASSERT_FALSE(call().raisedError);
    BlockRecord& r = *host.record;

    // The sizes method: ten words set, the rest (port counts, indexArg, ...) left alone; twice is once.
    standin::HostRecord other = standin::makeHostRecord();
    for (uint32_t& w : other.record->sizes) w = 7;
    r.sizesMethod(other.record);
    const RecordBytes once = snapshot(other);
    r.sizesMethod(other.record);
    EXPECT_EQ(once.record, snapshot(other).record);
    for (unsigned w = 0; w < 38; ++w) {
        uint32_t want = 7;
        if (w == 0 || w == 1 || (w >= 7 && w <= 10) || w == 20 || w == 22) want = 0;
        if (w == 6) want = 1;
        if (w == 23) want = 0x22201120;
        EXPECT_EQ(other.record->sizes[w], want) << "word " << w;
    }

    r.sampleTimesMethod(other.record);
    EXPECT_EQ(other.sampleTimes[0], -1.0);
    EXPECT_EQ(other.offsetTimes[0], 1.0);

    r.varHitMethod(other.record);
    EXPECT_STREQ(other.record->errorText,
                 "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
                 "mdlGetTimeOfNextVarHit routine");
    r.zeroCrossingsMethod(other.record);
    EXPECT_STREQ(other.record->errorText,
                 "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
                 "mdlZeroCrossings routine");

    const RecordBytes quiet = snapshot(other);
    r.outputsMethod(other.record, -2);
    r.outputsMethod(other.record, 0);
    r.terminateMethod(other.record);
    EXPECT_EQ(quiet.record, snapshot(other).record);
}

TEST_F(HostSizesCall, ASecondCallWritesTheSameValuesAgain) {
    mxArray* first = nullptr;
    mxArray* second = nullptr;
    ASSERT_FALSE(call(&first).raisedError);
    const RecordBytes once = snapshot(host);
    ASSERT_FALSE(call(&second).raisedError);
    EXPECT_EQ(once.record, snapshot(host).record);
    EXPECT_EQ(elementsOf(first), elementsOf(second));
}

TEST_F(HostSizesCall, ANameThatDiffersInAnyByteIsRefusedAndTheRecordUntouched) {
    const std::string longName(300, 'q');
    for (const std::string name : {std::string("quorvane_sfun_autodocx"), std::string("QUORVANE_SFUN_AUTODOC"),
                                   std::string("quorvane_sfun_autodo"), std::string(""), longName}) {
        SCOPED_TRACE(name.substr(0, 40));
        standin::reset();
        host = standin::makeHostRecord(name.c_str());
        const RecordBytes before = snapshot(host);
        mxArray* vector = nullptr;
        const standin::CallOutcome outcome = call(&vector);
        EXPECT_TRUE(outcome.raisedError);
        // The message is cut to the 256-byte buffer, NUL included.
        EXPECT_EQ(outcome.message, nameMismatch(name).substr(0, 255));
        EXPECT_EQ(vector, nullptr);
        EXPECT_EQ(before.record, snapshot(host).record);
        EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 0u);
    }
}

TEST_F(HostSizesCall, TheLongestNameThatFitsGivesTheWholeMessageAndOneMoreIsCut) {
    const std::string name(85, 'n');  // 170 + 85 = 255 bytes, the NUL makes 256
    host = standin::makeHostRecord(name.c_str());
    const standin::CallOutcome outcome = call();
    EXPECT_EQ(outcome.message, nameMismatch(name));
    EXPECT_EQ(std::string(outcome.message).size(), 255u);

    standin::reset();
    host = standin::makeHostRecord((name + "m").c_str());
    const standin::CallOutcome cut = call();
    EXPECT_EQ(cut.message, nameMismatch(name + "m").substr(0, 255));
    EXPECT_EQ(std::string(cut.message).size(), 255u) << "one byte too long: the last letter is cut";
}

TEST_F(HostSizesCall, AnAddressWithItsTopBitSetArrivesAsANegativeNumber) {
    // Put a copy of the host record above 2 GiB, where its address reads negative as int32.
    unsigned char* high = standin::makePagesAt(0xA0000000u, 1);
    if (high == nullptr) GTEST_SKIP() << "no memory above 2 GiB";
    auto* record = reinterpret_cast<BlockRecord*>(high);
    std::memcpy(record, host.record, sizeof(BlockRecord));
    record->root = record;
    const mxArray* carrier = standin::makeRecordCarrier(record);
    EXPECT_LT(static_cast<const double*>(standin::realData(carrier))[0], 0.0);
    std::vector<const mxArray*> args = commandLineArgs();
    args[1] = carrier;
    mxArray* vector = nullptr;
    ASSERT_FALSE(sizesCall(1, args, &vector).raisedError);
    EXPECT_EQ(record->sizes[sizesWordRecordVersion], 5200229u);
    EXPECT_EQ(record->terminateMethod != nullptr, true);
    EXPECT_EQ(elementsOf(vector)[23], options);
}

// ---- The host's error routine, whichever way it leaves the module ------------------------------

// A stand-in that cannot leave by exception skips those cases: the mingw libmex cannot throw
// through the module (each of its DLLs carries its own unwinder, which sees none of the module's
// frames); the clang-cl libmex, under the throwing-host copies of these tests, can.
constexpr const char* cannotThrow = "this stand-in's error routine cannot throw through the module";

TEST_F(SizesCall, AnErrorRoutineThatThrowsUnwindsThroughTheModuleCleanly) {
    if (!standin::setErrorMode(standin::ErrorMode::exception)) GTEST_SKIP() << cannotThrow;
    standin::HostRecord host = standin::makeHostRecord("not_this_module");
    std::vector<const mxArray*> args = commandLineArgs();
    args[1] = standin::makeRecordCarrier(host.record);
    const standin::CallOutcome refused = sizesCall(1, args);
    EXPECT_TRUE(refused.raisedError);
    EXPECT_EQ(refused.message, nameMismatch("not_this_module"));
    const standin::CallOutcome badFlag = sizesCall(1, commandLineArgs(2.5));
    EXPECT_EQ(badFlag.message, notInteger);
    // The module is still sound afterwards.
    mxArray* vector = nullptr;
    ASSERT_FALSE(sizesCall(0, commandLineArgs(), &vector).raisedError);
    EXPECT_EQ(elementsOf(vector), standaloneVector());
}

// Thousands of sizes calls that end in the error routine, every one leaving through the module's
// frames, each followed by a call that must be answered in full: a command-line or host sizes
// call, or a method call on the host record that the host sizes calls filled. QV_ERROR_ROUNDS
// sets how many (3000 unless set): the valgrind stage, where each call is slow, looks for memory
// errors and leaks along the same paths in 300.
class ErrorRoutine : public SizesCall {
protected:
    void thousandsOfErrorsEachLeaveTheNextCallAnswered();
};

void ErrorRoutine::thousandsOfErrorsEachLeaveTheNextCallAnswered() {
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    standin::HostRecord stranger = standin::makeHostRecord("quorvane_sfun_autodoX");
    const RecordBytes strangerBefore = snapshot(stranger);
    struct Failing {
        const char* what;
        int leftCount;
        std::vector<const mxArray*> args;
        std::string message;
    };
    const std::vector<Failing> failing = {
        {"3 right-hand arguments", 1, {empty, empty, empty}, tooFewRight},
        {"2 left-hand slots", 2, commandLineArgs(), tooManyLeft},
        {"flag 0.5", 1, commandLineArgs(0.5), notInteger},
        {"flag NaN", 0, commandLineArgs(nan), notInteger},
        {"complex flag", 1, {empty, empty, empty, standin::makeComplexScalar(0, 1)}, notInteger},
        {"flag 101", 1, commandLineArgs(101), invalidFlag},
        {"another block's record", 1, {empty, standin::makeRecordCarrier(stranger.record), empty, standin::makeScalar(0)},
         nameMismatch("quorvane_sfun_autodoX")},
    };

    standin::HostRecord host = standin::makeHostRecord();
    std::vector<const mxArray*> hostArgs = commandLineArgs();
    hostArgs[1] = standin::makeRecordCarrier(host.record);
    const std::vector<const mxArray*> commandLine = commandLineArgs();
    ASSERT_FALSE(sizesCall(1, hostArgs).raisedError);  // the host record now holds the block's methods

    const char* given = std::getenv("QV_ERROR_ROUNDS");
    const int rounds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 3000;
    for (int i = 0; i < rounds; ++i) {
        const Failing& f = failing[static_cast<size_t>(i) % failing.size()];
        mxArray* noVector = nullptr;
        const standin::CallOutcome refused = sizesCall(f.leftCount, f.args, &noVector);
        ASSERT_TRUE(refused.raisedError) << "round " << i << ": " << f.what;
        ASSERT_EQ(refused.message, f.message) << "round " << i << ": " << f.what;
        ASSERT_EQ(noVector, nullptr) << "round " << i << ": " << f.what;

        mxArray* vector = nullptr;
        switch (i % 4) {
        case 0: {
            const standin::CallOutcome done = sizesCall(1, commandLine, &vector);
            ASSERT_FALSE(done.raisedError) << "round " << i << ": " << done.message;
            ASSERT_EQ(elementsOf(vector), standaloneVector()) << "round " << i;
            break;
        }
        case 1: {  // installs the methods again
            host.record->sizesMethod = nullptr;
            const standin::CallOutcome done = sizesCall(0, hostArgs, &vector);
            ASSERT_FALSE(done.raisedError) << "round " << i << ": " << done.message;
            ASSERT_EQ(elementsOf(vector), standaloneVector()) << "round " << i;
            ASSERT_NE(host.record->sizesMethod, nullptr) << "round " << i;
            break;
        }
        case 2:  // sample times
            host.sampleTimes[0] = host.offsetTimes[0] = standin::sampleTimeSentinel;
            ASSERT_FALSE(methodCall(host.record, 101).raisedError) << "round " << i;
            ASSERT_EQ(host.sampleTimes[0], -1.0) << "round " << i;
            ASSERT_EQ(host.offsetTimes[0], 1.0) << "round " << i;
            break;
        default:  // an absent optional method, reported in the record
            host.record->errorText = nullptr;
            ASSERT_FALSE(methodCall(host.record, 112).raisedError) << "round " << i;
            ASSERT_NE(host.record->errorText, nullptr) << "round " << i;
            ASSERT_STREQ(host.record->errorText, "Unexpected call to mdlCheckParameters") << "round " << i;
            break;
        }
    }
    EXPECT_EQ(standin::callsOf(HostCall::errMsgTxt), static_cast<size_t>(rounds));
    EXPECT_EQ(snapshot(stranger).record, strangerBefore.record) << "a refused record stays untouched";
}

TEST_F(ErrorRoutine, ThousandsOfErrorsByLongjmpEachLeaveTheNextCallAnswered) {
    ASSERT_TRUE(standin::setErrorMode(standin::ErrorMode::jump));
    thousandsOfErrorsEachLeaveTheNextCallAnswered();
}

TEST_F(ErrorRoutine, ThousandsOfErrorsByExceptionEachLeaveTheNextCallAnswered) {
    if (!standin::setErrorMode(standin::ErrorMode::exception)) GTEST_SKIP() << cannotThrow;
    thousandsOfErrorsEachLeaveTheNextCallAnswered();
}

}  // namespace
}  // namespace moduletest
