/*
 * Describes the shared records as constant tables and has the compiler check them against the real
 * structures. Each record has a table of Field rows whose offsets, sizes and names come from its
 * members; uncoveredByte walks those rows at compile time, and CoveredByTable turns a gap or an
 * overlap into a build error. recordTables hands the three tables to the code that draws up the
 * maps, and sizesWords breaks the one sizes row of BlockRecord down into its words. A member added
 * to a record therefore needs a row here before the program builds again.
 */
#include "record_fields.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace pictures {
namespace {

using K = FieldKind;
// Writers are separate bits, so they combine by OR: 1 | 2 gives 3, and blockNote in
// record_layout.cpp adds 4 when it finds a write by the block.
constexpr unsigned hostAndModule = byHost | byModule;

// A member of a record at the offset and with the size the compiler gives it.
#define QV_MEMBER(Record, member) offsetof(Record, member), sizeof(Record::member), #member

constexpr const char* standAlone = "module: stand-alone record";

// Rows may stand in any order, since both the coverage check and record_layout.cpp sort them by
// offset. The sizes row has no writers because they are given word by word in sizesWords. Names
// come from the members themselves, and throughNote compares them with "sampleTimes" and
// "offsetTimes", so renaming either member means changing that comparison too. An unusedSlots row
// is cut into cells of one pointer each, so its size must be a multiple of the pointer size.
constexpr Field blockRecordFields[] = {
    {QV_MEMBER(BlockRecord, blockName), K::field, hostAndModule, standAlone},
    {QV_MEMBER(BlockRecord, blockPath), K::field, hostAndModule, standAlone},
    {QV_MEMBER(BlockRecord, reserved8), K::hostBytes, byHost, ""},
    {QV_MEMBER(BlockRecord, root), K::field, hostAndModule, standAlone},
    {QV_MEMBER(BlockRecord, errorText), K::field, byModule, "module: root, method calls"},
    {QV_MEMBER(BlockRecord, sizes), K::sizesBlock, 0, ""},
    {QV_MEMBER(BlockRecord, inputCountHook), K::field, byModule, standAlone},
    {QV_MEMBER(BlockRecord, inputCountHookArg), K::field, byModule, standAlone},
    {QV_MEMBER(BlockRecord, outputCountHook), K::field, byModule, standAlone},
    {QV_MEMBER(BlockRecord, outputCountHookArg), K::field, byModule, standAlone},
    {QV_MEMBER(BlockRecord, inputPorts), K::field, byModule, "module: input count hook"},
    {QV_MEMBER(BlockRecord, outputPorts), K::field, byModule, "module: output count hook"},
    {QV_MEMBER(BlockRecord, dialogParamCount), K::field, byModule, standAlone},
    {QV_MEMBER(BlockRecord, dialogParams), K::field, byModule, standAlone},
    {QV_MEMBER(BlockRecord, reserved204), K::hostBytes, byHost, ""},
    {QV_MEMBER(BlockRecord, portMethods), K::field, byHost, "host: its PortMethodTable"},
    {QV_MEMBER(BlockRecord, reserved268), K::hostBytes, byHost, ""},
    {QV_MEMBER(BlockRecord, modelInfo), K::field, hostAndModule, standAlone},
    {QV_MEMBER(BlockRecord, reserved336), K::hostBytes, byHost, ""},
    {QV_MEMBER(BlockRecord, sampleTimes), K::field, byHost, "host: its array"},
    {QV_MEMBER(BlockRecord, offsetTimes), K::field, byHost, "host: its array"},
    {QV_MEMBER(BlockRecord, reserved400), K::hostBytes, byHost, ""},
    {QV_MEMBER(BlockRecord, sizesMethod), K::field, byModule, "module: host sizes call"},
    {QV_MEMBER(BlockRecord, reservedSlot420), K::unusedSlots, byHost, ""},
    {QV_MEMBER(BlockRecord, inputWidthMethod), K::field, byHost, "host; flags 115, 126 call it"},
    {QV_MEMBER(BlockRecord, outputWidthMethod), K::field, byHost, "host; flags 116, 127 call it"},
    {QV_MEMBER(BlockRecord, inputDataTypeMethod), K::field, byHost, "host; flag 113 calls it"},
    {QV_MEMBER(BlockRecord, outputDataTypeMethod), K::field, byHost, "host; flag 114 calls it"},
    {QV_MEMBER(BlockRecord, sampleTimesMethod), K::field, byModule, "module: host sizes call"},
    {QV_MEMBER(BlockRecord, inputSampleTimeMethod), K::field, byHost, "host; flag 122 calls it"},
    {QV_MEMBER(BlockRecord, outputSampleTimeMethod), K::field, byHost, "host; flag 123 calls it"},
    {QV_MEMBER(BlockRecord, workWidthsMethod), K::field, byHost, "host; flag 111 calls it"},
    {QV_MEMBER(BlockRecord, reservedSlot460), K::unusedSlots, byHost, ""},
    {QV_MEMBER(BlockRecord, checkParamsMethod), K::field, byHost, "host; flag 112 calls it"},
    {QV_MEMBER(BlockRecord, reservedSlot476), K::unusedSlots, byHost, ""},
    {QV_MEMBER(BlockRecord, varHitMethod), K::field, byModule, "module: sizes call, fallback"},
    {QV_MEMBER(BlockRecord, outputsMethod), K::field, byModule, "module: host sizes call"},
    {QV_MEMBER(BlockRecord, reservedSlot488), K::unusedSlots, byHost, ""},
    {QV_MEMBER(BlockRecord, zeroCrossingsMethod), K::field, byModule, "module: sizes call, fallback"},
    {QV_MEMBER(BlockRecord, terminateMethod), K::field, byModule, "module: host sizes call"},
    {QV_MEMBER(BlockRecord, inputComplexMethod), K::field, byHost, "host; flag 120 calls it"},
    {QV_MEMBER(BlockRecord, outputComplexMethod), K::field, byHost, "host; flag 121 calls it"},
    {QV_MEMBER(BlockRecord, reserved512), K::hostBytes, byHost, ""},
};

// Only simMode carries the module's bit: createStandaloneRecord stores 1 there and leaves the rest
// of its ModelInfo zero.
constexpr Field modelInfoFields[] = {
    {QV_MEMBER(ModelInfo, simMode), K::field, hostAndModule, "module: stand-alone, 1"},
    {QV_MEMBER(ModelInfo, reserved4), K::hostBytes, byHost, ""},
    {QV_MEMBER(ModelInfo, dimsArg), K::field, byHost, "host; read at flags 126, 127"},
    {QV_MEMBER(ModelInfo, reserved204), K::hostBytes, byHost, ""},
    {QV_MEMBER(ModelInfo, methodArg), K::field, byHost, "host; read at flags 113 to 116, 120, 121, 128"},
    {QV_MEMBER(ModelInfo, reserved284), K::hostBytes, byHost, ""},
    {QV_MEMBER(ModelInfo, sampleTimeArg), K::field, byHost, "host; read at flags 122, 123"},
    {QV_MEMBER(ModelInfo, offsetTimeArg), K::field, byHost, "host; read at flags 122, 123"},
    {QV_MEMBER(ModelInfo, reserved384), K::hostBytes, byHost, ""},
};

// The block's writes are looked up for BlockRecord alone, so the rows here and in modelInfoFields
// show just the writers they name.
constexpr Field portMethodTableFields[] = {
    {QV_MEMBER(PortMethodTable, reserved0), K::hostBytes, byHost, ""},
    {QV_MEMBER(PortMethodTable, inputFrameDataMethod), K::field, byHost, "host; flag 128 calls it"},
    {QV_MEMBER(PortMethodTable, reserved12), K::hostBytes, byHost, ""},
    {QV_MEMBER(PortMethodTable, defaultDimsMethod), K::field, byHost, "host; flag 131 calls it"},
    {QV_MEMBER(PortMethodTable, defaultDataTypesMethod), K::field, byHost, "host; flag 132 calls it"},
    {QV_MEMBER(PortMethodTable, defaultComplexMethod), K::field, byHost, "host; flag 133 calls it"},
};

#undef QV_MEMBER

// The first byte of a record that no row covers, or that two rows cover; allCovered when the
// rows, taken in order of offset, cover the record exactly.
constexpr size_t allCovered = ~size_t{0};
// Keeps in `at` the end of the rows seen so far, and each next row must start exactly there. With
// rows at 0, 4 and 12 of 4 bytes each, `at` is 8 when the third row starts at 12, so the result is
// 8. When rows overlap, the result is the end of the earlier one: 4 bytes at 0 and 4 bytes at 2
// give 4. Padding the compiler inserts between members counts as a gap, so it needs a reserved
// member with a row of its own.
template <size_t N>
constexpr size_t uncoveredByte(const Field (&fields)[N], size_t recordSize) {
    std::array<Field, N> sorted{};
    std::copy(std::begin(fields), std::end(fields), sorted.begin());
    // Sorting inside a constant expression needs C++20, where std::sort and std::copy became
    // constexpr.
    std::sort(sorted.begin(), sorted.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
    size_t at = 0;
    for (const Field& field : sorted) {
        if (field.offset != at) return at;
        at += field.size;
    }
    // Catches what the loop cannot see, bytes missing after the last row: rows that end at 12 in a
    // record of 16 give 12.
    return at == recordSize ? allCovered : at;
}
// A failure names the record and the byte: "CoveredByTable<recordBlockRecord, 204>".
enum RecordName { recordBlockRecord, recordModelInfo, recordPortMethodTable };
template <RecordName record, size_t firstUncoveredByte>
struct CoveredByTable {
    // The condition depends on a template argument, so it is tested for each record's
    // instantiation and not when the template is first read.
    static_assert(firstUncoveredByte == allCovered,
                  "a byte of the record is in no row of its table, or in two: add the field to the table");
    // Reading this member forces the class to be instantiated, and with it the assertion above;
    // merely naming the type would check nothing.
    static constexpr bool value = true;
};
static_assert(CoveredByTable<recordBlockRecord, uncoveredByte(blockRecordFields, sizeof(BlockRecord))>::value);
static_assert(CoveredByTable<recordModelInfo, uncoveredByte(modelInfoFields, sizeof(ModelInfo))>::value);
static_assert(CoveredByTable<recordPortMethodTable, uncoveredByte(portMethodTableFields, sizeof(PortMethodTable))>::value);
// addSizesWords in record_layout.cpp places word n at 4 * n from the start of the block, so word
// 37 takes bytes 148 to 151 and must end the member exactly.
static_assert(sizeof(BlockRecord::sizes) == 4 * sizesWordCount, "the sizes block is 38 words of 4 bytes");

}  // namespace

// The row counts travel with the pointers because a pointer no longer knows the length of its
// array. main in record_layout.cpp recognises the first entry by the text "BlockRecord" and only
// then adds the block's writes and the groups, so that name must stay the same in both places.
const RecordTable recordTables[3] = {
    {"BlockRecord", sizeof(BlockRecord), blockRecordFields, std::size(blockRecordFields)},
    {"ModelInfo", sizeof(ModelInfo), modelInfoFields, std::size(modelInfoFields)},
    {"PortMethodTable", sizeof(PortMethodTable), portMethodTableFields, std::size(portMethodTableFields)},
};

// The host's words and the module's; the block's are found by running its sizes method. A word
// nobody writes fails the program.
constexpr SizesWordRow sizesWords[sizesWordCount] = {
    {0, nullptr, 0, ""},
    {1, nullptr, 0, ""},
    {sizesWordOutputPortCount, "outputPortCount", byModule, "module: output count hook"},
    {sizesWordInputPortCount, "inputPortCount", byModule, "module: input count hook"},
    {sizesWordIndexArg, "indexArg", byHost, "host: port index of a call"},
    {5, nullptr, byHost, ""},
    {sizesWordSampleTimeCount, "sampleTimeCount", 0, ""},
    {7, nullptr, 0, ""},
    {sizesWordIWorkLength, "iWorkLength", 0, ""},
    {sizesWordRWorkLength, "rWorkLength", 0, ""},
    {sizesWordPWorkLength, "pWorkLength", 0, ""},
    {11, nullptr, byHost, ""},
    {12, nullptr, byHost, ""},
    {13, nullptr, byHost, ""},
    {14, nullptr, byHost, ""},
    {15, nullptr, byHost, "unsigned"},
    {16, nullptr, byHost, "unsigned"},
    {17, nullptr, byHost, "unsigned"},
    {18, nullptr, byHost, "unsigned"},
    {sizesWordRecordVersion, "recordVersion", byModule, "module: sizes call, 5200229"},
    {20, nullptr, 0, ""},
    {21, nullptr, byHost, ""},
    {22, nullptr, 0, ""},
    {sizesWordOptions, "options", byModule, "module: sets 0x2000"},
    {24, nullptr, byHost, ""},
    {25, nullptr, byHost, ""},
    {26, nullptr, byHost, ""},
    {27, nullptr, byHost, ""},
    {28, nullptr, byHost, ""},
    {29, nullptr, byHost, ""},
    {30, nullptr, byHost, ""},
    {sizesWordPortFlags, "portFlags", hostAndModule, "host: bit 0; hooks: bit 1"},
    {32, nullptr, byHost, ""},
    {33, nullptr, byHost, ""},
    {34, nullptr, byHost, ""},
    {35, nullptr, byHost, ""},
    {36, nullptr, byHost, ""},
    {37, nullptr, byHost, ""},
};

namespace {
// Also catches a forgotten row. The array length is fixed, so leaving out the row for word 5 puts
// word 6 at index 5, and leaving out the last row leaves a zero-filled one whose word is 0 instead
// of 37. Rows written with a named constant are held to their position as well:
// sizesWordOutputPortCount has to be 2.
constexpr bool inWordOrder() {
    for (unsigned i = 0; i < sizesWordCount; ++i) {
        if (sizesWords[i].word != i) return false;
    }
    return true;
}
// record_layout.cpp writes the words in table order without sorting them, so this also keeps their
// cells in order of offset.
static_assert(inWordOrder(), "one row per sizes word, in order");
}  // namespace

}  // namespace pictures
