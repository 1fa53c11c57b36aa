#pragma once

#include <stdint.h>

#if !defined(__SSE2__)
#error "the module is built with SSE2 (-msse2 -mfpmath=sse), as both toolchain files set"
#endif
#include <emmintrin.h>

// Truncates toward zero into a signed 32-bit integer, whatever the rounding mode (which is left
// as found). NaN, infinities and values whose truncation does not fit give INT32_MIN.
// cvttsd2si truncates whatever the rounding mode, and answers NaN, infinities and anything whose
// truncation does not fit with 0x80000000, which is INT32_MIN: exactly this contract, in one
// instruction and without a test. Defined here so that every caller has that one instruction
// in line rather than a call.
inline int32_t truncateToInt(double value) { return _mm_cvttsd_si32(_mm_set_sd(value)); }
