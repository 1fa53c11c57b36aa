// Sizes calls on the built module: command-line calls on a stand-alone record, host sizes calls
// on a host record; every check with its message, before anything is written; which second
// arguments bring a host record and which bring none; the name check and what its message shows.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

#include "block_sizes.h"
#include "module_fixture.h"

namespace moduletest {
namespace {

using standin::ArrayClass;
using standin::HostCall;

const std::string banner = "MEX level2 S-function \"quorvane_sfun_autodoc\"";
const std::string tooFewRight = banner + " must be called with at least 4 right hand arguments";
const std::string tooManyLeft = banner + " called with too many left hand arguments";
const std::string notInteger = "The 4th right hand argument, FLAG, passed to " + banner + " must be an integer";
const std::string invalidFlag = "Invalid flag passed to " + banner;
// The name-mismatch message for a record named `name`, as the 256-byte buffer holds it, NUL included.
std::string nameMismatch(const std::string& name) {
    return ("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME quorvane_sfun_autodoc\", "
            "whereas name of the S-function MEX file is \"" + name + "\". The source needs to be updated")
        .substr(0, 255);
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The 38 elements of a sizes vector, after checking it is a 38-by-1 real double column.
std::vector<double> elementsOf(const mxArray* vector) {
    EXPECT_NE(vector, nullptr);
    if (vector == nullptr) return {};
    EXPECT_EQ(standin::arrayClass(vector), ArrayClass::doubleClass);
    EXPECT_EQ(mxGetM(vector), 38u);
    EXPECT_EQ(mxGetN(vector), 1u);
    EXPECT_EQ(standin::imagData(vector), nullptr);
    const auto* data = static_cast<const double*>(standin::realData(vector));
    return std::vector<double>(data, data + 38);
}

// The vector of a completed call on a record whose sizes words all held 0, as a stand-alone
// record's and a fresh host record's do: 0 but for element 6 (1), 19 (5200229) and 23 (572535072).
std::vector<double> standaloneVector() {
    std::vector<double> v;
    for (unsigned w = 0; w < sizesWordCount; ++w) v.push_back(static_cast<double>(blocksizes::afterSizesCall(w, 0)));
    return v;
}

// Where in the host calls since the log was cleared those of this kind lie (on `argument`).
std::vector<size_t> positionsOf(HostCall call) {
    std::vector<size_t> at;
    for (size_t i = 0; i < standin::callCount(); ++i) {
        if (standin::callAt(i).call == call) at.push_back(i);
    }
    return at;
}
std::vector<size_t> positionsOn(HostCall call, const void* argument) {
    std::vector<size_t> at;
    for (size_t i : positionsOf(call)) {
        if (standin::callAt(i).argument == argument) at.push_back(i);
    }
    return at;
}

// What the host calls of any completed sizes call show, whatever their order (the golden
// transcript holds that): one 38-by-1 real vector, made before any block is taken, so that a
// host library that cannot make it leaves every record as it was; no question about an argument
// but the flag (4) and the carrier (2); the carrier's data read only once its columns, class and
// storage are known, so that nothing is read past the data of an array of another shape or class.
void expectHostCallsOfACompletedCall(const std::vector<const mxArray*>& args, const mxArray* vector) {
    const std::vector<size_t> made = positionsOf(HostCall::createDoubleMatrix);
    ASSERT_EQ(made.size(), 1u);
    const standin::CallEntry create = standin::callAt(made[0]);
    EXPECT_EQ(create.values[0], 38u);
    EXPECT_EQ(create.values[1], 1u);
    EXPECT_EQ(create.values[2], 0u) << "real";
    for (size_t at : positionsOf(HostCall::calloc)) EXPECT_GT(at, made[0]) << "a block taken before the vector";
    EXPECT_TRUE(positionsOf(HostCall::errMsgTxt).empty());
    const mxArray* carrier = args.size() > 1 ? args[1] : nullptr;
    for (size_t i = 0; i < standin::callCount(); ++i) {
        const standin::CallEntry e = standin::callAt(i);
        if (e.call == HostCall::calloc || e.call == HostCall::createDoubleMatrix) continue;
        const bool onFlag = args.size() > 3 && e.argument == args[3];
        const bool onVector = vector != nullptr && e.argument == vector && i > made[0];
        EXPECT_TRUE(onFlag || e.argument == carrier || onVector)
            << "call " << i << ", " << standin::hostCallName(e.call) << ", asks about another argument";
    }
    const std::vector<size_t> carrierRead = positionsOn(HostCall::getPr, carrier);
    if (!carrierRead.empty()) {
        for (HostCall question : {HostCall::getN, HostCall::isDouble, HostCall::isSparse}) {
            const std::vector<size_t> asked = positionsOn(question, carrier);
            EXPECT_TRUE(!asked.empty() && asked[0] < carrierRead[0])
                << "the carrier's data read before " << standin::hostCallName(question) << " was asked";
        }
    }
}

// A copy of a well-formed host record (its own name, its own root) at `at`, aligned or not.
uintptr_t placeRecord(unsigned char* at, const standin::HostRecord& host) {
    std::memcpy(at, host.record, sizeof(BlockRecord));
    std::memcpy(at + offsetof(BlockRecord, root), &at, sizeof at);
    return reinterpret_cast<uintptr_t>(at);
}

// The second argument of a sizes call that brings `address` for a host record.
mxArray* carrierAt(uintptr_t address) {
    const double column[2] = {static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address))),
                              static_cast<double>(recordVersion)};
    return standin::makeColumn(column, 2);
}

// An array of the class and shape whose data hold `bytes` (repeated to fill it): a reader that
// took the data as doubles would find the value these bytes spell.
mxArray* arrayHolding(ArrayClass cls, size_t rows, size_t columns, const void* bytes, size_t count) {
    mxArray* array = standin::makeArray(cls, rows, columns);
    auto* data = static_cast<unsigned char*>(standin::realData(array));
    const size_t size = standin::realDataBytes(array);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<const unsigned char*>(bytes)[i % count];
    return array;
}

// The six methods a host sizes call installs, as it installed them in a record of its own.
struct InstalledMethods {
    RecordMethod sizes, sampleTimes, varHit;
    OutputsMethod outputs;
    RecordMethod zeroCrossings, terminate;
};

class SizesCall : public ModuleTest {
protected:
    // What a host sizes call installs, from a call on a record made for it (run before a
    // test's own calls: it leaves blocks, arrays and host calls in the logs).
    InstalledMethods installedMethods() {
        standin::HostRecord reference = standin::makeHostRecord();
        std::vector<const mxArray*> args = commandLineArgs();
        args[1] = standin::makeRecordCarrier(reference.record);
        EXPECT_FALSE(sizesCall(1, args).raisedError);
        const BlockRecord& r = *reference.record;
        return {r.sizesMethod, r.sampleTimesMethod, r.varHitMethod, r.outputsMethod, r.zeroCrossingsMethod,
                r.terminateMethod};
    }

    // A record a completed host sizes call set up: the six methods installed, the version and the
    // options word with the sizes call's bit.
    static void expectSetUp(const BlockRecord& r, const InstalledMethods& installed) {
        EXPECT_EQ(r.sizesMethod, installed.sizes);
        EXPECT_EQ(r.sampleTimesMethod, installed.sampleTimes);
        EXPECT_EQ(r.varHitMethod, installed.varHit);
        EXPECT_EQ(r.outputsMethod, installed.outputs);
        EXPECT_EQ(r.zeroCrossingsMethod, installed.zeroCrossings);
        EXPECT_EQ(r.terminateMethod, installed.terminate);
        EXPECT_EQ(r.sizes[sizesWordRecordVersion], static_cast<uint32_t>(recordVersion));
        EXPECT_EQ(r.sizes[sizesWordOptions], blocksizes::optionsAfterSizesCall);
    }
};

// ---- Command-line sizes calls ---------------------------------------------------------------

struct CommandLineCase {
    int leftCount;
    int dialogParams;
};

TEST_F(SizesCall, CommandLineCallBuildsAStandaloneRecordAndReturnsTheVector) {
    // 7 to 17 parameters: the handles are copied in blocks of eight and then one by one; 100 of
    // alternating classes are held by handle, in order, whatever they are.
    for (const CommandLineCase c : {CommandLineCase{0, 0}, {1, 0}, {0, 2}, {1, 2}, {1, 1}, {1, 7}, {1, 8}, {1, 9},
                                    {1, 17}, {1, 100}}) {
        SCOPED_TRACE("left " + std::to_string(c.leftCount) + ", dialog parameters " + std::to_string(c.dialogParams));
        standin::reset();
        std::vector<const mxArray*> extra;
        for (int i = 0; i < c.dialogParams; ++i) {
            extra.push_back(i % 2 == 0 ? standin::makeScalar(10.0 + i) : standin::makeArray(ArrayClass::charClass, 1, 3));
        }
        const std::vector<const mxArray*> args = commandLineArgs(0.0, extra);
        standin::clearLogs();
        mxArray* vector = nullptr;
        const standin::CallOutcome outcome = sizesCall(c.leftCount, args, &vector);
        ASSERT_FALSE(outcome.raisedError) << outcome.message;
        EXPECT_EQ(elementsOf(vector), standaloneVector());
        expectHostCallsOfACompletedCall(args, vector);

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

// ---- The checks of the counts and the flag, and their messages -------------------------------

template <typename T>
mxArray* scalarOf(ArrayClass cls, T value) {
    return arrayHolding(cls, 1, 1, &value, sizeof value);
}
mxArray* sparseScalar(ArrayClass cls, double value) { return standin::makeSparse(cls, 1, 1, &value); }

struct CheckCase {
    const char* what;
    int leftCount;
    int rightCount;        // arguments passed; the flag sits in argument 4 when there is one
    bool nullRightArgs;    // no right-hand array at all
    std::function<const mxArray*()> flag;  // may give null
    const std::string* message;            // null: the call completes as flag 0
    std::vector<HostCall> laterCalls;      // the questions of the checks after the failing one: never asked
};

// Every check runs before the first write and each failed one is the last thing the call does:
// its message goes to the error routine, nothing is taken or made, no record is touched, slot 1
// stays empty, and no later check asks its questions (the carrier is not looked at). A flag is
// taken by its value whatever its numeric class and storage; the data of another class are never
// read as a double (they are narrower than one). Each case as a command-line call and as a host
// sizes call.
TEST_F(SizesCall, EachCheckPassesOrEndsTheCallWithItsMessageBeforeAnyWrite) {
    const std::vector<HostCall> everyQuestion = {HostCall::getM,      HostCall::getN,      HostCall::isComplex,
                                                 HostCall::isNumeric, HostCall::getScalar, HostCall::getPr,
                                                 HostCall::isDouble,  HostCall::isSparse};
    const std::vector<HostCall> afterShape = {HostCall::isComplex, HostCall::isNumeric, HostCall::getScalar};
    const std::vector<HostCall> afterComplex = {HostCall::isNumeric, HostCall::getScalar};
    const std::vector<HostCall> afterNumeric = {HostCall::getScalar};
    auto scalar = [](double v) { return [v] { return static_cast<const mxArray*>(standin::makeScalar(v)); }; };
    const CheckCase cases[] = {
        // The counts, before the flag is looked at.
        {"3 right-hand arguments", 1, 3, false, scalar(0), &tooFewRight, everyQuestion},
        {"no right-hand arguments", 0, 0, false, scalar(0), &tooFewRight, everyQuestion},
        {"negative right-hand count", 0, -1, false, scalar(0), &tooFewRight, everyQuestion},
        {"3 right-hand arguments and 2 left", 2, 3, false, scalar(0), &tooFewRight, everyQuestion},
        {"2 left-hand slots", 2, 4, false, scalar(0), &tooManyLeft, everyQuestion},
        {"INT32_MAX left-hand slots", INT32_MAX, 4, false, scalar(0), &tooManyLeft, everyQuestion},
        // The flag's form: one element, real, numeric, in this order.
        {"no right-hand array", 1, 4, true, scalar(0), &notInteger, everyQuestion},
        {"null 4th argument", 1, 4, false, []() -> const mxArray* { return nullptr; }, &notInteger, everyQuestion},
        {"1x2 flag", 1, 4, false, [] { return standin::makeArray(ArrayClass::doubleClass, 1, 2); }, &notInteger, afterShape},
        {"empty flag", 1, 4, false, [] { return standin::makeArray(ArrayClass::doubleClass, 0, 0); }, &notInteger, afterShape},
        {"complex 0", 1, 4, false, [] { return standin::makeComplexScalar(0, 0); }, &notInteger, afterComplex},
        {"char 1x1 flag", 1, 4, false, [] { return standin::makeArray(ArrayClass::charClass, 1, 1); }, &notInteger, afterNumeric},
        // Not numeric, though a host converts them to a value too.
        {"logical false", 1, 4, false, [] { return scalarOf<uint8_t>(ArrayClass::logicalClass, 0); }, &notInteger, afterNumeric},
        {"sparse logical false", 1, 4, false, [] { return sparseScalar(ArrayClass::logicalClass, 0.0); }, &notInteger, afterNumeric},
        {"char 0", 1, 4, false, [] { return scalarOf<uint16_t>(ArrayClass::charClass, 0); }, &notInteger, afterNumeric},
        // The flag's value: a whole number in the int32 range.
        {"0.5", 1, 4, false, scalar(0.5), &notInteger, {}},
        {"NaN", 1, 4, false, scalar(nan), &notInteger, {}},
        {"infinity", 1, 4, false, scalar(inf), &notInteger, {}},
        {"-infinity", 0, 4, false, scalar(-inf), &notInteger, {}},
        {"2147483648", 1, 4, false, scalar(2147483648.0), &notInteger, {}},
        {"-2147483649", 1, 4, false, scalar(-2147483649.0), &notInteger, {}},
        {"uint32 4294967295", 1, 4, false, [] { return scalarOf<uint32_t>(ArrayClass::uint32Class, UINT32_MAX); }, &notInteger, {}},
        {"single 0.5", 1, 4, false, [] { return scalarOf<float>(ArrayClass::singleClass, 0.5f); }, &notInteger, {}},
        {"single NaN", 1, 4, false, [] { return scalarOf<float>(ArrayClass::singleClass, std::nanf("")); }, &notInteger, {}},
        {"int64 2^40", 1, 4, false, [] { return scalarOf<int64_t>(ArrayClass::int64Class, int64_t{1} << 40); }, &notInteger, {}},
        {"sparse 0.5", 1, 4, false, [] { return sparseScalar(ArrayClass::doubleClass, 0.5); }, &notInteger, {}},
        // The flag's number: 0 only.
        {"3", 1, 4, false, scalar(3), &invalidFlag, {}},
        {"101", 1, 4, false, scalar(101), &invalidFlag, {}},
        {"-2147483648", 0, 4, false, scalar(-2147483648.0), &invalidFlag, {}},
        {"2147483647", 0, 4, false, scalar(2147483647.0), &invalidFlag, {}},
        {"int32 101", 1, 4, false, [] { return scalarOf<int32_t>(ArrayClass::int32Class, 101); }, &invalidFlag, {}},
        {"int8 -1", 1, 4, false, [] { return scalarOf<int8_t>(ArrayClass::int8Class, -1); }, &invalidFlag, {}},
        {"single 3", 1, 4, false, [] { return scalarOf<float>(ArrayClass::singleClass, 3.0f); }, &invalidFlag, {}},
        {"sparse 3", 1, 4, false, [] { return sparseScalar(ArrayClass::doubleClass, 3.0); }, &invalidFlag, {}},
        // Flag 0 of every numeric class and storage, and -0.0: the call completes.
        {"-0.0", 1, 4, false, scalar(-0.0), nullptr, {}},
        {"-0.0, left 0", 0, 4, false, scalar(-0.0), nullptr, {}},
        {"int8 0", 1, 4, false, [] { return scalarOf<int8_t>(ArrayClass::int8Class, 0); }, nullptr, {}},
        {"uint8 0", 1, 4, false, [] { return scalarOf<uint8_t>(ArrayClass::uint8Class, 0); }, nullptr, {}},
        {"int16 0", 1, 4, false, [] { return scalarOf<int16_t>(ArrayClass::int16Class, 0); }, nullptr, {}},
        {"uint16 0", 1, 4, false, [] { return scalarOf<uint16_t>(ArrayClass::uint16Class, 0); }, nullptr, {}},
        {"int32 0", 1, 4, false, [] { return scalarOf<int32_t>(ArrayClass::int32Class, 0); }, nullptr, {}},
        {"uint32 0", 1, 4, false, [] { return scalarOf<uint32_t>(ArrayClass::uint32Class, 0); }, nullptr, {}},
        {"int64 0", 1, 4, false, [] { return scalarOf<int64_t>(ArrayClass::int64Class, 0); }, nullptr, {}},
        {"uint64 0", 1, 4, false, [] { return scalarOf<uint64_t>(ArrayClass::uint64Class, 0); }, nullptr, {}},
        {"single 0", 1, 4, false, [] { return scalarOf<float>(ArrayClass::singleClass, 0.0f); }, nullptr, {}},
        {"single -0", 1, 4, false, [] { return scalarOf<float>(ArrayClass::singleClass, -0.0f); }, nullptr, {}},
        {"sparse 0", 1, 4, false, [] { return sparseScalar(ArrayClass::doubleClass, 0.0); }, nullptr, {}},
    };
    // Each also with an error routine that returns to the module, which must then return at
    // once, having written nothing more.
    struct Way {
        bool withHostRecord, routineReturns;
    };
    for (const auto [withHostRecord, routineReturns] : {Way{false, false}, Way{true, false}, Way{false, true}, Way{true, true}}) {
        for (const CheckCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (withHostRecord ? ", host record" : ", command line") +
                         (routineReturns ? ", the error routine returns" : ""));
            standin::reset();
            if (routineReturns) {
                ASSERT_TRUE(standin::setErrorMode(standin::ErrorMode::returning));
            }
            standin::HostRecord host = standin::makeHostRecord();
            const RecordBytes before = snapshot(host);
            const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
            std::vector<const mxArray*> args = {empty, withHostRecord ? standin::makeRecordCarrier(host.record) : empty,
                                                empty, c.flag()};
            const mxArray* carrier = args[1];
            args.resize(static_cast<size_t>(std::max(c.rightCount, 0)));  // nothing past the count to read
            standin::clearLogs();
            mxArray* leftSlots[2] = {nullptr, nullptr};

            const standin::CallOutcome outcome = standin::callModule(entryPoint(), c.leftCount, leftSlots, c.rightCount,
                                                                     c.nullRightArgs ? nullptr : args.data());

            EXPECT_TRUE(standin::dataGuardsIntact());
            EXPECT_EQ(leftSlots[1], nullptr) << "slot 2 is never written";
            if (c.message == nullptr) {
                ASSERT_FALSE(outcome.raisedError) << outcome.message;
                EXPECT_EQ(elementsOf(leftSlots[0]), standaloneVector());
                expectHostCallsOfACompletedCall(args, leftSlots[0]);
                EXPECT_EQ(standin::allocationCount(), withHostRecord ? 0u : 2u);
                EXPECT_EQ(host.record->sizesMethod != nullptr, withHostRecord);
                continue;
            }
            EXPECT_TRUE(outcome.raisedError);
            EXPECT_EQ(outcome.message, *c.message);
            EXPECT_EQ(positionsOf(HostCall::errMsgTxt).size(), 1u);
            EXPECT_EQ(positionsOf(HostCall::errMsgTxt), std::vector<size_t>{standin::callCount() - 1})
                << "the error routine is the last host call";
            for (HostCall later : c.laterCalls) {
                EXPECT_TRUE(positionsOf(later).empty()) << standin::hostCallName(later) << " of a later check was asked";
            }
            for (HostCall question : everyQuestion) {
                EXPECT_TRUE(positionsOn(question, carrier).empty()) << "the carrier looked at before the flag passed";
            }
            EXPECT_EQ(standin::allocationCount(), 0u) << "no block is taken when a check fails";
            EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 0u);
            EXPECT_EQ(leftSlots[0], nullptr) << "slot 1 is not written";
            const RecordBytes after = snapshot(host);
            EXPECT_EQ(before.record, after.record) << "the host record is untouched";
            EXPECT_EQ(before.modelInfo, after.modelInfo);
        }
    }
}

// ---- Which second arguments bring a host record -----------------------------------------------

// What a case's second argument brings: the record at its address, or none.
struct Carried {
    const mxArray* carrier;
    const BlockRecord* record;  // the record a host sizes call sets up; null: it brings none
};

struct CarrierCase {
    const char* what;
    // The second argument, for a well-formed host record and two fresh read-write pages.
    std::function<Carried(const standin::HostRecord& host, unsigned char* pages)> make;
};

Carried none(const mxArray* carrier) { return {carrier, nullptr}; }
Carried bringing(uintptr_t address) { return {carrierAt(address), reinterpret_cast<const BlockRecord*>(address)}; }
// A record placed at `at` whose carrier is refused for where it lies.
Carried refusedAt(unsigned char* at, const standin::HostRecord& host) { return none(carrierAt(placeRecord(at, host))); }

double addressOf(const BlockRecord* r) { return static_cast<double>(static_cast<int32_t>(reinterpret_cast<uintptr_t>(r))); }

// A carrier of another class whose data hold the bytes of (address, version) as doubles.
std::function<Carried(const standin::HostRecord&, unsigned char*)> bytesOfCarrierAs(ArrayClass cls, size_t rows, size_t columns) {
    return [=](const standin::HostRecord& host, unsigned char*) {
        const double column[2] = {addressOf(host.record), static_cast<double>(recordVersion)};
        return none(arrayHolding(cls, rows, columns, column, sizeof column));
    };
}

// Only a dense double array of two rows and at least one column whose first column is
// (address, 5200229) carries a host record, and only when the address can hold one: 64 KiB or
// more, a multiple of 4, and every byte of the record readable and writable. Such a record is
// set up; any other second argument brings none, and the call completes on a stand-alone record,
// the host record untouched.
TEST_F(SizesCall, OnlyTwoRowsWithTheVersionTagAndAnAddressThatCanHoldARecordBringOne) {
    using standin::PageAccess;
    using standin::pageBytes;
    constexpr size_t recordBytes = sizeof(BlockRecord);
    auto column = [](std::vector<double> v) { return standin::makeColumn(v.data(), v.size()); };
    const double tag = static_cast<double>(recordVersion);
    const CarrierCase cases[] = {
        {"the tag", [](const standin::HostRecord& host, unsigned char*) {
             return Carried{standin::makeRecordCarrier(host.record), host.record}; }},
        {"the tag in a 2x3 array", [](const standin::HostRecord& host, unsigned char*) {
             mxArray* a = standin::makeArray(ArrayClass::doubleClass, 2, 3);
             auto* d = static_cast<double*>(standin::realData(a));
             d[0] = addressOf(host.record); d[1] = static_cast<double>(recordVersion); d[2] = 1; d[3] = 2;
             return Carried{a, host.record}; }},
        // The tag, not quite.
        {"5200229.5", [&](const standin::HostRecord& host, unsigned char*) { return none(column({addressOf(host.record), tag + 0.5})); }},
        {"5200228", [&](const standin::HostRecord& host, unsigned char*) { return none(column({addressOf(host.record), tag - 1})); }},
        {"5200228 at address 1", [&](const standin::HostRecord&, unsigned char*) { return none(column({1.0, tag - 1})); }},
        {"NaN", [&](const standin::HostRecord& host, unsigned char*) { return none(column({addressOf(host.record), nan})); }},
        // Not two rows, or no data.
        {"three rows", [&](const standin::HostRecord& host, unsigned char*) { return none(column({addressOf(host.record), tag, 0})); }},
        {"one row of two", [](const standin::HostRecord& host, unsigned char*) {
             const double v[2] = {addressOf(host.record), static_cast<double>(recordVersion)};
             return none(standin::makeRow(v, 2)); }},
        {"an empty array", [](const standin::HostRecord&, unsigned char*) {
             return none(standin::makeArray(ArrayClass::doubleClass, 0, 0)); }},
        {"double 2x0", [](const standin::HostRecord&, unsigned char*) {
             return none(standin::makeArray(ArrayClass::doubleClass, 2, 0)); }},
        {"double 2x1 without data", [](const standin::HostRecord&, unsigned char*) { return none(standin::makeArrayWithoutData(2, 1)); }},
        {"double 2x3 without data", [](const standin::HostRecord&, unsigned char*) { return none(standin::makeArrayWithoutData(2, 3)); }},
        // Sixteen bytes that would read as (address, version) if taken as doubles.
        {"int64 2x1", bytesOfCarrierAs(ArrayClass::int64Class, 2, 1)},
        {"uint64 2x1", bytesOfCarrierAs(ArrayClass::uint64Class, 2, 1)},
        {"single 2x2", bytesOfCarrierAs(ArrayClass::singleClass, 2, 2)},
        {"int32 2x2", bytesOfCarrierAs(ArrayClass::int32Class, 2, 2)},
        {"uint8 2x8", bytesOfCarrierAs(ArrayClass::uint8Class, 2, 8)},
        {"char 2x4", bytesOfCarrierAs(ArrayClass::charClass, 2, 4)},
        {"logical 2x8", bytesOfCarrierAs(ArrayClass::logicalClass, 2, 8)},
        {"int32 2x1 of zeros", [](const standin::HostRecord&, unsigned char*) {
             return none(standin::makeArray(ArrayClass::int32Class, 2, 1)); }},
        // A sparse array's data are its nonzeros: here (address, version), which would read as a
        // record; (version) alone, whose element 1 lies past the data; (1, 5200228).
        {"sparse 2x1 of (address, version)", [](const standin::HostRecord& host, unsigned char*) {
             const double v[2] = {addressOf(host.record), static_cast<double>(recordVersion)};
             return none(standin::makeSparse(ArrayClass::doubleClass, 2, 1, v)); }},
        {"sparse 2x1 of (0, version)", [](const standin::HostRecord&, unsigned char*) {
             const double v[2] = {0.0, static_cast<double>(recordVersion)};
             return none(standin::makeSparse(ArrayClass::doubleClass, 2, 1, v)); }},
        {"sparse 2x1 of (1, 5200228)", [](const standin::HostRecord&, unsigned char*) {
             const double v[2] = {1.0, static_cast<double>(recordVersion - 1)};
             return none(standin::makeSparse(ArrayClass::doubleClass, 2, 1, v)); }},
        // Addresses that cannot hold a record.
        {"address 0", [&](const standin::HostRecord&, unsigned char*) { return none(column({0.0, tag})); }},
        {"address -0.0", [&](const standin::HostRecord&, unsigned char*) { return none(column({-0.0, tag})); }},
        {"address 0.75", [&](const standin::HostRecord&, unsigned char*) { return none(column({0.75, tag})); }},
        {"address 1", [](const standin::HostRecord&, unsigned char*) { return none(carrierAt(1)); }},
        {"address 4096", [](const standin::HostRecord&, unsigned char*) { return none(carrierAt(4096)); }},
        {"address 65532, below 64 KiB", [](const standin::HostRecord&, unsigned char*) { return none(carrierAt(65532)); }},
        {"address -4, the record would pass the top of memory", [](const standin::HostRecord&, unsigned char*) {
             return none(carrierAt(0xFFFFFFFCu)); }},
        {"a record two bytes in, not a multiple of 4", [](const standin::HostRecord& host, unsigned char* pages) {
             return refusedAt(pages + 2, host); }},
        {"a record in a page without access", [](const standin::HostRecord& host, unsigned char* pages) {
             const Carried carried = refusedAt(pages, host);
             standin::setPageAccess(pages, PageAccess::none);
             return carried; }},
        {"a record in a read-only page", [](const standin::HostRecord& host, unsigned char* pages) {
             const Carried carried = refusedAt(pages, host);
             standin::setPageAccess(pages, PageAccess::readOnly);
             return carried; }},
        {"a record that runs into a page without access", [](const standin::HostRecord& host, unsigned char* pages) {
             const Carried carried = refusedAt(pages + pageBytes - recordBytes + 4, host);
             standin::setPageAccess(pages + pageBytes, PageAccess::none);
             return carried; }},
        {"a record that runs into a read-only page", [](const standin::HostRecord& host, unsigned char* pages) {
             const Carried carried = refusedAt(pages + pageBytes - 8, host);
             standin::setPageAccess(pages + pageBytes, PageAccess::readOnly);
             return carried; }},
#if defined(_WIN32)
        {"a record in a guard page", [](const standin::HostRecord& host, unsigned char* pages) {
             const Carried carried = refusedAt(pages, host);
             standin::setPageAccess(pages, PageAccess::guard);
             return carried; }},
#endif
        // Records that just fit.
        {"a record that ends where the page without access begins", [](const standin::HostRecord& host, unsigned char* pages) {
             const Carried carried = bringing(placeRecord(pages + pageBytes - recordBytes, host));
             standin::setPageAccess(pages + pageBytes, PageAccess::none);
             return carried; }},
        {"a record across two read-write pages", [](const standin::HostRecord& host, unsigned char* pages) {
             return bringing(placeRecord(pages + pageBytes - 100, host)); }},
    };
    const InstalledMethods installed = installedMethods();
    for (const CarrierCase& c : cases) {
        SCOPED_TRACE(c.what);
        standin::reset();
        const standin::HostRecord host = standin::makeHostRecord();
        const Carried carried = c.make(host, standin::makePages(2));
        std::vector<const mxArray*> args = commandLineArgs();
        args[1] = carried.carrier;
        const RecordBytes before = snapshot(host);
        standin::clearLogs();
        mxArray* vector = nullptr;

        const standin::CallOutcome outcome = sizesCall(1, args, &vector);

        ASSERT_FALSE(outcome.raisedError) << outcome.message;
        EXPECT_EQ(elementsOf(vector), standaloneVector());
        expectHostCallsOfACompletedCall(args, vector);
        if (carried.record != nullptr) {
            EXPECT_EQ(standin::allocationCount(), 0u) << "no stand-alone record";
            expectSetUp(*carried.record, installed);
            continue;
        }
        ASSERT_EQ(standin::allocationCount(), 2u) << "a stand-alone record and its ModelInfo";
        EXPECT_EQ(standin::allocationAt(0).size, sizeof(BlockRecord));
        EXPECT_EQ(standin::allocationAt(1).size, sizeof(ModelInfo));
        EXPECT_EQ(before.record, snapshot(host).record) << "the host record is not touched";
    }
}

// The lowest address a host record may have: 64 KiB, the first address Windows ever maps and
// the lowest Linux maps by default. Only where the system lets this process map pages there:
// where it does not, no record can lie there either, and the bound's own place is held by
// SystemCalls.ACarrierBelow64KiBIsRefusedBeforeAnythingIsAsked (which sees whether the system
// is asked at all; Windows maps nothing below 64 KiB, so there a record below cannot exist).
std::string whyNoPagesAt(uintptr_t address) {
    std::string why = "the system maps no page at " + std::to_string(address) + " for this process";
#if !defined(_WIN32)
    if (FILE* setting = std::fopen("/proc/sys/vm/mmap_min_addr", "r")) {
        unsigned long lowest = 0;
        if (std::fscanf(setting, "%lu", &lowest) == 1) why += " (vm.mmap_min_addr is " + std::to_string(lowest) + ")";
        std::fclose(setting);
    }
    return why + "; the address check's edge is held by the system call tests";
#else
    return why + ": no record can lie there";
#endif
}

constexpr uintptr_t lowestRecordAddress = 0x10000;

TEST_F(SizesCall, ARecordAtExactly64KiBIsTaken) {
    const InstalledMethods installed = installedMethods();
    standin::reset();
    unsigned char* page = standin::makePagesAt(lowestRecordAddress, 1);
    if (page == nullptr) GTEST_SKIP() << whyNoPagesAt(lowestRecordAddress);
    const uintptr_t address = placeRecord(page, standin::makeHostRecord());
    ASSERT_EQ(address, lowestRecordAddress);
    std::vector<const mxArray*> args = commandLineArgs();
    args[1] = carrierAt(address);
    const standin::CallOutcome outcome = sizesCall(1, args);
    EXPECT_FALSE(outcome.raisedError) << outcome.message;
    EXPECT_EQ(standin::allocationCount(), 0u) << "no stand-alone record";
    expectSetUp(*reinterpret_cast<const BlockRecord*>(address), installed);
}

TEST_F(SizesCall, ARecordAWordBelow64KiBIsNotTakenWhereverItLies) {
    // Two pages, so that the record's every byte can be read and written.
    unsigned char* pages = standin::makePagesAt(lowestRecordAddress - standin::pageBytes, 2);
    if (pages == nullptr) GTEST_SKIP() << whyNoPagesAt(lowestRecordAddress - standin::pageBytes);
    const uintptr_t address = placeRecord(pages + standin::pageBytes - 4, standin::makeHostRecord());
    ASSERT_EQ(address, lowestRecordAddress - 4);
    const std::vector<unsigned char> before(pages, pages + 2 * standin::pageBytes);
    std::vector<const mxArray*> args = commandLineArgs();
    args[1] = carrierAt(address);
    const standin::CallOutcome outcome = sizesCall(1, args);
    EXPECT_FALSE(outcome.raisedError) << outcome.message;
    EXPECT_EQ(standin::allocationCount(), 2u) << "a stand-alone record";
    EXPECT_EQ(before, std::vector<unsigned char>(pages, pages + 2 * standin::pageBytes)) << "the record is untouched";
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

// Words whose top bit the host set, with the element each must give: signed words negative,
// unsigned ones (15 to 18) above 2^31.
struct TopBitWord {
    unsigned word;
    uint32_t bits;
    double element;
};
const TopBitWord topBitWords[] = {
    {2, 0xFFFFFFFFu, -1.0},          {14, 0x80000000u, -2147483648.0}, {15, 0x80000000u, 2147483648.0},
    {16, 0xFFFFFFFFu, 4294967295.0}, {17, 0xFFFFFFFEu, 4294967294.0},  {18, 0x80000001u, 2147483649.0},
    {24, 0x80000000u, -2147483648.0}, {37, 0xFFFFFFFFu, -1.0},
};

TEST_F(HostSizesCall, FillsTheSizesInTheHostRecordAndLeavesEverythingElse) {
    // Host values in every sizes word: 100 + the word, some with the top bit set; the options
    // word all ones, which the block replaces.
    for (unsigned w = 0; w < 38; ++w) host.record->sizes[w] = 100 + w;
    for (const TopBitWord& t : topBitWords) host.record->sizes[t.word] = t.bits;
    host.record->sizes[sizesWordOptions] = 0xFFFFFFFFu;
    host.record->workWidthsMethod = reinterpret_cast<RecordMethod>(&standin::clearLogs);
    const RecordBytes before = snapshot(host);
    const std::vector<uint32_t> hostWords(host.record->sizes, host.record->sizes + 38);

    mxArray* vector = nullptr;
    const standin::CallOutcome outcome = call(&vector, 6);
    ASSERT_FALSE(outcome.raisedError) << outcome.message;
    const BlockRecord& r = *host.record;

    const std::vector<double> elements = elementsOf(vector);
    ASSERT_EQ(elements.size(), 38u);
    for (unsigned w = 0; w < 38; ++w) {
        const uint32_t word = blocksizes::afterSizesCall(w, hostWords[w]);
        EXPECT_EQ(r.sizes[w], word) << "word " << w;
        double element = static_cast<double>(word);
        for (const TopBitWord& t : topBitWords) {
            if (t.word == w) element = t.element;
        }
        EXPECT_EQ(elements[w], element) << "element " << w;
    }
    EXPECT_EQ(r.sizes[sizesWordOptions], 0x22203120u) << "bit 0x2000 stays set in the record";
    EXPECT_EQ(r.sizes[sizesWordPortFlags], 100u + 31u) << "no count was registered";
    EXPECT_EQ(r.workWidthsMethod, reinterpret_cast<RecordMethod>(&standin::clearLogs)) << "other slots unchanged";

    // Only the six slots and the words the call may write changed; dialog parameters are ignored.
    std::vector<size_t> allowed;
    for (size_t off : {offsetof(BlockRecord, sizesMethod), offsetof(BlockRecord, sampleTimesMethod),
                       offsetof(BlockRecord, varHitMethod), offsetof(BlockRecord, outputsMethod),
                       offsetof(BlockRecord, zeroCrossingsMethod), offsetof(BlockRecord, terminateMethod)}) {
        for (size_t i = 0; i < 4; ++i) allowed.push_back(off + i);
    }
    for (unsigned w = 0; w < sizesWordCount; ++w) {
        if (!blocksizes::sizesCallWrites(w)) continue;
        for (size_t i = 0; i < 4; ++i) allowed.push_back(offsetof(BlockRecord, sizes) + 4 * w + i);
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

// What the host left in the six slots, to be overwritten: methods that count their calls.
int strayCalls = 0;
void QV_CDECL strayRecordMethod(BlockRecord*) { ++strayCalls; }
void QV_CDECL strayOutputsMethod(BlockRecord*, int32_t) { ++strayCalls; }

TEST_F(HostSizesCall, InstallsTheBlocksMethodsAndTheFallbacksWhateverTheSlotsHeld) {
    strayCalls = 0;
    BlockRecord& r = *host.record;
    r.sizesMethod = r.sampleTimesMethod = r.varHitMethod = r.zeroCrossingsMethod = r.terminateMethod = strayRecordMethod;
    r.outputsMethod = strayOutputsMethod;
    ASSERT_FALSE(call().raisedError);
    ASSERT_TRUE(r.sizesMethod && r.sampleTimesMethod && r.varHitMethod && r.outputsMethod && r.zeroCrossingsMethod &&
                r.terminateMethod) << "each is called below, which shows what it is";

    // The sizes method: ten words set, the rest (port counts, indexArg, ...) left alone; twice is once.
    standin::HostRecord other = standin::makeHostRecord();
    for (uint32_t& w : other.record->sizes) w = 7;
    r.sizesMethod(other.record);
    const RecordBytes once = snapshot(other);
    r.sizesMethod(other.record);
    EXPECT_EQ(once.record, snapshot(other).record);
    for (unsigned w = 0; w < 38; ++w) {
        EXPECT_EQ(other.record->sizes[w], blocksizes::afterSizesMethod(w, 7)) << "word " << w;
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
    EXPECT_EQ(strayCalls, 0) << "a slot still held what the host had left in it";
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
    EXPECT_EQ(standin::allocationCount(), 0u) << "no stand-alone record";
    EXPECT_EQ(elementsOf(vector), standaloneVector());
    expectSetUp(*record, installedMethods());
}

// ---- The name check ----------------------------------------------------------------------------

// A text of `text` (its NUL included when `withNul`) that ends exactly where a page without
// access begins.
const char* textBeforeNoAccessPage(const char* text, bool withNul) {
    unsigned char* pages = standin::makePages(2);
    const size_t bytes = std::strlen(text) + (withNul ? 1 : 0);
    unsigned char* at = pages + standin::pageBytes - bytes;
    std::memcpy(at, text, bytes);
    standin::setPageAccess(pages + standin::pageBytes, standin::PageAccess::none);
    return reinterpret_cast<const char*>(at);
}

// The text in a page of its own, of the given access.
const char* textInPage(const char* text, standin::PageAccess access) {
    unsigned char* page = standin::makePages(1);
    std::memcpy(page, text, std::strlen(text) + 1);
    standin::setPageAccess(page, access);
    return reinterpret_cast<const char*>(page);
}

struct NameCase {
    const char* what;
    std::function<const char*()> place;  // the record's blockName
    const char* shown;                   // the name the mismatch message shows; null: the name matches
};

// Only the module's own name, its NUL included, passes; the message shows the record's name as
// far as it can be read and as far as the 256-byte buffer holds it (the longest name of a whole
// message has 85 characters). Each case also on a stack full of letters, where a name shown
// from bytes the module did not copy would show them.
TEST_F(HostSizesCall, OnlyTheModulesOwnNamePassesAndTheMessageShowsWhatCanBeRead) {
    const std::string q300(300, 'q'), n85(85, 'n'), n86 = n85 + "n";
    const NameCase cases[] = {
        {"one character more", [] { return "quorvane_sfun_autodocx"; }, "quorvane_sfun_autodocx"},
        {"letter case", [] { return "QUORVANE_SFUN_AUTODOC"; }, "QUORVANE_SFUN_AUTODOC"},
        {"one character less", [] { return "quorvane_sfun_autodo"; }, "quorvane_sfun_autodo"},
        {"empty", [] { return ""; }, ""},
        {"300 characters: the message is cut", [&] { return q300.c_str(); }, q300.c_str()},
        {"85 characters: the longest whole message", [&] { return n85.c_str(); }, n85.c_str()},
        {"86 characters: its last letter is cut", [&] { return n86.c_str(); }, n86.c_str()},
        {"null", []() -> const char* { return nullptr; }, ""},
        {"the whole name, its NUL the last readable byte",
         [] { return textBeforeNoAccessPage("quorvane_sfun_autodoc", true); }, nullptr},
        {"the name in a read-only page", [] { return textInPage("quorvane_sfun_autodoc", standin::PageAccess::readOnly); }, nullptr},
        {"the name without its NUL before the page without access",
         [] { return textBeforeNoAccessPage("quorvane_sfun_autodoc", false); }, "quorvane_sfun_autodoc"},
        {"a part of the name before the page without access",
         [] { return textBeforeNoAccessPage("quorvane_s", false); }, "quorvane_s"},
        {"a name in a page without access", [] { return textInPage("quorvane_sfun_autodoc", standin::PageAccess::none); }, ""},
#if defined(_WIN32)
        {"a name in a guard page", [] { return textInPage("quorvane_sfun_autodoc", standin::PageAccess::guard); }, ""},
#endif
        {"a name at address 1", [] { return reinterpret_cast<const char*>(uintptr_t{1}); }, ""},
        // Within the copy's limit of the top of memory, which no process can map on either platform.
        {"a name 16 bytes below the top of memory", [] { return reinterpret_cast<const char*>(~uintptr_t{15}); }, ""},
        {"a name in the last byte of memory", [] { return reinterpret_cast<const char*>(~uintptr_t{0}); }, ""},
    };
    const InstalledMethods installed = installedMethods();
    // Each also with an error routine that returns to the module, which must then return at
    // once, having written nothing more.
    struct Way {
        bool filledStack, routineReturns;
    };
    for (const auto [filledStack, routineReturns] : {Way{false, false}, Way{true, false}, Way{false, true}, Way{true, true}}) {
        for (const NameCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (filledStack ? ", on a filled stack" : "") +
                         (routineReturns ? ", the error routine returns" : ""));
            standin::reset();
            if (routineReturns) {
                ASSERT_TRUE(standin::setErrorMode(standin::ErrorMode::returning));
            }
            host = standin::makeHostRecord();
            host.record->blockName = c.place();
            const RecordBytes before = snapshot(host);
            mxArray* leftSlots[2] = {nullptr, nullptr};
            const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
            const mxArray* rightArgs[4] = {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0.0)};

            const standin::CallOutcome outcome = filledStack ? callOnFilledStack(1, leftSlots, 4, rightArgs)
                                                             : standin::callModule(entryPoint(), 1, leftSlots, 4, rightArgs);

            if (c.shown == nullptr) {
                EXPECT_FALSE(outcome.raisedError) << outcome.message;
                EXPECT_EQ(elementsOf(leftSlots[0]), standaloneVector());
                expectSetUp(*host.record, installed);
                continue;
            }
            EXPECT_TRUE(outcome.raisedError);
            EXPECT_EQ(outcome.message, nameMismatch(c.shown));
            EXPECT_EQ(leftSlots[0], nullptr);
            EXPECT_EQ(before.record, snapshot(host).record);
            EXPECT_EQ(standin::allocationCount(), 0u);
            EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 0u);
            const std::vector<size_t> error = positionsOf(HostCall::errMsgTxt);
            ASSERT_EQ(error, std::vector<size_t>{standin::callCount() - 1}) << "the error routine is the last host call";
            if (filledStack) {
                EXPECT_TRUE(liesOnFilledStack(standin::callAt(error[0]).argument))
                    << "the module's message buffer, and so its frames, did not lie on the filled stack";
            }
        }
    }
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

// Sizes calls that end in the error routine, every one leaving through the module's frames, each
// followed by a call that must be answered in full: a command-line or host sizes call, or a
// method call on the host record that the host sizes calls filled. Seven errors and four kinds
// of answer: 28 rounds pair each error with each answer once, and the second 28 show that
// nothing the first left behind changes an answer.
class ErrorRoutine : public SizesCall {
protected:
    void everyErrorLeavesTheNextCallAnswered();
};

void ErrorRoutine::everyErrorLeavesTheNextCallAnswered() {
    const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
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
    constexpr int answerKinds = 4;

    standin::HostRecord host = standin::makeHostRecord();
    std::vector<const mxArray*> hostArgs = commandLineArgs();
    hostArgs[1] = standin::makeRecordCarrier(host.record);
    const std::vector<const mxArray*> commandLine = commandLineArgs();
    ASSERT_FALSE(sizesCall(1, hostArgs).raisedError);  // the host record now holds the block's methods

    const int rounds = 2 * static_cast<int>(failing.size()) * answerKinds;
    for (int i = 0; i < rounds; ++i) {
        const Failing& f = failing[static_cast<size_t>(i) % failing.size()];
        mxArray* noVector = nullptr;
        const standin::CallOutcome refused = sizesCall(f.leftCount, f.args, &noVector);
        ASSERT_TRUE(refused.raisedError) << "round " << i << ": " << f.what;
        ASSERT_EQ(refused.message, f.message) << "round " << i << ": " << f.what;
        ASSERT_EQ(noVector, nullptr) << "round " << i << ": " << f.what;

        mxArray* vector = nullptr;
        switch (i % answerKinds) {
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

TEST_F(ErrorRoutine, EveryErrorByLongjmpLeavesEveryKindOfNextCallAnswered) {
    ASSERT_TRUE(standin::setErrorMode(standin::ErrorMode::jump));
    everyErrorLeavesTheNextCallAnswered();
}

TEST_F(ErrorRoutine, EveryErrorByExceptionLeavesEveryKindOfNextCallAnswered) {
    if (!standin::setErrorMode(standin::ErrorMode::exception)) GTEST_SKIP() << cannotThrow;
    everyErrorLeavesTheNextCallAnswered();
}

}  // namespace
}  // namespace moduletest
