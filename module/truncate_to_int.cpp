#include "truncate_to_int.h"

int32_t truncateToInt(double value) {
    // Both bounds are exact doubles; the negated form also sends NaN to the out-of-range answer.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    // A conversion is defined to truncate; with SSE2 it is one cvttsd2si, which ignores the
    // rounding mode, so nothing is changed or restored.
    return static_cast<int32_t>(value);
}
