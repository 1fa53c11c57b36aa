#pragma once

#include "../host/block_record.h"

// Stand-ins for the two methods the block does not have; each reports that it is missing.
void QV_CDECL zeroCrossingsFallback(BlockRecord* record);
void QV_CDECL varHitFallback(BlockRecord* record);
