#include "truncate_to_int.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

int32_t truncateToInt(double value) {
#if defined(__SSE2__)
    // cvttsd2si truncates whatever the rounding mode, and answers NaN, infinities and anything
    // whose truncation does not fit with 0x80000000, which is INT32_MIN: exactly this contract,
    // in one instruction and without a test.
    return _mm_cvttsd_si32(_mm_set_sd(value));
#else
    // Both bounds are exact doubles; the negated form also sends NaN to the out-of-range answer.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
#endif
}
