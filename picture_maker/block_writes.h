// What the block's own methods write, found by running them: each on a record filled with a
// pattern, twice with two patterns, so that a byte written with the pattern's own value is not
// missed. The maps mark these writes as the block's, so that they follow the block's code.
#pragma once

#include <cstddef>
#include <vector>

#include "host/block_record.h"

namespace pictures {

struct MethodWrites {
    const char* method;
    std::vector<bool> changed;          // per byte of BlockRecord
    std::vector<unsigned char> after;   // the record afterwards (first pattern)
    // Per element of the arrays sampleTimes and offsetTimes point to: written, and the value.
    std::vector<bool> sampleTimeWritten, offsetTimeWritten;
    std::vector<double> sampleTimes, offsetTimes;
};

// One entry per method of the block, in the order sizes, sample times, outputs, terminate.
std::vector<MethodWrites> blockWrites();

// The bytes [offset, offset + size) of BlockRecord that `writes` changed, if any did.
bool wroteAny(const MethodWrites& writes, size_t offset, size_t size);

}  // namespace pictures
