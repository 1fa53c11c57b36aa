#pragma once

#include "../host/block_record.h"

// The autodoc block: it describes itself through the record and computes nothing.
void QV_CDECL mdlInitializeSizes(BlockRecord* record);
void QV_CDECL blockSampleTimes(BlockRecord* record);
void QV_CDECL blockOutputs(BlockRecord* record, int32_t taskIndex);
void QV_CDECL blockTerminate(BlockRecord* record);

// The options word the sizes method declares.
constexpr uint32_t blockOptions = 0x22201120;
