#pragma once

#include "../host/block_record.h"

// Builds the record for a sizes call that brings none: zero-filled from the host's allocator,
// its own root, named after the module, with the fifth and later right-hand arguments as its
// dialog parameters and the two port-count hooks. Null when the allocator gave no memory.
BlockRecord* createStandaloneRecord(int rightCount, const mxArray* rightArgs[]);

// Port-count hooks of a stand-alone record: (the record, count) -> 1 taken, 0 refused.
int32_t QV_CDECL registerInputPortCount(void* record, int32_t count);
int32_t QV_CDECL registerOutputPortCount(void* record, int32_t count);
