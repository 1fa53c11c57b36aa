#include "method_table.h"

#include <cstddef>

#include "../block/block_methods.h"
#include "fallbacks.h"

const char invalidFlagText[] = "Invalid flag encountered in simulink";

namespace {

using S = MethodSource;
using A = ArgumentShape;
using Shared = SharedSlot;

constexpr MethodRow invalid() { return {S::none, A::record, Shared::notShared, 0, {}, invalidFlagText}; }

// Direct rows: the block's methods and the fallbacks, which always store their own text.
constexpr MethodRow direct(RecordMethod method) {
    return {S::blockMethod, A::record, Shared::notShared, 0, {.record = method}, nullptr};
}
constexpr MethodRow direct(OutputsMethod method) {
    return {S::blockMethod, A::taskIndex, Shared::notShared, 0, {.taskIndex = method}, nullptr};
}

constexpr MethodRow slot(size_t offset, A shape, const char* absentText, Shared shared = Shared::notShared) {
    return {S::recordSlot, shape, shared, static_cast<uint16_t>(offset), {}, absentText};
}

constexpr MethodRow portTable(size_t offset, A shape, const char* absentText) {
    return {S::portTableSlot, shape, Shared::notShared, static_cast<uint16_t>(offset), {}, absentText};
}

}  // namespace

// Index = flag - 101.
constinit const MethodRow methodTable[methodRowCount] = {
    /* 101 */ direct(&blockSampleTimes),
    /* 102 */ invalid(),
    /* 103 */ direct(&varHitFallback),
    /* 104 */ direct(&blockOutputs),
    /* 105 */ invalid(),
    /* 106 */ invalid(),
    /* 107 */ direct(&blockTerminate),
    /* 108 */ direct(&zeroCrossingsFallback),
    /* 109 */ invalid(),
    /* 110 */ invalid(),
    /* 111 */ slot(offsetof(BlockRecord, workWidthsMethod), A::record, "Unexpected call to mdlSetWorkWidths"),
    /* 112 */ slot(offsetof(BlockRecord, checkParamsMethod), A::record, "Unexpected call to mdlCheckParameters"),
    /* 113 */ slot(offsetof(BlockRecord, inputDataTypeMethod), A::portValue, "Unexpected call to mdlSetInputPortDataType"),
    /* 114 */ slot(offsetof(BlockRecord, outputDataTypeMethod), A::portValue, "Unexpected call to mdlSetOutputPortDataType"),
    /* 115 */ slot(offsetof(BlockRecord, inputWidthMethod), A::portValue, "Unexpected call to mdlSetInputPortWidth", Shared::widthWhenBitClear),
    /* 116 */ slot(offsetof(BlockRecord, outputWidthMethod), A::portValue, "Unexpected call to mdlSetOutputPortWidth", Shared::widthWhenBitClear),
    /* 117 */ invalid(),
    /* 118 */ invalid(),
    /* 119 */ invalid(),
    /* 120 */ slot(offsetof(BlockRecord, inputComplexMethod), A::portValue, "Unexpected call to mdlSetInputPortComplexSignal"),
    /* 121 */ slot(offsetof(BlockRecord, outputComplexMethod), A::portValue, "Unexpected call to mdlSetOutputPortComplexSignal"),
    /* 122 */ slot(offsetof(BlockRecord, inputSampleTimeMethod), A::portSampleTime, "Unexpected call to mdlSetInputPortSampleTime"),
    /* 123 */ slot(offsetof(BlockRecord, outputSampleTimeMethod), A::portSampleTime, "Unexpected call to mdlSetOutputPortSampleTime"),
    /* 124 */ invalid(),
    /* 125 */ invalid(),
    /* 126 */ slot(offsetof(BlockRecord, inputWidthMethod), A::portDims, "Unexpected call to mdlSetInputPortDimensionInfo", Shared::dimsWhenBitSet),
    /* 127 */ slot(offsetof(BlockRecord, outputWidthMethod), A::portDims, "Unexpected call to mdlSetOutputPortDimensionInfo", Shared::dimsWhenBitSet),
    /* 128 */ portTable(offsetof(PortMethodTable, inputFrameDataMethod), A::portValue, "Unexpected call to mdlSetInputPortFrameData"),
    /* 129 */ invalid(),
    /* 130 */ invalid(),
    /* 131 */ portTable(offsetof(PortMethodTable, defaultDimsMethod), A::record, "Unexpected call to mdlSetDefaultPortDimensionInfo"),
    /* 132 */ portTable(offsetof(PortMethodTable, defaultDataTypesMethod), A::record, "Unexpected call to mdlSetDefaultPortDataTypes"),
    /* 133 */ portTable(offsetof(PortMethodTable, defaultComplexMethod), A::record, "Unexpected call to mdlSetDefaultPortComplexSignals"),
};
