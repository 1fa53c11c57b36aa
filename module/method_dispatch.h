#pragma once

#include "../host/host_library.h"

// A host method call: the record's address in left-hand slot 2, the flag in right-hand argument 4.
// It takes the entry point's four arguments as they came, so that where it is not part of the
// entry point the entry point reaches it by a tail jump: a call with arguments in other places
// would have to be a call and a return.
void dispatchMethodCall(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]);
