#include "truncate_to_int.h"

#if !defined(__SSE2__)
#error "the module is built with SSE2 (-msse2 -mfpmath=sse), as both toolchain files set"
#endif
#include <emmintrin.h>

int32_t truncateToInt(double value) {
    // cvttsd2si truncates whatever the rounding mode, and answers NaN, infinities and anything
    // whose truncation does not fit with 0x80000000, which is INT32_MIN: exactly this contract,
    // in one instruction and without a test.
    return _mm_cvttsd_si32(_mm_set_sd(value));
}
