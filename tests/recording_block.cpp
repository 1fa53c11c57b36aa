// A block that records how the dispatcher called it, linked in place of the real block so the
// dispatcher's arguments (the task index above all) can be seen.
#include "recording_block.h"

RecordedBlockCall recordedBlockCall;

void QV_CDECL mdlInitializeSizes(BlockRecord* record) { recordedBlockCall = {"sizes", record, 0}; }
void QV_CDECL blockSampleTimes(BlockRecord* record) { recordedBlockCall = {"sampleTimes", record, 0}; }
void QV_CDECL blockOutputs(BlockRecord* record, int32_t taskIndex) {
    recordedBlockCall = {"outputs", record, taskIndex};
}
void QV_CDECL blockTerminate(BlockRecord* record) { recordedBlockCall = {"terminate", record, 0}; }
