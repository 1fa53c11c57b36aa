#pragma once

#include "../host/host_library.h"

// A call with a left-hand count of zero or more: checks the arguments, runs the block's sizes
// method on the host's record or on a stand-alone one, and returns the 38 sizes words as a
// column of doubles in left-hand slot 1. A failed check ends the call through mexErrMsgTxt
// before anything is written. Kept out of line so that the entry point stays small for method
// calls.
__attribute__((noinline)) void processSizesCall(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]);
