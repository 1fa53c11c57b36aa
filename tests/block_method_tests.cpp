// The block's methods as the host reaches them through the built module.
#include "module_fixture.h"

namespace moduletest {
namespace {

// Runs flags 101, 104 and 107 through the built module against a host record made afresh for each
// test. Snapshots taken before and after a call show what it wrote: 101 fills the first sample and
// offset time, the other two change nothing.
class BlockMethods : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        host = standin::makeHostRecord();
    }
    standin::HostRecord host{};
};

TEST_F(BlockMethods, SampleTimesWriteElementZeroOfBothArraysOnly) {
    const RecordBytes before = snapshot(host);
    methodCall(host.record, 101);
    EXPECT_EQ(host.sampleTimes[0], -1.0);
    EXPECT_EQ(host.offsetTimes[0], 1.0);
    EXPECT_EQ(host.sampleTimes[1], standin::sampleTimeSentinel) << "a second element is not touched";
    EXPECT_EQ(host.offsetTimes[1], standin::sampleTimeSentinel);
    EXPECT_EQ(host.record->errorText, nullptr);
    // The two array writes above are not in this list, which covers the record's own bytes, so it
    // must be empty.
    EXPECT_EQ(changedRecordBytes(before, snapshot(host)), std::vector<size_t>{});
}

TEST_F(BlockMethods, OutputsAndTerminateLeaveEverythingAsItWas) {
    // As signed values these are -2, -1, 0 and 3; -2 is the one that gives outputs a different
    // task index.
    for (uint32_t indexArg : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 3u}) {
        host.record->sizes[sizesWordIndexArg] = indexArg;
        for (int flag : {104, 107}) {
            SCOPED_TRACE(std::to_string(flag) + " indexArg " + std::to_string(indexArg));
            // Taken after indexArg is stored, so the test's own write does not count as a change.
            const RecordBytes before = snapshot(host);
            methodCall(host.record, flag);
            const RecordBytes after = snapshot(host);
            EXPECT_EQ(before.record, after.record);
            EXPECT_EQ(before.modelInfo, after.modelInfo);
            EXPECT_EQ(before.portMethods, after.portMethods);
            EXPECT_EQ(before.sampleTimes, after.sampleTimes);
            EXPECT_EQ(before.offsetTimes, after.offsetTimes);
        }
    }
}

}  // namespace
}  // namespace moduletest
