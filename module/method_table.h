// The host method flags 101 to 133 as data: one row per flag, read by the dispatcher.
#pragma once

#include <stdint.h>

#include "../host/block_record.h"

// What a row does: where its method lives and what it receives after the record, in one byte,
// so that the dispatcher decides a call with a single switch.
enum class MethodAction : uint8_t {
    storeText,           // the flag selects nothing: the row's text is stored
    blockRecord,         // a method of the block or a fallback, called directly: record
    blockOutputs,        // the block's outputs method, called directly: task index
    slotRecord,          // a slot of the BlockRecord: record
    slotPortValue,       // a slot of the BlockRecord: indexArg, methodArg
    slotPortSampleTime,  // a slot of the BlockRecord: indexArg, sampleTimeArg, offsetTimeArg
    sharedWidth,         // a shared port slot, only while portFlags bit 0 is clear: indexArg, methodArg
    sharedDims,          // a shared port slot, only while portFlags bit 0 is set: indexArg, dimsArg
    tableRecord,         // a slot of the PortMethodTable: record
    tablePortValue,      // a slot of the PortMethodTable: indexArg, methodArg
};

// A method of any shape; the row's action says which member is meant.
union MethodPointer {
    RecordMethod record;
    OutputsMethod taskIndex;
    PortValueMethod portValue;
    PortDimsMethod portDims;
    PortSampleTimeMethod portSampleTime;
};
static_assert(sizeof(MethodPointer) == sizeof(void*));

struct MethodRow {
    MethodAction action;
    uint16_t slotOffset;        // byte offset of the slot in its record
    MethodPointer blockMethod;  // for the block's own methods
    const char* absentText;     // stored when there is no method to call
};

constexpr int32_t firstMethodFlag = 101;
constexpr uint32_t methodRowCount = 33;

extern const MethodRow methodTable[methodRowCount];

extern const char invalidFlagText[];
