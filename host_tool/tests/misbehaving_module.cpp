// A module that breaks what the host relies on, to show how qvhost reports it. A command-line
// sizes call leaves no sizes vector; a host sizes call returns a proper one. Method flags:
// 101 stores sample time 0.5, offset 0; 104 leaves an error text in the root; 110 writes sizes
// word 5; every other flag does nothing. Built with QV_CRASH_FLAG set, the module crashes on that
// flag (a write to an unmapped address) as a faulty module ends its host's process, in a method
// call and in a sizes call given that flag (0, the host's sizes call's flag, for the sizes calls).
// Built with QV_CRASH_ON_LOAD set, it crashes so while it is being loaded, in a constructor the
// loader runs before any call.
#include <cstdint>

#include "host/block_record.h"
#include "host/host_library.h"

#if defined(_WIN32)
// Exported under the host's name by misbehaving_module.def.
extern "C" void QV_CDECL mexFunction(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]);
#else
extern "C" __attribute__((visibility("default"))) void QV_CDECL mexFunction(
    int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) __asm__(QV_ENTRY_POINT_NAME);
#endif

namespace {

void crashOn([[maybe_unused]] int flag) {
#if defined(QV_CRASH_FLAG)
    // An address no process maps, and not null, which the sanitizers would report instead.
    // Held in a volatile pointer, so that the compiler sees no address it could check the write
    // against.
    volatile int* volatile unmapped = reinterpret_cast<volatile int*>(uintptr_t{16});
    if (flag == QV_CRASH_FLAG) *unmapped = flag;
#endif
}

#if defined(QV_CRASH_ON_LOAD)
__attribute__((constructor)) void crashWhileLoaded() {
    volatile int* volatile unmapped = reinterpret_cast<volatile int*>(uintptr_t{16});
    *unmapped = 1;
}
#endif

}  // namespace

extern "C" void QV_CDECL mexFunction(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    if (rightCount < 4) return;
    if (leftCount >= 0) {
#if defined(QV_CRASH_FLAG)
        if (rightArgs != nullptr && rightArgs[3] != nullptr && mxGetM(rightArgs[3]) == 1 && mxGetN(rightArgs[3]) == 1) {
            crashOn(static_cast<int>(mxGetPr(rightArgs[3])[0]));
        }
#endif
        if (mxGetM(rightArgs[1]) != 2) return;
        const double* carrier = mxGetPr(rightArgs[1]);
        const auto address = static_cast<uint32_t>(static_cast<int32_t>(carrier[0]));
        auto* record = reinterpret_cast<BlockRecord*>(static_cast<uintptr_t>(address));
        record->sizes[sizesWordSampleTimeCount] = 1;
        mxArray* vector = mxCreateDoubleMatrix(sizesWordCount, 1, mxREAL);
        double* words = mxGetPr(vector);
        for (unsigned i = 0; i < sizesWordCount; ++i) words[i] = static_cast<int32_t>(record->sizes[i]);
        leftSlots[0] = vector;
        return;
    }
    auto* record = reinterpret_cast<BlockRecord*>(leftSlots[1]);
    const auto flag = static_cast<int>(mxGetPr(rightArgs[3])[0]);
    if (flag == 101) {
        record->sampleTimes[0] = 0.5;
        record->offsetTimes[0] = 0.0;
    } else if (flag == 104 && record->root != nullptr) {
        record->root->errorText = "outputs failed";
    } else if (flag == 110) {
        record->sizes[5] = 7;
    }
    crashOn(flag);
}
