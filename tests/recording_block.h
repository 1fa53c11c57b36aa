/*
 * Holds the latest block call; each overwrites the one before.
 */
#pragma once

#include "block/block_methods.h"

struct RecordedBlockCall {
    const char* method;
    BlockRecord* record;
    /* Also 0 when the method takes none. */
    int32_t taskIndex;
};
extern RecordedBlockCall recordedBlockCall;
