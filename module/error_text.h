#pragma once

#include "../host/block_record.h"

// Method calls report through the root record: the address of a constant text, never a copy.
// A record without a root has nowhere to report, so nothing is written.
inline void reportToRoot(BlockRecord* record, const char* text) {
    if (BlockRecord* root = record->root) root->errorText = text;
}
