#include "method_table.h"

#include <stddef.h>

// The dispatcher also stores this for flags outside the table, so both cases leave the same
// address in errorText.
const char invalidFlagText[] = "Invalid flag encountered in simulink";

namespace {

using A = MethodAction;

// The offset 0 is a filler: storeText goes straight to the text without reading a slot.
constexpr MethodRow invalid() { return {A::storeText, 0, invalidFlagText}; }

// The block's methods and the fallbacks, which always store their own text.
constexpr MethodRow direct(A action) { return {action, 0, nullptr}; }

// The offset counts from the record the action reads: the PortMethodTable for the two table
// actions, the BlockRecord for the others.
constexpr MethodRow slot(A action, size_t offset, const char* absentText) {
    // The offset must fit in 16 bits, because the cast would silently cut a larger one.
    return {action, static_cast<uint16_t>(offset), absentText};
}

}  // namespace

// Index = flag - 101. A constexpr definition, so that the rows can be checked at compile time,
// here and by the tools' flag table (host_layout/method_flags.cpp includes this file into a
// namespace of its own): keep the file to this table and its helpers.
constexpr MethodRow methodTable[methodRowCount] = {
    /* 101 */ direct(A::sampleTimes),
    /* 102 */ invalid(),
    /* 103 */ direct(A::varHitFallback),
    /* 104 */ direct(A::outputs),
    /* 105 */ invalid(),
    /* 106 */ invalid(),
    /* 107 */ direct(A::terminate),
    /* 108 */ direct(A::zeroCrossingsFallback),
    /* 109 */ invalid(),
    /* 110 */ invalid(),
    /* 111 */ slot(A::slotRecord, offsetof(BlockRecord, workWidthsMethod), "Unexpected call to mdlSetWorkWidths"),
    /* 112 */ slot(A::slotRecord, offsetof(BlockRecord, checkParamsMethod), "Unexpected call to mdlCheckParameters"),
    /* 113 */ slot(A::slotPortValue, offsetof(BlockRecord, inputDataTypeMethod), "Unexpected call to mdlSetInputPortDataType"),
    /* 114 */ slot(A::slotPortValue, offsetof(BlockRecord, outputDataTypeMethod), "Unexpected call to mdlSetOutputPortDataType"),
    /* 115 */ slot(A::sharedWidth, offsetof(BlockRecord, inputWidthMethod), "Unexpected call to mdlSetInputPortWidth"),
    /* 116 */ slot(A::sharedWidth, offsetof(BlockRecord, outputWidthMethod), "Unexpected call to mdlSetOutputPortWidth"),
    /* 117 */ invalid(),
    /* 118 */ invalid(),
    /* 119 */ invalid(),
    /* 120 */ slot(A::slotPortValue, offsetof(BlockRecord, inputComplexMethod), "Unexpected call to mdlSetInputPortComplexSignal"),
    /* 121 */ slot(A::slotPortValue, offsetof(BlockRecord, outputComplexMethod), "Unexpected call to mdlSetOutputPortComplexSignal"),
    /* 122 */ slot(A::slotPortSampleTime, offsetof(BlockRecord, inputSampleTimeMethod), "Unexpected call to mdlSetInputPortSampleTime"),
    /* 123 */ slot(A::slotPortSampleTime, offsetof(BlockRecord, outputSampleTimeMethod), "Unexpected call to mdlSetOutputPortSampleTime"),
    /* 124 */ invalid(),
    /* 125 */ invalid(),
    /* 126 */ slot(A::sharedDims, offsetof(BlockRecord, inputWidthMethod), "Unexpected call to mdlSetInputPortDimensionInfo"),
    /* 127 */ slot(A::sharedDims, offsetof(BlockRecord, outputWidthMethod), "Unexpected call to mdlSetOutputPortDimensionInfo"),
    /* 128 */ slot(A::tablePortValue, offsetof(PortMethodTable, inputFrameDataMethod), "Unexpected call to mdlSetInputPortFrameData"),
    /* 129 */ invalid(),
    /* 130 */ invalid(),
    /* 131 */ slot(A::tableRecord, offsetof(PortMethodTable, defaultDimsMethod), "Unexpected call to mdlSetDefaultPortDimensionInfo"),
    /* 132 */ slot(A::tableRecord, offsetof(PortMethodTable, defaultDataTypesMethod), "Unexpected call to mdlSetDefaultPortDataTypes"),
    /* 133 */ slot(A::tableRecord, offsetof(PortMethodTable, defaultComplexMethod), "Unexpected call to mdlSetDefaultPortComplexSignals"),
};

namespace {

// The dispatcher's switch has no case for a value outside the actions: every row holds one.
constexpr bool rowsHoldListedActions() {
    for (const MethodRow& row : methodTable) {
        if (row.action > MethodAction::tablePortValue) return false;
    }
    return true;
}
static_assert(rowsHoldListedActions(), "every row of the method table holds one of the listed actions");

}  // namespace
