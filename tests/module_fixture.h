// Shared set-up of the end-to-end tests: the module file loaded once, as a host loads it, and
// helpers that make calls the way the host and the command line make them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_standin/module_loader.h"
#include "host_standin/standin.h"

namespace moduletest {

MexEntryPoint entryPoint();  // the built module's _mexFunction

// A call made on a stack whose bytes below the caller all hold stackFillByte, so that whatever
// a call shows of stack memory it did not write itself shows as that byte. Only where the
// module's frames lie on those bytes: liesOnFilledStack says whether an address the module
// handed out (the message it gave the error routine, say) lay among them.
constexpr unsigned char stackFillByte = 'S';
standin::CallOutcome callOnFilledStack(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]);
bool liesOnFilledStack(const void* address);

// Every byte of a host record and its side records, to show what a call changed.
struct RecordBytes {
    std::vector<unsigned char> record, modelInfo, portMethods, sampleTimes, offsetTimes;
};
RecordBytes snapshot(const standin::HostRecord& host);

// The byte offsets at which two snapshots of the BlockRecord differ.
std::vector<size_t> changedRecordBytes(const RecordBytes& before, const RecordBytes& after);

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { standin::reset(); }
    void TearDown() override {
        EXPECT_TRUE(standin::dataGuardsIntact()) << "a call wrote past the data of an array";
        standin::reset();
    }

    // A host method call: left-hand count -1, the record in slot 2, the flag as argument 4.
    standin::CallOutcome methodCall(BlockRecord* record, double flag);

    // A sizes call with the given right-hand arguments; slot 1 is returned through `vector`.
    standin::CallOutcome sizesCall(int leftCount, std::vector<const mxArray*> rightArgs, mxArray** vector = nullptr);

    // Right-hand arguments of a command-line sizes call: empties, then the flag, then extras.
    std::vector<const mxArray*> commandLineArgs(double flag = 0.0, std::vector<const mxArray*> extra = {});
};

}  // namespace moduletest
