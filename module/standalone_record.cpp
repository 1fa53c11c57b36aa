#include "standalone_record.h"

#include "sfunction_name.h"

namespace {

constexpr int callArgumentCount = 4;  // the call's own arguments come before the dialog parameters
constexpr int32_t sizesCallSimMode = 1;

// A count below 0 is refused and changes nothing; so does one whose port records the allocator
// cannot supply. A count of 0 is taken without allocating.
int32_t registerPortCount(BlockRecord* record, int32_t count, unsigned countWord,
                          void* BlockRecord::*ports, size_t portRecordSize) {
    if (count < 0) return 0;
    void* portRecords = nullptr;
    if (count > 0) {
        portRecords = mxCalloc(static_cast<size_t>(count), portRecordSize);
        if (portRecords == nullptr) return 0;
    }
    record->sizes[countWord] = static_cast<uint32_t>(count);
    record->sizes[sizesWordPortFlags] |= portFlagCountRegistered;
    if (portRecords != nullptr) record->*ports = portRecords;
    return 1;
}

// The handles, in order, eight at a time by fixed-size copies (which the compiler does with wide
// loads and stores), then the rest one by one.
void copyHandles(const mxArray** to, const mxArray* const* from, size_t count) {
    constexpr size_t block = 8;
    size_t i = 0;
    for (; i + block <= count; i += block) __builtin_memcpy(to + i, from + i, block * sizeof *from);
    for (; i < count; ++i) to[i] = from[i];
}

}  // namespace

int32_t QV_CDECL registerInputPortCount(void* record, int32_t count) {
    return registerPortCount(static_cast<BlockRecord*>(record), count, sizesWordInputPortCount,
                             &BlockRecord::inputPorts, inputPortRecordSize);
}

int32_t QV_CDECL registerOutputPortCount(void* record, int32_t count) {
    return registerPortCount(static_cast<BlockRecord*>(record), count, sizesWordOutputPortCount,
                             &BlockRecord::outputPorts, outputPortRecordSize);
}

BlockRecord* createStandaloneRecord(int rightCount, const mxArray* rightArgs[]) {
    const int dialogParamCount = rightCount > callArgumentCount ? rightCount - callArgumentCount : 0;

    auto* record = static_cast<BlockRecord*>(mxCalloc(1, sizeof(BlockRecord)));
    if (record == nullptr) return nullptr;
    auto* modelInfo = static_cast<ModelInfo*>(mxCalloc(1, sizeof(ModelInfo)));
    if (modelInfo == nullptr) return nullptr;

    record->root = record;
    record->modelInfo = modelInfo;
    modelInfo->simMode = sizesCallSimMode;
    record->dialogParamCount = dialogParamCount;
    record->blockName = sfunctionName;
    record->blockPath = sfunctionName;
    if (dialogParamCount > 0) {
        auto* params = static_cast<const mxArray**>(
            mxCalloc(static_cast<size_t>(dialogParamCount), sizeof(const mxArray*)));
        if (params == nullptr) return nullptr;
        copyHandles(params, rightArgs + callArgumentCount, static_cast<size_t>(dialogParamCount));
        record->dialogParams = params;
    }
    record->inputCountHook = &registerInputPortCount;
    record->inputCountHookArg = record;
    record->outputCountHook = &registerOutputPortCount;
    record->outputCountHookArg = record;
    return record;
}
