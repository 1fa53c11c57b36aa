// The dispatcher with a recording block in place of the real one: which block method each
// direct row calls, with which task index.
#include <gtest/gtest.h>

#include "host_standin/standin.h"
#include "module/method_dispatch.h"
#include "recording_block.h"

namespace {

// Calls the dispatcher directly and reads what the recording block left in the shared
// recordedBlockCall. Set-up puts values there that no expected call produces, so a block method
// that was not reached shows up as "none". Tests that loop over cases and compare exact results
// put such a value back before each call.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        standin::reset();
        recordedBlockCall = {"none", nullptr, 12345};
        host = standin::makeHostRecord();
    }
    void TearDown() override { standin::reset(); }
    void call(double flag) {
        // The record travels as a pointer cast into left-hand slot 1, with a left-hand count of
        // -1, and the flag is the fourth right-hand argument.
        mxArray* leftSlots[2] = {nullptr, reinterpret_cast<mxArray*>(host.record)};
        const mxArray* rightArgs[4] = {nullptr, nullptr, nullptr, standin::makeScalar(flag)};
        dispatchMethodCall(-1, leftSlots, 4, rightArgs);
    }
    standin::HostRecord host{};
};

// Each case with the record its own root, and with another record as root whose indexArg says
// the opposite: the task index comes from the record the call is for.
TEST_F(Dispatch, OutputsGetTaskIndexMinusTwoOnlyWhenIndexArgIsMinusTwo) {
    const struct { int32_t indexArg; int32_t taskIndex; } cases[] = {
        {-2, -2}, {-1, 0}, {0, 0}, {3, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    const standin::HostRecord otherRoot = standin::makeHostRecord("the_root");
    for (bool ownRoot : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("indexArg " + std::to_string(c.indexArg) + (ownRoot ? "" : ", another root"));
            recordedBlockCall = {"none", nullptr, 12345};
            host.record->root = ownRoot ? host.record : otherRoot.record;
            host.record->sizes[sizesWordIndexArg] = static_cast<uint32_t>(c.indexArg);
            // With -2 in the record the root holds 0, otherwise the root holds -2. Reading the
            // root by mistake would thus give 0 for the first case and -2 for the rest.
            otherRoot.record->sizes[sizesWordIndexArg] = static_cast<uint32_t>(c.indexArg == -2 ? 0 : -2);
            call(104);
            EXPECT_STREQ(recordedBlockCall.method, "outputs");
            EXPECT_EQ(recordedBlockCall.record, host.record);
            EXPECT_EQ(recordedBlockCall.taskIndex, c.taskIndex);
        }
    }
}

TEST_F(Dispatch, DirectRowsCallTheBlockMethodWithTheRecordNotItsRoot) {
    // 104.99 must still reach outputs: the flag's fraction is dropped, not rounded up to 105.
    const struct { double flag; const char* method; } cases[] = {
        {101, "sampleTimes"}, {104.99, "outputs"}, {107, "terminate"}};
    const standin::HostRecord otherRoot = standin::makeHostRecord("the_root");
    for (bool ownRoot : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.flag) + (ownRoot ? "" : ", another root"));
            recordedBlockCall = {"none", nullptr, 0};
            host.record->root = ownRoot ? host.record : otherRoot.record;
            call(c.flag);
            EXPECT_STREQ(recordedBlockCall.method, c.method);
            EXPECT_EQ(recordedBlockCall.record, host.record);
            EXPECT_EQ(host.record->errorText, nullptr);
            // Messages go to the root's errorText, so a direct row has to leave both records
            // without one.
            EXPECT_EQ(otherRoot.record->errorText, nullptr);
        }
    }
}

TEST_F(Dispatch, TheSizesMethodIsNeverReachedByAMethodCall) {
    // The range runs past the direct rows on both sides, so flags that reach no block method are
    // tried too; for those the recorded name simply stays what it was.
    for (int flag = 95; flag <= 140; ++flag) {
        call(flag);
        EXPECT_STRNE(recordedBlockCall.method, "sizes") << flag;
    }
}

}  // namespace
