// The Linux module file's stack protection at work: a sizes call whose frame (which holds the
// record name it copied) finds on return that the thread's canary changed ends the process by
// SIGABRT, saying why, instead of returning through the frame. The canary is the one the C
// library keeps for the thread (%gs:0x14); this program changes it from inside the sizes call,
// through its own mxCreateDoubleMatrix, which the module binds to before the stand-in's.
#include <dlfcn.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "module_fixture.h"

namespace {

bool changeCanaryInCall = false;

}  // namespace

extern "C" mxArray* QV_CDECL mxCreateDoubleMatrix(size_t rows, size_t columns, int complexity) {
    using CreateDoubleMatrix = mxArray*(QV_CDECL*)(size_t, size_t, int);
    static const auto hostCreate = reinterpret_cast<CreateDoubleMatrix>(dlsym(RTLD_NEXT, "mxCreateDoubleMatrix"));
    if (changeCanaryInCall) asm volatile("xorl $1, %%gs:0x14" ::: "memory");
    return hostCreate(rows, columns, complexity);
}

namespace {

using StackProtection = moduletest::ModuleTest;

TEST_F(StackProtection, ASizesCallThatKeepsItsCanaryReturns) {
    mxArray* vector = nullptr;
    EXPECT_FALSE(sizesCall(1, commandLineArgs(), &vector).raisedError);
    EXPECT_NE(vector, nullptr);
}

TEST_F(StackProtection, AFrameWhoseCanaryChangedEndsTheProcess) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            changeCanaryInCall = true;
            sizesCall(1, commandLineArgs());
            std::exit(0);  // not reached: the sizes call does not return
        },
        testing::KilledBySignal(SIGABRT), "quorvane_sfun_autodoc: stack smashing detected; ending the process");
}

}  // namespace
