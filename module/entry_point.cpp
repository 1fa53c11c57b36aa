// The module's only export. The sign of the left-hand count tells a sizes call (zero or more)
// from a host method call (negative).
#include "../host/host_library.h"
#include "method_dispatch.h"
#include "sizes_call.h"

extern "C" __attribute__((visibility("default"))) void QV_CDECL mexFunction(
    int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) __asm__(QV_ENTRY_POINT_NAME);

extern "C" void QV_CDECL mexFunction(int leftCount, mxArray* leftSlots[], int rightCount,
                                     const mxArray* rightArgs[]) {
    // Method calls are the host's calls of every block at every step; sizes calls come once per
    // block, so the method call is the straight path.
    if (__builtin_expect(leftCount < 0, 1)) {
        dispatchMethodCall(leftCount, leftSlots, rightCount, rightArgs);
        return;
    }
    processSizesCall(leftCount, leftSlots, rightCount, rightArgs);
}

// The entry point must keep the host's type.
static_assert(__is_same(decltype(&mexFunction), MexEntryPoint));
