#pragma once

#include "../host/host_library.h"

// A host method call: the record's address in left-hand slot 2, the flag in right-hand argument 4.
void dispatchMethodCall(mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]);
