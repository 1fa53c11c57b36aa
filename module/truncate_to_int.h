#pragma once

#include <stdint.h>

// Truncates toward zero into a signed 32-bit integer, whatever the rounding mode (which is left
// as found). NaN, infinities and values whose truncation does not fit give INT32_MIN.
int32_t truncateToInt(double value);
