// truncateToInt: truncation toward zero in every rounding mode, and the out-of-range answer.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "module/truncate_to_int.h"

namespace {

struct Case {
    double value;
    // INT32_MIN stands both for a true result, as for -2147483648.9, and for NaN, infinities and
    // values out of range.
    int32_t expected;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// The range applies after truncation, so 2147483647.9 still fits while 2147483648.0 does not.
// 4294967296.0 + 101.0 would give 101 if only the low 32 bits were kept.
const Case cases[] = {
    {0.0, 0}, {-0.0, 0}, {101.9, 101}, {-0.5, 0}, {0.5, 0}, {-101.9, -101}, {104.99, 104},
    {1.5, 1}, {2.5, 2}, {-1.5, -1}, {-2.5, -2}, {0.9999999999999999, 0},
    {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX}, {-2147483648.0, INT32_MIN},
    {-2147483648.9, INT32_MIN},
    {2147483648.0, INT32_MIN}, {-2147483649.0, INT32_MIN}, {4294967296.0 + 101.0, INT32_MIN},
    {1e300, INT32_MIN}, {-1e300, INT32_MIN}, {inf, INT32_MIN}, {-inf, INT32_MIN}, {nan, INT32_MIN},
    {-nan, INT32_MIN}, {std::numeric_limits<double>::denorm_min(), 0}, {-std::numeric_limits<double>::denorm_min(), 0},
};

TEST(TruncateToInt, TruncatesTowardZeroInEveryRoundingModeAndLeavesTheModeAlone) {
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        // Stops the test if the mode cannot be set, since 2.5 tells truncation from rounding up
        // only under FE_UPWARD.
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const Case& c : cases) {
            volatile double value = c.value;  // keep the conversion at run time, in this mode
            EXPECT_EQ(truncateToInt(value), c.expected) << c.value << " in mode " << mode;
            EXPECT_EQ(std::fegetround(), mode);
        }
    }
    // The mode belongs to the thread and would otherwise carry over into later tests.
    std::fesetround(FE_TONEAREST);
}

}  // namespace
