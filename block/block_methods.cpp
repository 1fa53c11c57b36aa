#include "block_methods.h"

void QV_CDECL mdlInitializeSizes(BlockRecord* record) {
    uint32_t* words = record->sizes;
    words[sizesWordCleared7] = 0;
    words[sizesWordSampleTimeCount] = 1;
    words[sizesWordCleared0] = 0;
    words[sizesWordCleared1] = 0;
    words[sizesWordIWorkLength] = 0;
    words[sizesWordRWorkLength] = 0;
    words[sizesWordPWorkLength] = 0;
    words[sizesWordCleared22] = 0;
    words[sizesWordCleared20] = 0;
    words[sizesWordOptions] = blockOptions;
}

void QV_CDECL blockSampleTimes(BlockRecord* record) {
    // Element 0 is enough, since mdlInitializeSizes declares one sample time.
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 1.0;
}

void QV_CDECL blockOutputs(BlockRecord*, int32_t) {}

// Nothing to release: the sizes declare zero-length work vectors.
void QV_CDECL blockTerminate(BlockRecord*) {}
