// The host method flags 101 to 133 as data: one row per flag, read by the dispatcher.
#pragma once

#include <cstdint>

#include "../host/block_record.h"

// Where a row finds its method.
enum class MethodSource : uint8_t {
    none,            // the flag selects nothing: the row's text is stored
    blockMethod,     // a method of the block or a fallback, called directly
    recordSlot,      // a slot of the BlockRecord
    portTableSlot,   // a slot of the record's PortMethodTable
};

// What the method receives after the record.
enum class ArgumentShape : uint8_t {
    record,          // nothing more
    taskIndex,       // -2 when indexArg is -2, otherwise 0
    portValue,       // indexArg, methodArg
    portDims,        // indexArg, dimsArg
    portSampleTime,  // indexArg, sampleTimeArg, offsetTimeArg
};

// The shared width/dimension-info slots count only when portFlags bit 0 fits the row.
enum class SharedSlot : uint8_t { notShared, widthWhenBitClear, dimsWhenBitSet };

// A method of any shape; the row's shape says which member is meant.
union MethodPointer {
    RecordMethod record;
    OutputsMethod taskIndex;
    PortValueMethod portValue;
    PortDimsMethod portDims;
    PortSampleTimeMethod portSampleTime;
};
static_assert(sizeof(MethodPointer) == sizeof(void*));

struct MethodRow {
    MethodSource source;
    ArgumentShape shape;
    SharedSlot shared;
    uint16_t slotOffset;      // byte offset of the slot in its record
    MethodPointer blockMethod;  // for MethodSource::blockMethod
    const char* absentText;   // stored when there is no method to call
};

constexpr int32_t firstMethodFlag = 101;
constexpr uint32_t methodRowCount = 33;

extern const MethodRow methodTable[methodRowCount];

extern const char invalidFlagText[];
