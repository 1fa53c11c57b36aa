// Calls no well-behaved host makes, through the built module: method calls whose flag or record
// is missing, records without their root or side records, sizes calls without left-hand slots,
// and a host library that cannot supply memory. Each has one defined answer, and none reads or
// writes through a missing pointer or past an array's data (the stand-in sizes every data block
// exactly). Flags of other classes, carriers that bring no record and names that end where
// memory does are among the sizes call's own cases (sizes_call_tests.cpp).
#include <cstring>

#include "module_fixture.h"

namespace moduletest {
namespace {

using standin::ArrayClass;
using standin::HostCall;

constexpr const char* invalidFlag = "Invalid flag encountered in simulink";
constexpr const char* banner = "MEX level2 S-function \"quorvane_sfun_autodoc\"";

std::string bannerMessage(const char* pattern) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, banner);
    return text;
}
const std::string outOfMemory = bannerMessage("%s could not get memory from the host library for the sizes call");

// A method that counts its calls, for every shape the dispatch can use.
int methodCalls = 0;
void QV_CDECL countRecord(BlockRecord*) { ++methodCalls; }
void QV_CDECL countPortValue(BlockRecord*, int32_t, int32_t) { ++methodCalls; }
void QV_CDECL countPortDims(BlockRecord*, int32_t, void*) { ++methodCalls; }
void QV_CDECL countPortSampleTime(BlockRecord*, int32_t, double, double) { ++methodCalls; }

// Every optional method present, with portFlags saying the shared slots hold width methods.
void installEveryMethod(const standin::HostRecord& host, bool dimsSlots) {
    BlockRecord& r = *host.record;
    r.workWidthsMethod = countRecord;
    r.checkParamsMethod = countRecord;
    r.inputDataTypeMethod = r.outputDataTypeMethod = countPortValue;
    r.inputComplexMethod = r.outputComplexMethod = countPortValue;
    r.inputSampleTimeMethod = r.outputSampleTimeMethod = countPortSampleTime;
    if (dimsSlots) {
        r.inputWidthMethod.dimsMethod = r.outputWidthMethod.dimsMethod = countPortDims;
        r.sizes[sizesWordPortFlags] |= portFlagDimensionInfoSlots;
    } else {
        r.inputWidthMethod.widthMethod = r.outputWidthMethod.widthMethod = countPortValue;
    }
    if (host.portMethods != nullptr) {
        host.portMethods->inputFrameDataMethod = countPortValue;
        host.portMethods->defaultDimsMethod = host.portMethods->defaultDataTypesMethod =
            host.portMethods->defaultComplexMethod = countRecord;
    }
}

class MalformedCall : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        methodCalls = 0;
        host = standin::makeHostRecord();
    }
    standin::HostRecord host{};

    standin::CallOutcome rawCall(int leftCount, mxArray** leftSlots, int rightCount, const mxArray** rightArgs) {
        return standin::callModule(entryPoint(), leftCount, leftSlots, rightCount, rightArgs);
    }
};

// ---- Method calls whose flag cannot be read ------------------------------------------------

struct UnreadableFlagCase {
    const char* name;
    int rightCount;
    bool nullRightArgs;
    mxArray* (*makeFlag)();  // the 4th argument; may give null
    const char* text;        // what the root's errorText holds afterwards
};

const double workWidthsFlag = 111.0;  // a flag whose row would run a method if it were read

// A method call's flag is read with one mxGetPr and no question about its class or size: the
// host always sends a dense double with an element. An empty array or one of another class is
// therefore no input of a method call (its data would be read as a double) and is not among
// these cases; only what can be seen without asking the host is.

TEST_F(MalformedCall, AMethodCallWhoseFlagCannotBeReadIsAnInvalidFlag) {
    const UnreadableFlagCase cases[] = {
        {"well-formed, for contrast", 4, false, [] { return standin::makeScalar(workWidthsFlag); }, nullptr},
        {"right-hand count 3", 3, false, [] { return standin::makeScalar(workWidthsFlag); }, invalidFlag},
        {"right-hand count 0", 0, false, [] { return standin::makeScalar(workWidthsFlag); }, invalidFlag},
        {"right-hand count -5", -5, false, [] { return standin::makeScalar(workWidthsFlag); }, invalidFlag},
        {"no right-hand array", 4, true, [] { return standin::makeScalar(workWidthsFlag); }, invalidFlag},
        {"null 4th argument", 4, false, []() -> mxArray* { return nullptr; }, invalidFlag},
        {"1x1 without data", 4, false, [] { return standin::makeArrayWithoutData(1, 1); }, invalidFlag},
        {"rows but no data", 4, false, [] { return standin::makeArrayWithoutData(3, 0); }, invalidFlag},
    };
    for (const UnreadableFlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        methodCalls = 0;
        host = standin::makeHostRecord();
        installEveryMethod(host, false);
        const RecordBytes before = snapshot(host);
        mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(host.record), nullptr};
        const mxArray* rightArgs[4] = {nullptr, nullptr, nullptr, c.makeFlag()};

        const standin::CallOutcome outcome =
            rawCall(-1, leftSlots, c.rightCount, c.nullRightArgs ? nullptr : rightArgs);

        EXPECT_FALSE(outcome.raisedError);
        EXPECT_EQ(methodCalls, c.text == nullptr ? 1 : 0);
        if (c.text == nullptr) EXPECT_EQ(host.record->errorText, nullptr);
        else EXPECT_STREQ(host.record->errorText, c.text);
        for (size_t offset : changedRecordBytes(before, snapshot(host))) {
            EXPECT_TRUE(offset >= 16 && offset < 20) << "byte " << offset << " changed";
        }
        EXPECT_EQ(leftSlots[0], nullptr);
        EXPECT_EQ(leftSlots[2], nullptr);
        EXPECT_EQ(standin::allocationCount(), 0u);
    }
}

TEST_F(MalformedCall, AnInjectedMxGetPrFailureOnTheFlagIsAnInvalidFlag) {
    installEveryMethod(host, false);
    standin::failCall(HostCall::getPr);
    const standin::CallOutcome outcome = methodCall(host.record, workWidthsFlag);
    EXPECT_FALSE(outcome.raisedError);
    EXPECT_STREQ(host.record->errorText, invalidFlag);
    EXPECT_EQ(methodCalls, 0);
}

// ---- Method calls without a record, or with a record that lacks its root or side records ---

TEST_F(MalformedCall, AMethodCallWithoutARecordReturnsHavingWrittenNothing) {
    installEveryMethod(host, false);
    for (double flag : {101.0, 104.0, 111.0, 103.0, 200.0}) {
        for (bool slotArray : {false, true}) {
            SCOPED_TRACE(std::to_string(flag) + (slotArray ? " null slot 2" : " no left-hand array"));
            const RecordBytes before = snapshot(host);
            mxArray* leftSlots[3] = {nullptr, nullptr, nullptr};
            const mxArray* rightArgs[4] = {nullptr, nullptr, nullptr, standin::makeScalar(flag)};
            const standin::CallOutcome outcome = rawCall(-1, slotArray ? leftSlots : nullptr, 4, rightArgs);
            EXPECT_FALSE(outcome.raisedError);
            EXPECT_EQ(leftSlots[0], nullptr);
            EXPECT_EQ(leftSlots[1], nullptr);
            EXPECT_EQ(leftSlots[2], nullptr);
            EXPECT_EQ(methodCalls, 0);
            EXPECT_EQ(standin::allocationCount(), 0u);
            EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 0u);
            const RecordBytes after = snapshot(host);
            EXPECT_EQ(before.record, after.record);
            EXPECT_EQ(before.sampleTimes, after.sampleTimes);
        }
    }
}

struct RootlessCase {
    double flag;
    bool methodsPresent;
    int methodCalls;      // calls that reached a method of the host
    bool sampleTimesRun;  // flag 101 still writes the sample times
};

TEST_F(MalformedCall, ARecordWithoutRootGetsNoMessageButMethodsStillRun) {
    const RootlessCase cases[] = {
        {200.0, false, 0, false},  // invalid flag: its message has nowhere to go
        {102.0, false, 0, false},
        {103.0, false, 0, false},  // the fallbacks' messages likewise
        {108.0, false, 0, false},
        {111.0, false, 0, false},  // an absent method's message likewise
        {128.0, false, 0, false},
        {111.0, true, 1, false},   // a method that needs no message runs
        {122.0, true, 1, false},
        {133.0, true, 1, false},
        {104.0, false, 0, false},
        {107.0, false, 0, false},
        {101.0, false, 0, true},
    };
    for (const RootlessCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + (c.methodsPresent ? " with methods" : ""));
        standin::reset();
        methodCalls = 0;
        host = standin::makeHostRecord();
        if (c.methodsPresent) installEveryMethod(host, false);
        host.record->root = nullptr;
        host.record->errorText = nullptr;
        const RecordBytes before = snapshot(host);

        const standin::CallOutcome outcome = methodCall(host.record, c.flag);

        EXPECT_FALSE(outcome.raisedError);
        EXPECT_EQ(methodCalls, c.methodCalls);
        const RecordBytes after = snapshot(host);
        EXPECT_EQ(before.record, after.record) << "not even the record's own errorText is written";
        EXPECT_EQ(before.modelInfo, after.modelInfo);
        EXPECT_EQ(before.portMethods, after.portMethods);
        EXPECT_EQ(host.sampleTimes[0], c.sampleTimesRun ? -1.0 : standin::sampleTimeSentinel);
        EXPECT_EQ(host.offsetTimes[0], c.sampleTimesRun ? 1.0 : standin::sampleTimeSentinel);
    }
}

struct SideRecordCase {
    int flag;
    const char* absentText;  // null: the row needs neither side record, so its method runs
};

TEST_F(MalformedCall, ARowWhoseSideRecordIsMissingCountsItsMethodAsAbsent) {
    // Without modelInfo: every row that takes arguments from it.
    const SideRecordCase withoutModelInfo[] = {
        {113, "Unexpected call to mdlSetInputPortDataType"},
        {114, "Unexpected call to mdlSetOutputPortDataType"},
        {115, "Unexpected call to mdlSetInputPortWidth"},
        {116, "Unexpected call to mdlSetOutputPortWidth"},
        {120, "Unexpected call to mdlSetInputPortComplexSignal"},
        {121, "Unexpected call to mdlSetOutputPortComplexSignal"},
        {122, "Unexpected call to mdlSetInputPortSampleTime"},
        {123, "Unexpected call to mdlSetOutputPortSampleTime"},
        {126, "Unexpected call to mdlSetInputPortDimensionInfo"},
        {127, "Unexpected call to mdlSetOutputPortDimensionInfo"},
        {128, "Unexpected call to mdlSetInputPortFrameData"},
        {111, nullptr},
        {112, nullptr},
        {131, nullptr},
    };
    // Without portMethods: every row whose slot lies in that table.
    const SideRecordCase withoutPortMethods[] = {
        {128, "Unexpected call to mdlSetInputPortFrameData"},
        {131, "Unexpected call to mdlSetDefaultPortDimensionInfo"},
        {132, "Unexpected call to mdlSetDefaultPortDataTypes"},
        {133, "Unexpected call to mdlSetDefaultPortComplexSignals"},
        {113, nullptr},
        {122, nullptr},
        {111, nullptr},
    };
    for (bool missingModelInfo : {true, false}) {
        const auto& cases = missingModelInfo ? std::vector<SideRecordCase>(std::begin(withoutModelInfo), std::end(withoutModelInfo))
                                             : std::vector<SideRecordCase>(std::begin(withoutPortMethods), std::end(withoutPortMethods));
        for (const SideRecordCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.flag) + (missingModelInfo ? " without modelInfo" : " without portMethods"));
            standin::reset();
            methodCalls = 0;
            host = standin::makeHostRecord();
            installEveryMethod(host, c.flag == 126 || c.flag == 127);
            if (missingModelInfo) host.record->modelInfo = nullptr;
            else host.record->portMethods = nullptr;
            const RecordBytes before = snapshot(host);

            const standin::CallOutcome outcome = methodCall(host.record, c.flag);

            EXPECT_FALSE(outcome.raisedError);
            if (c.absentText != nullptr) {
                EXPECT_EQ(methodCalls, 0);
                EXPECT_STREQ(host.record->errorText, c.absentText);
            } else {
                EXPECT_EQ(methodCalls, 1);
                EXPECT_EQ(host.record->errorText, nullptr);
            }
            for (size_t offset : changedRecordBytes(before, snapshot(host))) {
                EXPECT_TRUE(offset >= 16 && offset < 20) << "byte " << offset << " changed";
            }
        }
    }
}

// ---- Sizes calls without left-hand slots -----------------------------------------------------

TEST_F(MalformedCall, ASizesCallWithoutLeftHandSlotsCompletesAndStoresNoVector) {
    for (bool withHostRecord : {false, true}) {
        for (int leftCount : {0, 1}) {
            SCOPED_TRACE(std::to_string(leftCount) + (withHostRecord ? ", host record" : ", command line"));
            standin::reset();
            host = standin::makeHostRecord();
            const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
            const mxArray* rightArgs[4] = {empty, withHostRecord ? standin::makeRecordCarrier(host.record) : empty,
                                           empty, standin::makeScalar(0.0)};
            const standin::CallOutcome outcome = rawCall(leftCount, nullptr, 4, rightArgs);
            EXPECT_FALSE(outcome.raisedError) << outcome.message;
            EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 1u);
            if (withHostRecord) {
                EXPECT_NE(host.record->sizesMethod, nullptr) << "the host record is still set up";
                EXPECT_EQ(host.record->sizes[sizesWordOptions], 0x22203120u);
                EXPECT_EQ(host.record->sizes[sizesWordRecordVersion], 5200229u);
            }
        }
    }
}

// ---- A host library that cannot supply memory --------------------------------------------------

struct HostFailureCase {
    const char* name;
    bool withHostRecord;
    int extraArgs;               // dialog parameters of a command-line call
    bool inject;                 // make the host call below fail
    HostCall failing;
    size_t successesFirst;
    size_t allocationLimit;      // 0: the default
    const std::string* message;  // what the call ends with
};

TEST_F(MalformedCall, AHostLibraryFailureEndsTheSizesCallWithoutWritingThroughNull) {
    const HostFailureCase cases[] = {
        {"record refused", false, 0, true, HostCall::calloc, 0, 0, &outOfMemory},
        {"ModelInfo refused", false, 0, true, HostCall::calloc, 1, 0, &outOfMemory},
        {"dialog parameters refused", false, 2, true, HostCall::calloc, 2, 0, &outOfMemory},
        {"record above the allocation limit", false, 0, false, HostCall::calloc, 0, sizeof(BlockRecord) - 1, &outOfMemory},
        {"no vector, command line", false, 0, true, HostCall::createDoubleMatrix, 0, 0, &outOfMemory},
        {"no vector, host record", true, 0, true, HostCall::createDoubleMatrix, 0, 0, &outOfMemory},
        // mxGetPr: the carrier in a host call, then the new vector.
        {"no vector data, command line", false, 0, true, HostCall::getPr, 0, 0, &outOfMemory},
        {"no vector data, host record", true, 0, true, HostCall::getPr, 1, 0, &outOfMemory},
    };
    // Each case also with an error routine that returns to the module: nothing is written after it.
    std::vector<std::pair<const HostFailureCase*, bool>> runs;
    for (bool routineReturns : {false, true}) {
        for (const HostFailureCase& c : cases) runs.push_back({&c, routineReturns});
    }
    for (const auto& [row, routineReturns] : runs) {
        const HostFailureCase& c = *row;
        SCOPED_TRACE(std::string(c.name) + (routineReturns ? ", the error routine returns" : ""));
        standin::reset();
        if (routineReturns) {
            ASSERT_TRUE(standin::setErrorMode(standin::ErrorMode::returning));
        }
        host = standin::makeHostRecord();
        const RecordBytes before = snapshot(host);
        std::vector<const mxArray*> extra;
        for (int i = 0; i < c.extraArgs; ++i) extra.push_back(standin::makeScalar(i));
        std::vector<const mxArray*> args = commandLineArgs(0.0, extra);
        if (c.withHostRecord) args[1] = standin::makeRecordCarrier(host.record);
        if (c.inject) standin::failCall(c.failing, c.successesFirst);
        if (c.allocationLimit != 0) standin::setAllocationLimit(c.allocationLimit);
        mxArray* vector = nullptr;

        const standin::CallOutcome outcome = sizesCall(1, args, &vector);

        EXPECT_TRUE(outcome.raisedError);
        EXPECT_EQ(outcome.message, *c.message);
        EXPECT_EQ(vector, nullptr) << "left-hand slot 1 is not written";
        EXPECT_EQ(before.record, snapshot(host).record) << "the vector is made before the host record is touched";
    }
}

TEST_F(MalformedCall, ACountHookWhosePortArrayCannotBeAllocatedRefusesTheCount) {
    // The hooks of a stand-alone record are the module's own; reach them through the record the
    // sizes call took from the allocator.
    ASSERT_FALSE(sizesCall(1, commandLineArgs()).raisedError);
    ASSERT_GE(standin::allocationCount(), 1u);
    auto* record = static_cast<BlockRecord*>(standin::allocationAt(0).block);
    ASSERT_EQ(standin::allocationAt(0).size, sizeof(BlockRecord));
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(record),
                                            reinterpret_cast<unsigned char*>(record) + sizeof(BlockRecord));
    struct HookCase {
        CountHook hook;
        void* argument;
        int32_t count;
        size_t limit;  // 0: no limit set, the next mxCalloc fails instead
    };
    const HookCase cases[] = {
        {record->inputCountHook, record->inputCountHookArg, 3, 0},
        {record->outputCountHook, record->outputCountHookArg, 3, 0},
        {record->inputCountHook, record->inputCountHookArg, INT32_MAX, 1 << 20},
        {record->outputCountHook, record->outputCountHookArg, 100000, 1 << 20},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.count);
        if (c.limit != 0) standin::setAllocationLimit(c.limit);
        else standin::failCall(HostCall::calloc);
        EXPECT_EQ(c.hook(c.argument, c.count), 0);
        const std::vector<unsigned char> after(reinterpret_cast<unsigned char*>(record),
                                               reinterpret_cast<unsigned char*>(record) + sizeof(BlockRecord));
        EXPECT_EQ(before, after) << "a refused count changes nothing";
    }
    standin::setAllocationLimit(size_t{64} << 20);
    EXPECT_EQ(record->inputCountHook(record->inputCountHookArg, 2), 1) << "with memory the count is taken";
    EXPECT_EQ(record->sizes[sizesWordInputPortCount], 2u);
    EXPECT_NE(record->inputPorts, nullptr);
}

}  // namespace
}  // namespace moduletest
