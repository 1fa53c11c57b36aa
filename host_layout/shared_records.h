// The records the host and the module share, as the tools, the tests and the pictures know them:
// every field and method slot of BlockRecord, ModelInfo and PortMethodTable with its name, byte
// offset, width, how its bytes read, who writes it and when, and the 38 sizes words with their
// names. The module keeps its own plain records (host/block_record.h). Every row is held to them
// at compile time: a field moved, widened or added in one and not the other fails the build,
// naming the described and the actual offset or width.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "host/block_record.h"

namespace hostlayout {

enum Writer : unsigned { byHost = 1, byModule = 2, byBlock = 4 };
constexpr unsigned hostAndModule = byHost | byModule;

enum class Role {
    field,        // a named field
    methodSlot,   // a named method slot
    hostBytes,    // reserved: the host's, never touched by the module
    sizesBlock,   // the 38 sizes words, listed in sizesWords
    unusedSlots,  // method slot positions the module does not use, 4 bytes each
};

// How a field's bytes read.
enum class Reading {
    text,          // a pointer to a NUL-terminated text
    method,        // a pointer to a function
    pointer,       // a pointer to data
    signedWord,    // a 32-bit integer
    unsignedWord,  // likewise, unsigned
    bits,          // a word of flag bits
    doubleValue,   // an 8-byte double
    bytes,         // bytes with no reading of their own
};

struct Field {
    const char* name;
    size_t offset;
    size_t size;
    Role role;
    Reading reading;
    unsigned writers;           // Writer bits, the block's aside (its writes are found by running it)
    bool installedBySizesCall;  // a method slot a host sizes call fills with the block's method
    // Who writes it and when, in a few words; the flags that call a slot the host fills, or
    // read a ModelInfo argument, are the flag table's (method_flags.h).
    const char* note;
};

struct SizesWordRow {
    unsigned word;
    const char* name;     // null for a word without a name of its own
    const char* meaning;  // what the word holds, in a few words; null when nothing is said
    Reading reading;      // signedWord, unsignedWord or bits
    unsigned writers;     // Writer bits, the block's aside
    const char* note;
    // Whether a transcript names the word; its format has left the work lengths bare.
    bool namedInTranscripts;
};

// A described offset or width against the one host/block_record.h gives. A mismatch fails the
// build as "HeldTo<record, described, actual>".
enum RecordName { recordBlockRecord, recordModelInfo, recordPortMethodTable };
template <RecordName record, size_t described, size_t actual>
struct HeldTo {
    static_assert(described == actual,
                  "a field's offset or width in host_layout/shared_records.h differs from host/block_record.h");
    static constexpr size_t value = described;
};

#define QV_FIELD_AT(Record, member, offset, width)                         \
    #member, HeldTo<record##Record, offset, offsetof(Record, member)>::value, \
        HeldTo<record##Record, width, sizeof(Record::member)>::value

namespace rows {

using R = Role;
using V = Reading;
constexpr const char* standAlone = "module: stand-alone record";

inline constexpr Field blockRecord[] = {
    {QV_FIELD_AT(BlockRecord, blockName, 0, 4), R::field, V::text, hostAndModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, blockPath, 4, 4), R::field, V::text, hostAndModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, reserved8, 8, 4), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, root, 12, 4), R::field, V::pointer, hostAndModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, errorText, 16, 4), R::field, V::text, byModule, false, "module: root, method calls"},
    {QV_FIELD_AT(BlockRecord, sizes, 20, 152), R::sizesBlock, V::bytes, 0, false, ""},
    {QV_FIELD_AT(BlockRecord, inputCountHook, 172, 4), R::field, V::method, byModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, inputCountHookArg, 176, 4), R::field, V::pointer, byModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, outputCountHook, 180, 4), R::field, V::method, byModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, outputCountHookArg, 184, 4), R::field, V::pointer, byModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, inputPorts, 188, 4), R::field, V::pointer, byModule, false, "module: input count hook"},
    {QV_FIELD_AT(BlockRecord, outputPorts, 192, 4), R::field, V::pointer, byModule, false, "module: output count hook"},
    {QV_FIELD_AT(BlockRecord, dialogParamCount, 196, 4), R::field, V::signedWord, byModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, dialogParams, 200, 4), R::field, V::pointer, byModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, reserved204, 204, 60), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, portMethods, 264, 4), R::field, V::pointer, byHost, false, "host: its PortMethodTable"},
    {QV_FIELD_AT(BlockRecord, reserved268, 268, 64), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, modelInfo, 332, 4), R::field, V::pointer, hostAndModule, false, standAlone},
    {QV_FIELD_AT(BlockRecord, reserved336, 336, 56), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, sampleTimes, 392, 4), R::field, V::pointer, byHost, false, "host: its array"},
    {QV_FIELD_AT(BlockRecord, offsetTimes, 396, 4), R::field, V::pointer, byHost, false, "host: its array"},
    {QV_FIELD_AT(BlockRecord, reserved400, 400, 16), R::hostBytes, V::bytes, byHost, false, ""},
    // The 24 method slot positions, 416 to 511.
    {QV_FIELD_AT(BlockRecord, sizesMethod, 416, 4), R::methodSlot, V::method, byModule, true, "module: host sizes call"},
    {QV_FIELD_AT(BlockRecord, reservedSlot420, 420, 8), R::unusedSlots, V::method, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, inputWidthMethod, 428, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, outputWidthMethod, 432, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, inputDataTypeMethod, 436, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, outputDataTypeMethod, 440, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, sampleTimesMethod, 444, 4), R::methodSlot, V::method, byModule, true, "module: host sizes call"},
    {QV_FIELD_AT(BlockRecord, inputSampleTimeMethod, 448, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, outputSampleTimeMethod, 452, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, workWidthsMethod, 456, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, reservedSlot460, 460, 12), R::unusedSlots, V::method, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, checkParamsMethod, 472, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, reservedSlot476, 476, 4), R::unusedSlots, V::method, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, varHitMethod, 480, 4), R::methodSlot, V::method, byModule, true, "module: sizes call, fallback"},
    {QV_FIELD_AT(BlockRecord, outputsMethod, 484, 4), R::methodSlot, V::method, byModule, true, "module: host sizes call"},
    {QV_FIELD_AT(BlockRecord, reservedSlot488, 488, 8), R::unusedSlots, V::method, byHost, false, ""},
    {QV_FIELD_AT(BlockRecord, zeroCrossingsMethod, 496, 4), R::methodSlot, V::method, byModule, true, "module: sizes call, fallback"},
    {QV_FIELD_AT(BlockRecord, terminateMethod, 500, 4), R::methodSlot, V::method, byModule, true, "module: host sizes call"},
    {QV_FIELD_AT(BlockRecord, inputComplexMethod, 504, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, outputComplexMethod, 508, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(BlockRecord, reserved512, 512, 8), R::hostBytes, V::bytes, byHost, false, ""},
};

inline constexpr Field modelInfo[] = {
    {QV_FIELD_AT(ModelInfo, simMode, 0, 4), R::field, V::signedWord, hostAndModule, false, "module: stand-alone, 1"},
    {QV_FIELD_AT(ModelInfo, reserved4, 4, 196), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(ModelInfo, dimsArg, 200, 4), R::field, V::pointer, byHost, false, "host"},
    {QV_FIELD_AT(ModelInfo, reserved204, 204, 76), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(ModelInfo, methodArg, 280, 4), R::field, V::signedWord, byHost, false,
     "host"},
    {QV_FIELD_AT(ModelInfo, reserved284, 284, 84), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(ModelInfo, sampleTimeArg, 368, 8), R::field, V::doubleValue, byHost, false, "host"},
    {QV_FIELD_AT(ModelInfo, offsetTimeArg, 376, 8), R::field, V::doubleValue, byHost, false, "host"},
    {QV_FIELD_AT(ModelInfo, reserved384, 384, 16), R::hostBytes, V::bytes, byHost, false, ""},
};

inline constexpr Field portMethodTable[] = {
    {QV_FIELD_AT(PortMethodTable, reserved0, 0, 8), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(PortMethodTable, inputFrameDataMethod, 8, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(PortMethodTable, reserved12, 12, 4), R::hostBytes, V::bytes, byHost, false, ""},
    {QV_FIELD_AT(PortMethodTable, defaultDimsMethod, 16, 4), R::methodSlot, V::method, byHost, false, "host"},
    {QV_FIELD_AT(PortMethodTable, defaultDataTypesMethod, 20, 4), R::methodSlot, V::method, byHost, false,
     "host"},
    {QV_FIELD_AT(PortMethodTable, defaultComplexMethod, 24, 4), R::methodSlot, V::method, byHost, false,
     "host"},
};

}  // namespace rows

#undef QV_FIELD_AT

// A record's rows, in order of offset, and its size.
struct RecordTable {
    const char* name;
    size_t size;
    const Field* fields;
    size_t fieldCount;
};
inline constexpr RecordTable recordTables[3] = {
    {"BlockRecord", 520, rows::blockRecord, std::size(rows::blockRecord)},
    {"ModelInfo", 400, rows::modelInfo, std::size(rows::modelInfo)},
    {"PortMethodTable", 28, rows::portMethodTable, std::size(rows::portMethodTable)},
};
inline constexpr const RecordTable& blockRecordTable = recordTables[recordBlockRecord];
inline constexpr const RecordTable& modelInfoTable = recordTables[recordModelInfo];
inline constexpr const RecordTable& portMethodTableTable = recordTables[recordPortMethodTable];

// The 38 sizes words. The block's writes are found by running its sizes method.
inline constexpr SizesWordRow sizesWords[] = {
    {sizesWordCleared0, nullptr, nullptr, Reading::signedWord, 0, "", false},
    {sizesWordCleared1, nullptr, nullptr, Reading::signedWord, 0, "", false},
    {sizesWordOutputPortCount, "outputPortCount", "output ports", Reading::signedWord, byModule,
     "module: output count hook", true},
    {sizesWordInputPortCount, "inputPortCount", "input ports", Reading::signedWord, byModule,
     "module: input count hook", true},
    {sizesWordIndexArg, "indexArg", "indexArg", Reading::signedWord, byHost, "host: port index of a call", true},
    {5, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {sizesWordSampleTimeCount, "sampleTimeCount", "sample times", Reading::signedWord, 0, "", true},
    {sizesWordCleared7, nullptr, nullptr, Reading::signedWord, 0, "", false},
    {sizesWordIWorkLength, "iWorkLength", "IWork length", Reading::signedWord, 0, "", false},
    {sizesWordRWorkLength, "rWorkLength", "RWork length", Reading::signedWord, 0, "", false},
    {sizesWordPWorkLength, "pWorkLength", "PWork length", Reading::signedWord, 0, "", false},
    {11, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {12, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {13, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {14, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {15, nullptr, nullptr, Reading::unsignedWord, byHost, "unsigned", false},
    {16, nullptr, nullptr, Reading::unsignedWord, byHost, "unsigned", false},
    {17, nullptr, nullptr, Reading::unsignedWord, byHost, "unsigned", false},
    {18, nullptr, nullptr, Reading::unsignedWord, byHost, "unsigned", false},
    {sizesWordRecordVersion, "recordVersion", "record version", Reading::signedWord, byModule,
     "module: sizes call, 5200229", true},
    {sizesWordCleared20, nullptr, nullptr, Reading::signedWord, 0, "", false},
    {21, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {sizesWordCleared22, nullptr, nullptr, Reading::signedWord, 0, "", false},
    {sizesWordOptions, "options", "options word", Reading::bits, byModule, "module: sets 0x2000", true},
    {24, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {25, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {26, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {27, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {28, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {29, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {30, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {sizesWordPortFlags, "portFlags", "portFlags", Reading::bits, hostAndModule, "host: bit 0; hooks: bit 1", true},
    {32, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {33, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {34, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {35, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {36, nullptr, nullptr, Reading::signedWord, byHost, "", false},
    {37, nullptr, nullptr, Reading::signedWord, byHost, "", false},
};

// ---- Lookups ---------------------------------------------------------------------------------

// The row named `name` of a record; null when it has none.
constexpr const Field* fieldNamed(const RecordTable& table, std::string_view name) {
    for (size_t i = 0; i < table.fieldCount; ++i) {
        if (name == table.fields[i].name) return &table.fields[i];
    }
    return nullptr;
}

// The bytes of a record that its method slot positions, named or not, take up: [from, to).
struct SlotArea {
    size_t from, to;
};
constexpr SlotArea slotAreaOf(const RecordTable& table) {
    SlotArea area = {table.size, 0};
    for (size_t i = 0; i < table.fieldCount; ++i) {
        const Field& f = table.fields[i];
        if (f.role != Role::methodSlot && f.role != Role::unusedSlots) continue;
        if (f.offset < area.from) area.from = f.offset;
        if (f.offset + f.size > area.to) area.to = f.offset + f.size;
    }
    return area;
}
inline constexpr SlotArea methodSlotArea = slotAreaOf(blockRecordTable);
inline constexpr size_t methodSlotPositions = (methodSlotArea.to - methodSlotArea.from) / sizeof(void*);
static_assert(methodSlotPositions == 24);

// ---- Checks of the description against itself ------------------------------------------------

// The first byte of a record that no row covers, or that two rows cover (the rows are in order
// of offset); allCovered when the rows cover the record exactly.
constexpr size_t allCovered = ~size_t{0};
constexpr size_t uncoveredByte(const RecordTable& table) {
    size_t at = 0;
    for (size_t i = 0; i < table.fieldCount; ++i) {
        if (table.fields[i].offset != at) return at;
        at += table.fields[i].size;
    }
    return at == table.size ? allCovered : at;
}
// A failure names the record and the byte: "CoveredByTable<recordBlockRecord, 204>".
template <RecordName record, size_t firstUncoveredByte>
struct CoveredByTable {
    static_assert(firstUncoveredByte == allCovered,
                  "a byte of the record is in no row of its table, or in two: add the field to the table");
    static constexpr bool value = true;
};
static_assert(CoveredByTable<recordBlockRecord, uncoveredByte(blockRecordTable)>::value);
static_assert(CoveredByTable<recordModelInfo, uncoveredByte(modelInfoTable)>::value);
static_assert(CoveredByTable<recordPortMethodTable, uncoveredByte(portMethodTableTable)>::value);
static_assert(HeldTo<recordBlockRecord, blockRecordTable.size, sizeof(BlockRecord)>::value);
static_assert(HeldTo<recordModelInfo, modelInfoTable.size, sizeof(ModelInfo)>::value);
static_assert(HeldTo<recordPortMethodTable, portMethodTableTable.size, sizeof(PortMethodTable)>::value);

constexpr bool sizesWordsInOrder() {
    if (std::size(sizesWords) != sizesWordCount) return false;
    for (unsigned i = 0; i < sizesWordCount; ++i) {
        if (sizesWords[i].word != i) return false;
    }
    return fieldNamed(blockRecordTable, "sizes")->size == 4 * sizesWordCount;
}
static_assert(sizesWordsInOrder(), "one row per sizes word, in order, 4 bytes each");

}  // namespace hostlayout
