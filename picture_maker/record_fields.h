// The shared records field by field, as their maps show them: every byte range of BlockRecord,
// ModelInfo and PortMethodTable at the offset and size the compiler gives it, with who writes
// it besides the block (the block's own writes are found by running its methods, see
// block_writes.h). The tables must cover each record byte for byte; the build fails otherwise.
#pragma once

#include <cstddef>

#include "host/block_record.h"

namespace pictures {

enum Writer : unsigned { byHost = 1, byModule = 2, byBlock = 4 };

enum class FieldKind {
    field,        // a named field
    hostBytes,    // reserved: the host's, never touched by the module
    sizesBlock,   // the 38 sizes words, listed in sizesWords
    unusedSlots,  // method slot positions the module does not use
};

struct Field {
    size_t offset;
    size_t size;
    const char* name;
    FieldKind kind;
    unsigned writers;  // Writer bits, the block's aside
    const char* note;  // when and how, in a few words
};

struct SizesWordRow {
    unsigned word;
    const char* name;  // null for a word without a name of its own
    unsigned writers;
    const char* note;
};

struct RecordTable {
    const char* name;
    size_t size;
    const Field* fields;
    size_t fieldCount;
};

extern const RecordTable recordTables[3];
extern const SizesWordRow sizesWords[sizesWordCount];

}  // namespace pictures
