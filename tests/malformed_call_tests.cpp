// Calls no well-behaved host makes, through the built module: arguments that are missing, empty
// or of another class or storage, records without their side records, addresses that cannot
// hold a record, and a host library that cannot supply memory. Each has one defined answer, and
// none reads or writes through a missing pointer or past an array's data (the stand-in sizes
// every data block exactly).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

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
const std::string flagNotInteger =
    bannerMessage("The 4th right hand argument, FLAG, passed to %s must be an integer");
const std::string outOfMemory = bannerMessage("%s could not get memory from the host library for the sizes call");

// An array of the class and shape whose data hold `bytes` (repeated to fill it): a reader that
// took the data as doubles would find the value these bytes spell.
mxArray* arrayHolding(ArrayClass cls, size_t rows, size_t columns, const void* bytes, size_t count) {
    mxArray* array = standin::makeArray(cls, rows, columns);
    auto* data = static_cast<unsigned char*>(standin::realData(array));
    const size_t size = standin::realDataBytes(array);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<const unsigned char*>(bytes)[i % count];
    return array;
}

// The second argument of a sizes call that brings `address` for a host record.
mxArray* carrierAt(uintptr_t address) {
    const double column[2] = {static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(address))),
                              static_cast<double>(recordVersion)};
    return standin::makeColumn(column, 2);
}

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

    // A sizes call with flag 0 whose carrier brings `address`.
    standin::CallOutcome sizesCallAt(uintptr_t address, mxArray** vector) {
        const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
        return sizesCall(1, {empty, carrierAt(address), empty, standin::makeScalar(0.0)}, vector);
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

// ---- Sizes flags of every numeric class and storage ----------------------------------------

struct SizesFlagCase {
    const char* name;
    bool nullRightArgs;
    mxArray* (*makeFlag)();
    const std::string* message;  // null: the call completes as flag 0
};

template <typename T>
mxArray* scalarOf(ArrayClass cls, T value) {
    return arrayHolding(cls, 1, 1, &value, sizeof value);
}
mxArray* sparseScalar(ArrayClass cls, double value) { return standin::makeSparse(cls, 1, 1, &value); }

const std::string invalidSizesFlag = bannerMessage("Invalid flag passed to %s");

// A flag is taken by its value whatever its numeric class and storage; the data of another
// class are never read as a double (they are narrower than one).
TEST_F(MalformedCall, ASizesFlagOfAnyNumericClassIsTakenByItsValue) {
    const SizesFlagCase cases[] = {
        {"int8 0", false, [] { return scalarOf<int8_t>(ArrayClass::int8Class, 0); }, nullptr},
        {"uint8 0", false, [] { return scalarOf<uint8_t>(ArrayClass::uint8Class, 0); }, nullptr},
        {"int16 0", false, [] { return scalarOf<int16_t>(ArrayClass::int16Class, 0); }, nullptr},
        {"uint16 0", false, [] { return scalarOf<uint16_t>(ArrayClass::uint16Class, 0); }, nullptr},
        {"int32 0", false, [] { return scalarOf<int32_t>(ArrayClass::int32Class, 0); }, nullptr},
        {"uint32 0", false, [] { return scalarOf<uint32_t>(ArrayClass::uint32Class, 0); }, nullptr},
        {"int64 0", false, [] { return scalarOf<int64_t>(ArrayClass::int64Class, 0); }, nullptr},
        {"uint64 0", false, [] { return scalarOf<uint64_t>(ArrayClass::uint64Class, 0); }, nullptr},
        {"single 0", false, [] { return scalarOf<float>(ArrayClass::singleClass, 0.0f); }, nullptr},
        {"single -0", false, [] { return scalarOf<float>(ArrayClass::singleClass, -0.0f); }, nullptr},
        {"sparse 0", false, [] { return sparseScalar(ArrayClass::doubleClass, 0.0); }, nullptr},
        {"int32 101", false, [] { return scalarOf<int32_t>(ArrayClass::int32Class, 101); }, &invalidSizesFlag},
        {"int8 -1", false, [] { return scalarOf<int8_t>(ArrayClass::int8Class, -1); }, &invalidSizesFlag},
        {"uint32 4294967295", false, [] { return scalarOf<uint32_t>(ArrayClass::uint32Class, UINT32_MAX); }, &flagNotInteger},
        {"single 3", false, [] { return scalarOf<float>(ArrayClass::singleClass, 3.0f); }, &invalidSizesFlag},
        {"sparse 3", false, [] { return sparseScalar(ArrayClass::doubleClass, 3.0); }, &invalidSizesFlag},
        {"single 0.5", false, [] { return scalarOf<float>(ArrayClass::singleClass, 0.5f); }, &flagNotInteger},
        {"single NaN", false, [] { return scalarOf<float>(ArrayClass::singleClass, std::nanf("")); }, &flagNotInteger},
        {"int64 2^40", false, [] { return scalarOf<int64_t>(ArrayClass::int64Class, int64_t{1} << 40); }, &flagNotInteger},
        {"sparse 0.5", false, [] { return sparseScalar(ArrayClass::doubleClass, 0.5); }, &flagNotInteger},
        // Not numeric, though a host converts them to a value too.
        {"logical false", false, [] { return scalarOf<uint8_t>(ArrayClass::logicalClass, 0); }, &flagNotInteger},
        {"sparse logical false", false, [] { return sparseScalar(ArrayClass::logicalClass, 0.0); }, &flagNotInteger},
        {"char 0", false, [] { return scalarOf<uint16_t>(ArrayClass::charClass, 0); }, &flagNotInteger},
        {"null 4th argument", false, []() -> mxArray* { return nullptr; }, &flagNotInteger},
        {"no right-hand array", true, [] { return standin::makeScalar(0.0); }, &flagNotInteger},
    };
    for (bool withHostRecord : {false, true}) {
        for (const SizesFlagCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withHostRecord ? ", host record" : ", command line"));
            standin::reset();
            host = standin::makeHostRecord();
            const RecordBytes before = snapshot(host);
            const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
            const mxArray* rightArgs[4] = {empty, withHostRecord ? standin::makeRecordCarrier(host.record) : empty,
                                           empty, c.makeFlag()};
            mxArray* leftSlots[2] = {nullptr, nullptr};

            const standin::CallOutcome outcome = rawCall(1, leftSlots, 4, c.nullRightArgs ? nullptr : rightArgs);

            EXPECT_EQ(leftSlots[1], nullptr);
            if (c.message == nullptr) {
                EXPECT_FALSE(outcome.raisedError) << outcome.message;
                ASSERT_NE(leftSlots[0], nullptr);
                EXPECT_EQ(static_cast<const double*>(standin::realData(leftSlots[0]))[23], 572535072.0);
                EXPECT_EQ(host.record->sizesMethod != nullptr, withHostRecord);
                continue;
            }
            EXPECT_TRUE(outcome.raisedError);
            EXPECT_EQ(outcome.message, *c.message);
            EXPECT_EQ(leftSlots[0], nullptr);
            EXPECT_EQ(standin::allocationCount(), 0u) << "no block is taken when a check fails";
            EXPECT_EQ(standin::callsOf(HostCall::createDoubleMatrix), 0u);
            EXPECT_EQ(before.record, snapshot(host).record);
        }
    }
}

// ---- Sizes calls whose second argument brings no readable record -----------------------------

struct CarrierCase {
    const char* name;
    std::function<mxArray*(const BlockRecord*)> makeCarrier;
};

// The bytes of a well-formed carrier, (address, record version) as doubles.
struct CarrierBytes {
    double column[2];
};
CarrierBytes carrierBytes(const BlockRecord* record) {
    const auto address = static_cast<int32_t>(reinterpret_cast<uintptr_t>(record));
    return {{static_cast<double>(address), static_cast<double>(recordVersion)}};
}

// A carrier of another class whose data hold the bytes of (address, version) as doubles.
std::function<mxArray*(const BlockRecord*)> carrierOfClass(ArrayClass cls, size_t rows, size_t columns) {
    return [=](const BlockRecord* r) {
        const CarrierBytes b = carrierBytes(r);
        return arrayHolding(cls, rows, columns, b.column, sizeof b.column);
    };
}

TEST_F(MalformedCall, ACarrierWithoutDoubleDataOrColumnsOrAddressBringsNoRecord) {
    const CarrierCase cases[] = {
        // Sixteen bytes that would read as (address, version) if taken as doubles.
        {"int64 2x1", carrierOfClass(ArrayClass::int64Class, 2, 1)},
        {"uint64 2x1", carrierOfClass(ArrayClass::uint64Class, 2, 1)},
        {"single 2x2", carrierOfClass(ArrayClass::singleClass, 2, 2)},
        {"int32 2x2", carrierOfClass(ArrayClass::int32Class, 2, 2)},
        {"uint8 2x8", carrierOfClass(ArrayClass::uint8Class, 2, 8)},
        {"char 2x4", carrierOfClass(ArrayClass::charClass, 2, 4)},
        {"logical 2x8", carrierOfClass(ArrayClass::logicalClass, 2, 8)},
        // A sparse array's data are its nonzeros: here (address, version), which would read as a
        // record; and (version) alone, whose element 1 lies past the data.
        {"sparse 2x1 of (address, version)", [](const BlockRecord* r) {
             const CarrierBytes b = carrierBytes(r);
             return standin::makeSparse(ArrayClass::doubleClass, 2, 1, b.column); }},
        {"sparse 2x1 of (0, version)", [](const BlockRecord*) {
             const double column[2] = {0.0, static_cast<double>(recordVersion)};
             return standin::makeSparse(ArrayClass::doubleClass, 2, 1, column); }},
        {"double 2x0", [](const BlockRecord*) { return standin::makeArray(ArrayClass::doubleClass, 2, 0); }},
        {"double 2x1 without data", [](const BlockRecord*) { return standin::makeArrayWithoutData(2, 1); }},
        {"double 2x3 without data", [](const BlockRecord*) { return standin::makeArrayWithoutData(2, 3); }},
        {"address 0 with the version", [](const BlockRecord*) {
             const double column[2] = {0.0, static_cast<double>(recordVersion)};
             return standin::makeColumn(column, 2); }},
        {"address -0.0 with the version", [](const BlockRecord*) {
             const double column[2] = {-0.0, static_cast<double>(recordVersion)};
             return standin::makeColumn(column, 2); }},
        {"address 0.75 with the version", [](const BlockRecord*) {
             const double column[2] = {0.75, static_cast<double>(recordVersion)};
             return standin::makeColumn(column, 2); }},
    };
    for (const CarrierCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        host = standin::makeHostRecord("not_this_module");  // a name check would fail loudly
        const RecordBytes before = snapshot(host);
        mxArray* vector = nullptr;
        const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
        const standin::CallOutcome outcome =
            sizesCall(1, {empty, c.makeCarrier(host.record), empty, standin::makeScalar(0.0)}, &vector);

        EXPECT_FALSE(outcome.raisedError) << outcome.message;
        EXPECT_EQ(before.record, snapshot(host).record) << "the host record is not touched";
        ASSERT_NE(vector, nullptr);
        const auto* elements = static_cast<const double*>(standin::realData(vector));
        EXPECT_EQ(elements[19], 5200229.0);
        EXPECT_EQ(elements[23], 572535072.0);
        ASSERT_EQ(standin::allocationCount(), 2u) << "a stand-alone record and its ModelInfo";
        EXPECT_EQ(standin::allocationAt(0).size, sizeof(BlockRecord));
        EXPECT_EQ(standin::allocationAt(1).size, sizeof(ModelInfo));
    }
}

// ---- Addresses that cannot hold a record, and names that end where memory does --------------

// A copy of a well-formed host record (its own name, its own root) at `at`, aligned or not.
uintptr_t placeRecord(unsigned char* at, const standin::HostRecord& host) {
    std::memcpy(at, host.record, sizeof(BlockRecord));
    std::memcpy(at + offsetof(BlockRecord, root), &at, sizeof at);
    return reinterpret_cast<uintptr_t>(at);
}

struct AddressCase {
    const char* name;
    // Lays out two pages and returns the address the carrier brings; a record placed there
    // would be accepted but for where it lies.
    std::function<uintptr_t(unsigned char* pages, const standin::HostRecord& host)> place;
    bool bringsRecord;
};

TEST_F(MalformedCall, AnAddressThatCannotHoldARecordBringsNone) {
    using standin::PageAccess;
    using standin::pageBytes;
    constexpr size_t recordBytes = sizeof(BlockRecord);
    const AddressCase cases[] = {
        {"1", [](unsigned char*, const standin::HostRecord&) -> uintptr_t { return 1; }, false},
        {"4096", [](unsigned char*, const standin::HostRecord&) -> uintptr_t { return 4096; }, false},
        {"65532, below 64 KiB", [](unsigned char*, const standin::HostRecord&) -> uintptr_t { return 65532; }, false},
        {"-4, the record would pass the top of memory",
         [](unsigned char*, const standin::HostRecord&) -> uintptr_t { return 0xFFFFFFFCu; }, false},
        {"a record two bytes in, not a multiple of 4", [](unsigned char* pages, const standin::HostRecord& host) {
             return placeRecord(pages + 2, host); }, false},
        {"a record in a page without access", [](unsigned char* pages, const standin::HostRecord& host) {
             const uintptr_t address = placeRecord(pages, host);
             standin::setPageAccess(pages, PageAccess::none);
             return address; }, false},
        {"a record in a read-only page", [](unsigned char* pages, const standin::HostRecord& host) {
             const uintptr_t address = placeRecord(pages, host);
             standin::setPageAccess(pages, PageAccess::readOnly);
             return address; }, false},
        {"a record that runs into a page without access", [](unsigned char* pages, const standin::HostRecord& host) {
             const uintptr_t address = placeRecord(pages + pageBytes - recordBytes + 4, host);
             standin::setPageAccess(pages + pageBytes, PageAccess::none);
             return address; }, false},
        {"a record that runs into a read-only page", [](unsigned char* pages, const standin::HostRecord& host) {
             const uintptr_t address = placeRecord(pages + pageBytes - 8, host);
             standin::setPageAccess(pages + pageBytes, PageAccess::readOnly);
             return address; }, false},
#if defined(_WIN32)
        {"a record in a guard page", [](unsigned char* pages, const standin::HostRecord& host) {
             const uintptr_t address = placeRecord(pages, host);
             standin::setPageAccess(pages, PageAccess::guard);
             return address; }, false},
#endif
        {"a record that ends where the page without access begins",
         [](unsigned char* pages, const standin::HostRecord& host) {
             const uintptr_t address = placeRecord(pages + pageBytes - recordBytes, host);
             standin::setPageAccess(pages + pageBytes, PageAccess::none);
             return address; }, true},
        {"a record across two read-write pages", [](unsigned char* pages, const standin::HostRecord& host) {
             return placeRecord(pages + pageBytes - 100, host); }, true},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        host = standin::makeHostRecord();
        unsigned char* pages = standin::makePages(2);
        const uintptr_t address = c.place(pages, host);
        mxArray* vector = nullptr;
        const standin::CallOutcome outcome = sizesCallAt(address, &vector);

        EXPECT_FALSE(outcome.raisedError) << outcome.message;
        ASSERT_NE(vector, nullptr);
        EXPECT_EQ(static_cast<const double*>(standin::realData(vector))[23], 572535072.0);
        EXPECT_EQ(standin::allocationCount(), c.bringsRecord ? 0u : 2u) << "a stand-alone record only without one";
        if (c.bringsRecord) {
            const BlockRecord* record = reinterpret_cast<const BlockRecord*>(address);
            EXPECT_NE(record->sizesMethod, nullptr) << "the record is set up";
            EXPECT_EQ(record->sizes[sizesWordRecordVersion], 5200229u);
        }
    }
}

// The lowest address a host record may have: 64 KiB, the first address Windows ever maps and
// the lowest Linux maps by default. Only where the system lets this process map pages there.
std::string whyNoPagesAt(uintptr_t address) {
    std::string why = "the system maps no page at " + std::to_string(address) + " for this process";
#if !defined(_WIN32)
    if (FILE* setting = std::fopen("/proc/sys/vm/mmap_min_addr", "r")) {
        unsigned long lowest = 0;
        if (std::fscanf(setting, "%lu", &lowest) == 1) why += " (vm.mmap_min_addr is " + std::to_string(lowest) + ")";
        std::fclose(setting);
    }
#endif
    return why + "; the edge of the address check is not tested here";
}

constexpr uintptr_t lowestRecordAddress = 0x10000;

TEST_F(MalformedCall, ARecordAtExactly64KiBIsTaken) {
    unsigned char* page = standin::makePagesAt(lowestRecordAddress, 1);
    if (page == nullptr) GTEST_SKIP() << whyNoPagesAt(lowestRecordAddress);
    const uintptr_t address = placeRecord(page, host);
    ASSERT_EQ(address, lowestRecordAddress);
    mxArray* vector = nullptr;
    const standin::CallOutcome outcome = sizesCallAt(address, &vector);
    EXPECT_FALSE(outcome.raisedError) << outcome.message;
    EXPECT_EQ(standin::allocationCount(), 0u) << "no stand-alone record";
    const BlockRecord* record = reinterpret_cast<const BlockRecord*>(address);
    EXPECT_NE(record->sizesMethod, nullptr) << "the record is set up";
    EXPECT_EQ(record->sizes[sizesWordRecordVersion], 5200229u);
}

TEST_F(MalformedCall, ARecordAWordBelow64KiBIsNotTakenWhereverItLies) {
    // Two pages, so that the record's every byte can be read and written.
    unsigned char* pages = standin::makePagesAt(lowestRecordAddress - standin::pageBytes, 2);
    if (pages == nullptr) GTEST_SKIP() << whyNoPagesAt(lowestRecordAddress - standin::pageBytes);
    const uintptr_t address = placeRecord(pages + standin::pageBytes - 4, host);
    ASSERT_EQ(address, lowestRecordAddress - 4);
    const std::vector<unsigned char> before(pages, pages + 2 * standin::pageBytes);
    mxArray* vector = nullptr;
    const standin::CallOutcome outcome = sizesCallAt(address, &vector);
    EXPECT_FALSE(outcome.raisedError) << outcome.message;
    EXPECT_EQ(standin::allocationCount(), 2u) << "a stand-alone record";
    EXPECT_EQ(before, std::vector<unsigned char>(pages, pages + 2 * standin::pageBytes)) << "the record is untouched";
}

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

struct NameCase {
    const char* name;
    const char* (*place)();
    const char* shown;  // the name the mismatch message shows; null: the name matches
};

TEST_F(MalformedCall, ARecordNameIsReadOnlyAsFarAsItCanBeRead) {
    const NameCase cases[] = {
        {"the whole name, its NUL the last readable byte",
         [] { return textBeforeNoAccessPage("quorvane_sfun_autodoc", true); }, nullptr},
        {"the name in a read-only page", [] {
             unsigned char* page = standin::makePages(1);
             std::memcpy(page, "quorvane_sfun_autodoc", 22);
             standin::setPageAccess(page, standin::PageAccess::readOnly);
             return reinterpret_cast<const char*>(page); }, nullptr},
        {"the name without its NUL before the page without access",
         [] { return textBeforeNoAccessPage("quorvane_sfun_autodoc", false); }, "quorvane_sfun_autodoc"},
        {"a part of the name before the page without access",
         [] { return textBeforeNoAccessPage("quorvane_s", false); }, "quorvane_s"},
        {"a name in a page without access", [] {
             unsigned char* page = standin::makePages(1);
             std::memcpy(page, "quorvane_sfun_autodoc", 22);
             standin::setPageAccess(page, standin::PageAccess::none);
             return reinterpret_cast<const char*>(page); }, ""},
#if defined(_WIN32)
        {"a name in a guard page", [] {
             unsigned char* page = standin::makePages(1);
             std::memcpy(page, "quorvane_sfun_autodoc", 22);
             standin::setPageAccess(page, standin::PageAccess::guard);
             return reinterpret_cast<const char*>(page); }, ""},
#endif
        {"a name at address 1", [] { return reinterpret_cast<const char*>(uintptr_t{1}); }, ""},
        // Within the copy's limit of the top of memory, which no process can map on either platform.
        {"a name 16 bytes below the top of memory", [] { return reinterpret_cast<const char*>(~uintptr_t{15}); }, ""},
        {"a name in the last byte of memory", [] { return reinterpret_cast<const char*>(~uintptr_t{0}); }, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin::reset();
        host = standin::makeHostRecord();
        host.record->blockName = c.place();
        const RecordBytes before = snapshot(host);
        mxArray* vector = nullptr;
        const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
        const standin::CallOutcome outcome =
            sizesCall(1, {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0.0)}, &vector);
        if (c.shown == nullptr) {
            EXPECT_FALSE(outcome.raisedError) << outcome.message;
            EXPECT_NE(host.record->sizesMethod, nullptr);
            continue;
        }
        EXPECT_TRUE(outcome.raisedError);
        EXPECT_EQ(outcome.message, std::string("S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME "
                                               "quorvane_sfun_autodoc\", whereas name of the S-function MEX file is \"") +
                                       c.shown + "\". The source needs to be updated");
        EXPECT_EQ(vector, nullptr);
        EXPECT_EQ(before.record, snapshot(host).record);
    }
}

// On a stack full of letters: the name shown is empty whatever the stack held before.
TEST_F(MalformedCall, AHostRecordWithoutNameIsANameMismatchWithAnEmptyName) {
    host.record->blockName = nullptr;
    const RecordBytes before = snapshot(host);
    mxArray* leftSlots[2] = {nullptr, nullptr};
    const mxArray* empty = standin::makeArray(ArrayClass::doubleClass, 0, 0);
    const mxArray* rightArgs[4] = {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0.0)};
    const standin::CallOutcome outcome = standin::callModule(entryOnFilledStack(), 1, leftSlots, 4, rightArgs);
    const mxArray* vector = leftSlots[0];
    EXPECT_TRUE(outcome.raisedError);
    EXPECT_STREQ(outcome.message,
                 "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME quorvane_sfun_autodoc\", "
                 "whereas name of the S-function MEX file is \"\". The source needs to be updated");
    EXPECT_EQ(vector, nullptr);
    EXPECT_EQ(before.record, snapshot(host).record);
    EXPECT_EQ(standin::allocationCount(), 0u);
}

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
        if (routineReturns) ASSERT_TRUE(standin::setErrorMode(standin::ErrorMode::returning));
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
