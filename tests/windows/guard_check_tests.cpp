// The guard's check pointer of the module under test as the test host's loader left it: the
// enforcing check (host_standin/guard_enforcement.h) when QV_GUARD=enforce asks for it, and then
// consulted on the module's indirect calls; the module's own check otherwise. Every end-to-end
// test runs under either, as the stages choose.
#include <gtest/gtest.h>

#include "host_standin/guard_enforcement.h"
#include "loaded_image.h"
#include "../module_fixture.h"

namespace {

using GuardCheck = moduletest::ModuleTest;

TEST_F(GuardCheck, IsTheEnforcingOneWhenTheHostAsksForItAndSeesTheModulesCalls) {
    const HMODULE image = moduletest::imageHolding(reinterpret_cast<const void*>(moduletest::entryPoint()));
    const LoadConfiguration* configuration = moduletest::loadConfigurationOf(image);
    if (configuration == nullptr || configuration->GuardCFCheckFunctionPointer == nullptr) {
        GTEST_SKIP() << "the module file has no guard's check pointer";
    }
    bool asked = false;
    char error[200] = "";
    ASSERT_TRUE(standin::guardEnforcementAsked(asked, error, sizeof error)) << error;
    const auto* check = reinterpret_cast<const void*>(*configuration->GuardCFCheckFunctionPointer);
    if (!asked) {
        EXPECT_TRUE(moduletest::insideImage(image, check)) << "not the module's own check";
        return;
    }
    ASSERT_EQ(check, standin::enforcingGuardCheck());
    // A sizes call, and a method call that reaches the block's method through the module's table.
    const unsigned long before = standin::enforcingGuardChecksPassed();
    standin::HostRecord host = standin::makeHostRecord();
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    ASSERT_FALSE(sizesCall(1, {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0)})
                     .raisedError);
    ASSERT_FALSE(methodCall(host.record, 104).raisedError);
    EXPECT_GT(standin::enforcingGuardChecksPassed(), before);
}

}  // namespace
