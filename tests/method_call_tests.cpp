// Host method calls on the built module: the flag table, the shared port slots, where messages
// go, and that a call changes nothing but what it may write.
#include <cfenv>
#include <cmath>
#include <limits>

#include "module_fixture.h"

namespace moduletest {
namespace {

// The tests compare this and the two texts below by content, so the module's wording has to match
// them character for character.
constexpr const char* invalidFlag = "Invalid flag encountered in simulink";
constexpr const char* varHitText =
    "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add a "
    "mdlGetTimeOfNextVarHit routine";
constexpr const char* zeroCrossingsText =
    "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a mdlZeroCrossings routine";

// What a method saw when the module called it.
struct SeenCall {
    int calls = 0;
    // Tells which recorder ran. Fields for which that recorder has no argument keep their
    // defaults, so a check on them only makes sense for the matching shape.
    const char* shape = "";
    BlockRecord* record = nullptr;
    int32_t portIndex = 0;
    int32_t value = 0;
    void* dims = nullptr;
    double sampleTime = 0, offsetTime = 0;
};
// The recorders are plain functions with no parameter for test state, so they all report through
// this one object. It has to be cleared before a call whose count matters, because calls adds up
// over successive method calls.
SeenCall seen;

void QV_CDECL recordOnly(BlockRecord* r) { seen.calls++; seen.shape = "record"; seen.record = r; }
void QV_CDECL portValue(BlockRecord* r, int32_t port, int32_t value) {
    seen.calls++; seen.shape = "portValue"; seen.record = r; seen.portIndex = port; seen.value = value;
}
void QV_CDECL portDims(BlockRecord* r, int32_t port, void* dims) {
    seen.calls++; seen.shape = "portDims"; seen.record = r; seen.portIndex = port; seen.dims = dims;
}
void QV_CDECL portSampleTime(BlockRecord* r, int32_t port, double t, double o) {
    seen.calls++; seen.shape = "portSampleTime"; seen.record = r; seen.portIndex = port; seen.sampleTime = t; seen.offsetTime = o;
}

// Flags that name an optional method: where it lives, its shape and the text when absent.
struct OptionalRow {
    int flag;
    // The slot's name as text, which installRecorder maps to a member. Flags 115 and 126 name the
    // same slot, as do 116 and 127; their shapes tell them apart.
    const char* slot;
    const char* shape;
    const char* absentText;
};
// A new row needs a flag from 100 to 134, because the flag table test uses flag - 100 as an index.
// It also needs a branch in installRecorder for a new slot name: a name without one ends up in
// outputWidthMethod.
const OptionalRow optionalRows[] = {
    {111, "workWidthsMethod", "record", "Unexpected call to mdlSetWorkWidths"},
    {112, "checkParamsMethod", "record", "Unexpected call to mdlCheckParameters"},
    {113, "inputDataTypeMethod", "portValue", "Unexpected call to mdlSetInputPortDataType"},
    {114, "outputDataTypeMethod", "portValue", "Unexpected call to mdlSetOutputPortDataType"},
    {115, "inputWidthMethod", "portValue", "Unexpected call to mdlSetInputPortWidth"},
    {116, "outputWidthMethod", "portValue", "Unexpected call to mdlSetOutputPortWidth"},
    {120, "inputComplexMethod", "portValue", "Unexpected call to mdlSetInputPortComplexSignal"},
    {121, "outputComplexMethod", "portValue", "Unexpected call to mdlSetOutputPortComplexSignal"},
    {122, "inputSampleTimeMethod", "portSampleTime", "Unexpected call to mdlSetInputPortSampleTime"},
    {123, "outputSampleTimeMethod", "portSampleTime", "Unexpected call to mdlSetOutputPortSampleTime"},
    {126, "inputWidthMethod", "portDims", "Unexpected call to mdlSetInputPortDimensionInfo"},
    {127, "outputWidthMethod", "portDims", "Unexpected call to mdlSetOutputPortDimensionInfo"},
    {128, "inputFrameDataMethod", "portValue", "Unexpected call to mdlSetInputPortFrameData"},
    {131, "defaultDimsMethod", "record", "Unexpected call to mdlSetDefaultPortDimensionInfo"},
    {132, "defaultDataTypesMethod", "record", "Unexpected call to mdlSetDefaultPortDataTypes"},
    {133, "defaultComplexMethod", "record", "Unexpected call to mdlSetDefaultPortComplexSignals"},
};

// Puts the recording method of the row's shape into the row's slot, as the host would.
void installRecorder(const standin::HostRecord& host, const OptionalRow& row) {
    BlockRecord& r = *host.record;
    PortMethodTable& t = *host.portMethods;
    const std::string slot = row.slot;
    if (slot == "workWidthsMethod") r.workWidthsMethod = recordOnly;
    else if (slot == "checkParamsMethod") r.checkParamsMethod = recordOnly;
    else if (slot == "inputDataTypeMethod") r.inputDataTypeMethod = portValue;
    else if (slot == "outputDataTypeMethod") r.outputDataTypeMethod = portValue;
    else if (slot == "inputComplexMethod") r.inputComplexMethod = portValue;
    else if (slot == "outputComplexMethod") r.outputComplexMethod = portValue;
    else if (slot == "inputSampleTimeMethod") r.inputSampleTimeMethod = portSampleTime;
    else if (slot == "outputSampleTimeMethod") r.outputSampleTimeMethod = portSampleTime;
    else if (slot == "inputFrameDataMethod") t.inputFrameDataMethod = portValue;
    else if (slot == "defaultDimsMethod") t.defaultDimsMethod = recordOnly;
    else if (slot == "defaultDataTypesMethod") t.defaultDataTypesMethod = recordOnly;
    else if (slot == "defaultComplexMethod") t.defaultComplexMethod = recordOnly;
    else {
        // Only the two width slots are meant to reach this branch. Each can hold a width method or
        // a dimension-info method, and the row's shape decides which one is stored.
        PortWidthSlot& shared = slot == "inputWidthMethod" ? r.inputWidthMethod : r.outputWidthMethod;
        const bool dims = std::string(row.shape) == "portDims";
        if (dims) shared.dimsMethod = portDims; else shared.widthMethod = portValue;
        // Bit 0 of the port flags has to agree with the kind of method just stored, or the module
        // reports the method as absent. The other bits keep their values.
        if (dims) r.sizes[sizesWordPortFlags] |= 1u; else r.sizes[sizesWordPortFlags] &= ~1u;
    }
}

class MethodCall : public ModuleTest {
protected:
    // The base set-up runs first, before the record is made. seen lives outside the fixture and
    // would otherwise carry the calls of an earlier test into this one.
    void SetUp() override {
        ModuleTest::SetUp();
        seen = SeenCall{};
        host = standin::makeHostRecord();
    }
    // Tests that loop over cases assign a new record here for each case, so pointers taken from
    // the previous one should not be kept across iterations.
    standin::HostRecord host{};
};

// ---- The flag table on a record with no optional methods ---------------------------------

struct FlagCase {
    int flag;
    const char* text;  // what the root's errorText must hold afterwards; null: left as it was
};

TEST_F(MethodCall, EveryFlagFrom100To134OnARecordWithoutOptionalMethods) {
    std::vector<FlagCase> cases;
    // Each flag starts out as invalid and the lines below overwrite the known ones, so this fill
    // has to come first. The index is flag - 100: flag 113 sits at index 13. After the 16 optional
    // rows and the five single flags, 14 flags keep the invalid text.
    for (int flag = 100; flag <= 134; ++flag) cases.push_back({flag, invalidFlag});
    for (const OptionalRow& row : optionalRows) cases[row.flag - 100].text = row.absentText;
    cases[101 - 100].text = nullptr;  // sample times
    cases[103 - 100].text = varHitText;
    cases[104 - 100].text = nullptr;  // outputs
    cases[107 - 100].text = nullptr;  // terminate
    cases[108 - 100].text = zeroCrossingsText;
    // The dimension-info rows need bit 0 set; on this record it is clear, so they are absent too.

    for (const FlagCase& c : cases) {
        SCOPED_TRACE("flag " + std::to_string(c.flag));
        standin::reset();
        // A new record for each flag starts with errorText null, so a message left by the previous
        // flag cannot pass for this one's.
        host = standin::makeHostRecord();
        const RecordBytes before = snapshot(host);
        const standin::CallOutcome outcome = methodCall(host.record, c.flag);
        EXPECT_FALSE(outcome.raisedError) << "a method call never ends through the error routine";
        EXPECT_EQ(standin::callsOf(standin::HostCall::errMsgTxt), 0u);
        EXPECT_EQ(standin::allocationCount(), 0u);
        if (c.text == nullptr) {
            EXPECT_EQ(host.record->errorText, nullptr);
        } else {
            ASSERT_NE(host.record->errorText, nullptr);
            EXPECT_STREQ(host.record->errorText, c.text);
        }
        // Nothing else changes, but the sample times at flag 101 (checked in their own test).
        RecordBytes after = snapshot(host);
        std::vector<size_t> changed = changedRecordBytes(before, after);
        for (size_t offset : changed) {
            // Bytes 16 to 19 hold the errorText pointer, the one field of the record that a call
            // may write here. A change in the layout of the record moves this range, and the same
            // numbers appear again in the rounding mode test.
            EXPECT_TRUE(offset >= 16 && offset < 20) << "byte " << offset << " changed";
        }
        // The list of changed bytes covers the record itself, so the blocks it points to are
        // compared one by one.
        EXPECT_EQ(before.modelInfo, after.modelInfo);
        EXPECT_EQ(before.portMethods, after.portMethods);
        if (c.flag != 101) {
            EXPECT_EQ(before.sampleTimes, after.sampleTimes);
            EXPECT_EQ(before.offsetTimes, after.offsetTimes);
        }
    }
}

// Flag 102 lies inside the table's range and 200 beyond it, yet both must give the same pointer.
// errorText is cleared in between so that the second call has to store it anew. EXPECT_EQ on two
// char pointers compares addresses, not characters.
TEST_F(MethodCall, MessagesAreConstantsOfTheModuleNotCopies) {
    methodCall(host.record, 102);
    const char* first = host.record->errorText;
    host.record->errorText = nullptr;
    methodCall(host.record, 200);
    EXPECT_EQ(host.record->errorText, first) << "the same text is stored by address";
}

// ---- Optional methods present: called with the record first and the row's arguments -------

// Each row with the record its own root, and with another record as root whose slots are empty
// and whose arguments, port index and portFlags bit 0 all differ: a method gets the record the
// call is for and that record's arguments, and nothing is stored in either record.
TEST_F(MethodCall, OptionalMethodsReceiveTheRecordAndTheirArgumentsInOrder) {
    for (bool ownRoot : {true, false}) {
        for (const OptionalRow& row : optionalRows) {
            SCOPED_TRACE("flag " + std::to_string(row.flag) + (ownRoot ? "" : ", another root"));
            standin::reset();
            seen = SeenCall{};
            host = standin::makeHostRecord();
            installRecorder(host, row);
            host.record->sizes[sizesWordIndexArg] = 2;
            host.modelInfo->methodArg = -7;
            host.modelInfo->dimsArg = &host;
            host.modelInfo->sampleTimeArg = 0.5;
            host.modelInfo->offsetTimeArg = 0.25;
            const standin::HostRecord root = ownRoot ? host : standin::makeHostRecord("the_root");
            if (!ownRoot) {
                host.record->root = root.record;
                root.record->sizes[sizesWordIndexArg] = 5;
                root.record->sizes[sizesWordPortFlags] = host.record->sizes[sizesWordPortFlags] ^ portFlagDimensionInfoSlots;
                root.modelInfo->methodArg = 99;
                root.modelInfo->dimsArg = root.record;
                root.modelInfo->sampleTimeArg = 9.0;
                root.modelInfo->offsetTimeArg = 8.0;
            }
            const RecordBytes before = snapshot(host);
            const RecordBytes rootBefore = snapshot(root);

            methodCall(host.record, row.flag);

            ASSERT_EQ(seen.calls, 1);
            EXPECT_STREQ(seen.shape, row.shape);
            EXPECT_EQ(seen.record, host.record);
            EXPECT_EQ(host.record->errorText, nullptr);
            if (std::string(row.shape) != "record") {
                EXPECT_EQ(seen.portIndex, 2);
            }
            if (std::string(row.shape) == "portValue") {
                EXPECT_EQ(seen.value, -7);
            }
            if (std::string(row.shape) == "portDims") {
                EXPECT_EQ(seen.dims, &host);
            }
            if (std::string(row.shape) == "portSampleTime") {
                EXPECT_EQ(seen.sampleTime, 0.5);
                EXPECT_EQ(seen.offsetTime, 0.25);
            }
            EXPECT_EQ(changedRecordBytes(before, snapshot(host)), std::vector<size_t>{});
            EXPECT_EQ(changedRecordBytes(rootBefore, snapshot(root)), std::vector<size_t>{});
        }
    }
}

// The index is kept in an unsigned word but reaches the method as a signed one, so 0xFFFFFFFF must
// arrive as -1. INT32_MIN shows that the value is neither negated nor clamped on the way.
TEST_F(MethodCall, NegativePortIndexAndExtremeValuesPassUnchanged) {
    host.record->inputDataTypeMethod = portValue;
    host.record->sizes[sizesWordIndexArg] = 0xFFFFFFFFu;
    host.modelInfo->methodArg = INT32_MIN;
    methodCall(host.record, 113);
    EXPECT_EQ(seen.portIndex, -1);
    EXPECT_EQ(seen.value, INT32_MIN);
}

// ---- The shared width / dimension-info slots -----------------------------------------------

struct SharedCase {
    int flag;
    uint32_t portFlags;
    bool called;
    const char* text;
};

// Values such as 0x2 and 0xFFFFFFFE set other bits to show that only bit 0 counts. Flag 115 with
// 0x2 calls the method, while 116 with 0x3 reports it absent although its slot is filled.
TEST_F(MethodCall, SharedPortSlotsCountOnlyWhenPortFlagsBit0FitsTheRow) {
    const SharedCase cases[] = {
        {115, 0x0, true, nullptr},
        {115, 0x1, false, "Unexpected call to mdlSetInputPortWidth"},
        {116, 0x2, true, nullptr},
        {116, 0x3, false, "Unexpected call to mdlSetOutputPortWidth"},
        {126, 0x1, true, nullptr},
        {126, 0x0, false, "Unexpected call to mdlSetInputPortDimensionInfo"},
        {127, 0xFFFFFFFF, true, nullptr},
        {127, 0xFFFFFFFE, false, "Unexpected call to mdlSetOutputPortDimensionInfo"},
    };
    for (const SharedCase& c : cases) {
        SCOPED_TRACE("flag " + std::to_string(c.flag) + " portFlags " + std::to_string(c.portFlags));
        standin::reset();
        seen = SeenCall{};
        host = standin::makeHostRecord();
        // Both slots hold a method; only the bit says which kind it is.
        host.record->inputWidthMethod.widthMethod = portValue;
        host.record->outputWidthMethod.widthMethod = portValue;
        // Flags 126 and 127 call through the dimension-info signature, so their slots need a
        // recorder with that signature; calling one through the wrong type would be undefined
        // behaviour.
        if (c.flag >= 126) {
            host.record->inputWidthMethod.dimsMethod = portDims;
            host.record->outputWidthMethod.dimsMethod = portDims;
        }
        host.record->sizes[sizesWordPortFlags] = c.portFlags;
        methodCall(host.record, c.flag);
        // In the rows that expect no call the slot is still not empty, so the message can only
        // come from the bit and not from a null check.
        EXPECT_EQ(seen.calls, c.called ? 1 : 0);
        if (c.text == nullptr) EXPECT_EQ(host.record->errorText, nullptr);
        else EXPECT_STREQ(host.record->errorText, c.text);
        EXPECT_EQ(host.record->sizes[sizesWordPortFlags], c.portFlags) << "the module never changes portFlags";
    }
}

// ---- Where messages go ----------------------------------------------------------------------

TEST_F(MethodCall, MessagesLandInTheRootRecordNotInThePassedOne) {
    standin::HostRecord root = standin::makeHostRecord("the_root");
    const char* const ownText = "the record's own text";
    host.record->root = root.record;
    // A text of its own lets the test notice both a message written to the wrong record and a
    // stray clearing of errorText. The check in the loop compares the pointer, so even an equal
    // text at another address would fail.
    host.record->errorText = ownText;
    const RecordBytes before = snapshot(host);

    const struct { int flag; const char* text; } cases[] = {
        {100, invalidFlag}, {103, varHitText}, {108, zeroCrossingsText},
        {111, "Unexpected call to mdlSetWorkWidths"}, {131, "Unexpected call to mdlSetDefaultPortDimensionInfo"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Cleared for each case; otherwise the message of the previous flag would satisfy the null
        // check even if this call stored nothing.
        root.record->errorText = nullptr;
        methodCall(host.record, c.flag);
        ASSERT_NE(root.record->errorText, nullptr);
        EXPECT_STREQ(root.record->errorText, c.text);
        EXPECT_EQ(host.record->errorText, ownText);
    }
    // Compared once after all five calls, which is enough because nothing in the loop writes to
    // the passed record.
    EXPECT_EQ(changedRecordBytes(before, snapshot(host)), std::vector<size_t>{});
}

// The block's own methods, too, work on the record the call is for: sample times land in its
// arrays, not in the root's.
TEST_F(MethodCall, TheBlocksMethodsWorkOnThePassedRecordNotOnItsRoot) {
    standin::HostRecord root = standin::makeHostRecord("the_root");
    host.record->root = root.record;
    const RecordBytes rootBefore = snapshot(root);
    // These are the three flags that store no message in the flag table test. Of the three, only
    // 101 writes sample times, so the values checked below come from it.
    for (int flag : {101, 104, 107}) {
        SCOPED_TRACE(flag);
        EXPECT_FALSE(methodCall(host.record, flag).raisedError);
    }
    EXPECT_EQ(host.sampleTimes[0], -1.0);
    EXPECT_EQ(host.offsetTimes[0], 1.0);
    const RecordBytes rootAfter = snapshot(root);
    // The root's record bytes include its errorText, so this also shows that none of the three
    // calls left a message there.
    EXPECT_EQ(rootBefore.record, rootAfter.record);
    EXPECT_EQ(rootBefore.sampleTimes, rootAfter.sampleTimes);
    EXPECT_EQ(rootBefore.offsetTimes, rootAfter.offsetTimes);
    EXPECT_EQ(host.record->errorText, nullptr);
}

// Flag 101 succeeds between two failing flags and must neither clear nor replace the text from
// 111. A caller that wants to know whether one particular call failed therefore has to clear
// errorText first.
TEST_F(MethodCall, ALaterMessageReplacesAnEarlierOneAndSuccessLeavesItInPlace) {
    methodCall(host.record, 111);
    EXPECT_STREQ(host.record->errorText, "Unexpected call to mdlSetWorkWidths");
    methodCall(host.record, 101);
    EXPECT_STREQ(host.record->errorText, "Unexpected call to mdlSetWorkWidths");
    EXPECT_EQ(host.sampleTimes[0], -1.0) << "sample times still ran";
    methodCall(host.record, 108);
    EXPECT_STREQ(host.record->errorText, zeroCrossingsText);
}

TEST_F(MethodCall, FallbacksRunWhateverTheirSlotsHold) {
    // Both slots are filled on purpose: flags 103 and 108 must still give their fixed texts, and
    // the zero call count at the end shows that the slots were not used.
    host.record->varHitMethod = recordOnly;
    host.record->zeroCrossingsMethod = recordOnly;
    methodCall(host.record, 103);
    EXPECT_STREQ(host.record->errorText, varHitText);
    methodCall(host.record, 108);
    EXPECT_STREQ(host.record->errorText, zeroCrossingsText);
    EXPECT_EQ(seen.calls, 0);
}

// ---- Flags as the host sends them: truncation and the sizes-call boundary -------------------

struct FlagValueCase {
    double flag;
    const char* text;  // null: the flag selected a row that stores nothing (sample times, outputs)
    // Needed because a null text alone cannot tell row 101 from 104 or 107, which store no message
    // either.
    bool setsSampleTimes = false;  // the row was 101
};

// Whatever the flag, a method call stores at most the root's errorText (here the record's own):
// it never ends in the error routine, takes no memory and makes no vector, so flag 0 with a
// negative left-hand count runs no sizes call.
TEST_F(MethodCall, FlagValuesAreTruncatedTowardZeroInEveryRoundingMode) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fractions are chosen so that rounding would select another row. 104.99 rounds up to 105,
    // an invalid flag, but truncates to 104, which stores nothing. 100.999 would become 101 and
    // set sample times, but has to stay at 100 and give the invalid text.
    const FlagValueCase cases[] = {
        {104.99, nullptr},
        {101.0, nullptr, true},
        {101.9, nullptr, true},
        {107.5, nullptr},
        {133.999, "Unexpected call to mdlSetDefaultPortComplexSignals"},
        {100.999, invalidFlag},
        {134.0, invalidFlag},
        {-101.0, invalidFlag},
        {0.0, invalidFlag},   // flag 0 with a negative left-hand count is no sizes call
        {-0.0, invalidFlag},
        {nan, invalidFlag},
        {inf, invalidFlag},
        {-inf, invalidFlag},
        {4294967397.0, invalidFlag},   // 2^32 + 101: must not wrap onto a row
        {-2147483648.0, invalidFlag},
        {2147483648.0 + 101.0, invalidFlag},
    };
    // Each of the 16 values runs in each of the four modes, 64 calls in all, so a conversion that
    // follows the current rounding mode fails in at least one of them.
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO})
    for (const FlagValueCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + " in rounding mode " + std::to_string(mode));
        // The same record serves every case, so errorText and the first sample time are put back
        // by hand before the snapshot. Without the sentinel, the -1.0 stored by an earlier 101
        // would look like a store made by this call.
        host.record->errorText = nullptr;
        host.sampleTimes[0] = standin::sampleTimeSentinel;
        const RecordBytes before = snapshot(host);
        standin::clearLogs();
        ASSERT_EQ(std::fesetround(mode), 0);
        const standin::CallOutcome outcome = methodCall(host.record, c.flag);
        // Read before the mode is restored, since the next line would overwrite what the module
        // left behind.
        const int roundingAfter = std::fegetround();
        // Back to the default at once, so that the checks, their output and the set-up of the next
        // case do not run in an unusual mode.
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(roundingAfter, mode) << "the module leaves the rounding mode as it found it";
        EXPECT_FALSE(outcome.raisedError);
        if (c.text == nullptr) EXPECT_EQ(host.record->errorText, nullptr);
        else EXPECT_STREQ(host.record->errorText, c.text);
        // For rows other than 101 the sentinel must survive, which shows that a flag such as
        // 4294967397 did not reach row 101 through its low 32 bits.
        EXPECT_EQ(host.sampleTimes[0], c.setsSampleTimes ? -1.0 : standin::sampleTimeSentinel);
        EXPECT_EQ(standin::callsOf(standin::HostCall::errMsgTxt), 0u);
        EXPECT_EQ(standin::callsOf(standin::HostCall::createDoubleMatrix), 0u);
        EXPECT_EQ(standin::callsOf(standin::HostCall::calloc), 0u);
        for (size_t offset : changedRecordBytes(before, snapshot(host))) {
            EXPECT_TRUE(offset >= 16 && offset < 20) << "byte " << offset << " changed";
        }
    }
}

TEST_F(MethodCall, AnyNegativeLeftCountIsAMethodCall) {
    for (int leftCount : {-1, -2, INT32_MIN}) {
        host.record->errorText = nullptr;
        // A method call takes the record in the second left slot, cast to an array pointer, and
        // the flag in the fourth right argument. The first left slot starts as null so that a
        // result stored there would show.
        mxArray* leftSlots[2] = {nullptr, reinterpret_cast<mxArray*>(host.record)};
        const mxArray* rightArgs[4] = {nullptr, nullptr, nullptr, standin::makeScalar(111)};
        standin::callModule(entryPoint(), leftCount, leftSlots, 4, rightArgs);
        // Flag 111 leaves a text that is easy to recognise. As errorText was cleared at the top of
        // the loop, each count has to produce it again.
        EXPECT_STREQ(host.record->errorText, "Unexpected call to mdlSetWorkWidths") << leftCount;
        EXPECT_EQ(leftSlots[0], nullptr) << "slot 1 is not written by a method call";
    }
}

}  // namespace
}  // namespace moduletest
