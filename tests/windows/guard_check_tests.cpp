// The guard's check pointer of the module under test as the test host's loader left it: the
// enforcing check (host_standin/guard_enforcement.h) when QV_GUARD=enforce asks for it, and then
// consulted on the module's indirect calls; the module's own check otherwise. Every end-to-end
// test runs under either, as the stages choose. Any other value of QV_GUARD refuses the load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host_standin/guard_enforcement.h"
#include "loaded_image.h"
#include "../module_fixture.h"

namespace {

using GuardCheck = moduletest::ModuleTest;

int hostWorkWidthsCalls = 0;
void QV_CDECL hostWorkWidths(BlockRecord*) { ++hostWorkWidthsCalls; }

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
    // A sizes call, and a method call that reaches a host method through the record's slot.
    standin::HostRecord host = standin::makeHostRecord();
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    ASSERT_FALSE(sizesCall(1, {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0)})
                     .raisedError);
    host.record->workWidthsMethod = &hostWorkWidths;
    const unsigned long before = standin::enforcingGuardChecksPassed();
    ASSERT_FALSE(methodCall(host.record, 111).raisedError);
    EXPECT_EQ(standin::enforcingGuardChecksPassed(), before + 1);
    EXPECT_EQ(hostWorkWidthsCalls, 1);
}

// A misspelt QV_GUARD must not pass for the module's own check, nor for enforcement.
TEST_F(GuardCheck, AnyOtherValueOfQvGuardRefusesToLoadTheModule) {
    const HMODULE image = moduletest::imageHolding(reinterpret_cast<const void*>(moduletest::entryPoint()));
    char path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(image, path, sizeof path), 0u);
    const char* value = std::getenv("QV_GUARD");
    const std::string before = value == nullptr ? "" : value;
    for (const char* wrong : {"enforced", "ENFORCE", "1"}) {
        SCOPED_TRACE(wrong);
        ASSERT_EQ(_putenv_s("QV_GUARD", wrong), 0);
        standin::LoadedModule loaded = standin::loadModule(path);
        EXPECT_EQ(loaded.handle, nullptr);
        EXPECT_NE(std::strstr(loaded.error, "QV_GUARD"), nullptr) << loaded.error;
        standin::unloadModule(loaded);
    }
    ASSERT_EQ(_putenv_s("QV_GUARD", before.c_str()), 0);
}

}  // namespace
