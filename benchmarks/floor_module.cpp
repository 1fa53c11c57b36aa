// The floor: the least a module must do for each benchmarked call, built like the module
// (same flags, hidden visibility, its own shared object loaded with dlopen) so that the compiler
// cannot see through it from the benchmark and its host calls go through the same kind of
// indirection as the module's.
//
// Method call floors: one mxGetPr to reach the flag, a test that it is the flag this floor
// serves, then the method of the same shape called through the record's slot with the same
// arguments read from the record. A stored message takes the mxGetPr and the store into the
// root record's errorText.
// Sizes call floors: the host library calls the module's sizes call makes, in the same order
// with the same arguments, and nothing else.
#include "../host/block_record.h"
#include "../host/host_library.h"

#define QV_FLOOR_EXPORT extern "C" __attribute__((visibility("default"))) void QV_CDECL

namespace {

constexpr char floorText[] = "floor message";

BlockRecord* recordOf(mxArray* leftSlots[]) { return reinterpret_cast<BlockRecord*>(leftSlots[1]); }

bool flagIs(const mxArray* rightArgs[], double flag) { return mxGetPr(rightArgs[3])[0] == flag; }

int32_t taskIndexOf(const BlockRecord* record) {
    return static_cast<int32_t>(record->sizes[sizesWordIndexArg]) == -2 ? -2 : 0;
}

}  // namespace

QV_FLOOR_EXPORT floorOutputs(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!flagIs(rightArgs, 104.0)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->outputsMethod(record, taskIndexOf(record));
}

QV_FLOOR_EXPORT floorSampleTimes(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!flagIs(rightArgs, 101.0)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->sampleTimesMethod(record);
}

QV_FLOOR_EXPORT floorWorkWidths(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!flagIs(rightArgs, 111.0)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->workWidthsMethod(record);
}

QV_FLOOR_EXPORT floorInputSampleTime(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!flagIs(rightArgs, 122.0)) return;
    BlockRecord* record = recordOf(leftSlots);
    const ModelInfo* info = record->modelInfo;
    record->inputSampleTimeMethod(record, static_cast<int32_t>(record->sizes[sizesWordIndexArg]),
                                  info->sampleTimeArg, info->offsetTimeArg);
}

// The Windows timing program times every flag, several of each shape: these floors test only
// that the flag is a method flag, one comparison as above, and call through one slot of their shape.
static bool isMethodFlag(const mxArray* rightArgs[]) { return mxGetPr(rightArgs[3])[0] > 100.0; }

QV_FLOOR_EXPORT floorTerminate(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->terminateMethod(record);
}

QV_FLOOR_EXPORT floorRecordSlot(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->checkParamsMethod(record);
}

QV_FLOOR_EXPORT floorPortValue(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->inputDataTypeMethod(record, static_cast<int32_t>(record->sizes[sizesWordIndexArg]),
                                record->modelInfo->methodArg);
}

QV_FLOOR_EXPORT floorPortDims(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->inputWidthMethod.dimsMethod(record, static_cast<int32_t>(record->sizes[sizesWordIndexArg]),
                                        record->modelInfo->dimsArg);
}

QV_FLOOR_EXPORT floorSampleTimeSlot(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    const ModelInfo* info = record->modelInfo;
    record->outputSampleTimeMethod(record, static_cast<int32_t>(record->sizes[sizesWordIndexArg]),
                                   info->sampleTimeArg, info->offsetTimeArg);
}

QV_FLOOR_EXPORT floorTableRecord(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->portMethods->defaultDimsMethod(record);
}

QV_FLOOR_EXPORT floorTablePortValue(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    if (!isMethodFlag(rightArgs)) return;
    BlockRecord* record = recordOf(leftSlots);
    record->portMethods->inputFrameDataMethod(record, static_cast<int32_t>(record->sizes[sizesWordIndexArg]),
                                              record->modelInfo->methodArg);
}

// One floor for every call that ends in a stored message: the absent method and the invalid
// flags. It reaches the flag and stores a text; it needs no decision, so it makes none.
QV_FLOOR_EXPORT floorMessage(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    const double flag = mxGetPr(rightArgs[3])[0];
    __asm__ volatile("" : : "x"(flag));  // the flag is read, as every method call must
    BlockRecord* record = recordOf(leftSlots);
    record->root->errorText = floorText;
}

QV_FLOOR_EXPORT floorSizes(int, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    const mxArray* flag = rightArgs[3];
    mxGetM(flag);
    mxGetN(flag);
    mxIsComplex(flag);
    mxIsNumeric(flag);
    mxGetPr(flag);
    const mxArray* carrier = rightArgs[1];
    const bool hostRecord = mxGetM(carrier) == 2;
    if (hostRecord) {
        mxGetN(carrier);
        mxGetPr(carrier);
    }
    mxArray* vector = mxCreateDoubleMatrix(sizesWordCount, 1, mxREAL);
    mxGetPr(vector);
    if (!hostRecord) {
        mxCalloc(1, sizeof(BlockRecord));
        mxCalloc(1, sizeof(ModelInfo));
        if (rightCount > 4) mxCalloc(static_cast<size_t>(rightCount - 4), sizeof(const mxArray*));
    }
    leftSlots[0] = vector;
}
