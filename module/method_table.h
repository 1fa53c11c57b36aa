// The host method flags 101 to 133 as data: one row per flag, read by the dispatcher.
#pragma once

#include <stdint.h>

#include "../host/block_record.h"

// What a row does: which of the block's methods it calls by name, or where the host's method
// lives and what it receives after the record, in one byte, so that the dispatcher decides a
// call with a single switch. The block's methods and the fallbacks are called directly: a call
// through a pointer would cost the control-flow guard's check, and the block's methods are known.
enum class MethodAction : uint8_t {
    storeText,              // the flag selects nothing: the row's text is stored
    sampleTimes,            // blockSampleTimes: record
    outputs,                // blockOutputs: task index
    terminate,              // blockTerminate: record
    varHitFallback,         // varHitFallback: record (it stores its own text)
    zeroCrossingsFallback,  // zeroCrossingsFallback: record (likewise)
    slotRecord,             // a slot of the BlockRecord: record
    slotPortValue,          // a slot of the BlockRecord: indexArg, methodArg
    slotPortSampleTime,     // a slot of the BlockRecord: indexArg, sampleTimeArg, offsetTimeArg
    sharedWidth,            // a shared port slot, only while portFlags bit 0 is clear: indexArg, methodArg
    sharedDims,             // a shared port slot, only while portFlags bit 0 is set: indexArg, dimsArg
    tableRecord,            // a slot of the PortMethodTable: record
    tablePortValue,         // a slot of the PortMethodTable: indexArg, methodArg (the last action)
};

struct MethodRow {
    MethodAction action;
    uint16_t slotOffset;     // byte offset of the slot in its record
    const char* absentText;  // stored when there is no method to call
};

constexpr int32_t firstMethodFlag = 101;
constexpr uint32_t methodRowCount = 33;

extern const MethodRow methodTable[methodRowCount];

extern const char invalidFlagText[];
