// The records the host and the module share by byte layout: BlockRecord, its ModelInfo and its
// PortMethodTable, laid out for a 32-bit little-endian process. Every named field sits at a
// fixed offset, checked below; the reserved members are host bytes the module never touches.
// Ownership: every record belongs to the host (a stand-alone record is built by the module from
// the host's allocator and then left to it). "Written by" says who may write a field.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "calling_convention.h"
#include "host_library.h"

struct BlockRecord;

// Method shapes. Every method takes the record first and returns nothing.
typedef void(QV_CDECL* RecordMethod)(BlockRecord* record);
typedef void(QV_CDECL* PortValueMethod)(BlockRecord* record, int32_t portIndex, int32_t value);
typedef void(QV_CDECL* PortDimsMethod)(BlockRecord* record, int32_t portIndex, void* dimensionData);
typedef void(QV_CDECL* PortSampleTimeMethod)(BlockRecord* record, int32_t portIndex, double sampleTime,
                                             double offsetTime);
typedef void(QV_CDECL* OutputsMethod)(BlockRecord* record, int32_t taskIndex);

// Count hook: (hook argument, count) -> 1 when the count was taken, 0 when refused.
typedef int32_t(QV_CDECL* CountHook)(void* hookArgument, int32_t count);

// A slot position the module does not use.
typedef void(QV_CDECL* AnyMethod)();

// The shared port slots hold a width method while portFlags bit 0 is clear and a dimension-info
// method while it is set; the bit alone says which member is meant.
union PortWidthSlot {
    PortValueMethod widthMethod;
    PortDimsMethod dimsMethod;
};
static_assert(sizeof(PortWidthSlot) == sizeof(void*));

// Words of the sizes block (38 words at byte 20). Words 15 to 18 and 23 are unsigned.
enum SizesWord : unsigned {
    sizesWordCleared0 = 0,         // the block's sizes method sets it to 0; no other meaning here
    sizesWordCleared1 = 1,         // likewise
    sizesWordOutputPortCount = 2,  // registered through outputCountHook
    sizesWordInputPortCount = 3,   // registered through inputCountHook
    sizesWordIndexArg = 4,         // host: argument of the current method call (port index)
    sizesWordSampleTimeCount = 6,
    sizesWordCleared7 = 7,         // set to 0 by the block's sizes method
    sizesWordIWorkLength = 8,
    sizesWordRWorkLength = 9,
    sizesWordPWorkLength = 10,
    sizesWordFirstUnsigned = 15,   // words 15 to 18: unsigned
    sizesWordLastUnsigned = 18,
    sizesWordRecordVersion = 19,   // written by every sizes call
    sizesWordCleared20 = 20,       // set to 0 by the block's sizes method
    sizesWordCleared22 = 22,       // likewise
    sizesWordOptions = 23,         // unsigned
    sizesWordPortFlags = 31,       // flag bits
    sizesWordCount = 38,
};

// portFlags bits.
constexpr uint32_t portFlagDimensionInfoSlots = 0x1;  // host-set: shared slots hold dimension-info methods
constexpr uint32_t portFlagCountRegistered = 0x2;     // set by either count hook

// Side record with the simulation mode and the arguments of method calls. 400 bytes when the
// module builds one. The host fills the argument fields before a method call.
struct ModelInfo {
    int32_t simMode;                   // 0: written by the module (1) in a stand-alone record
    unsigned char reserved4[196];      // 4: host
    void* dimsArg;                     // 200: host; passed on to dimension-info methods, never read
    unsigned char reserved204[76];     // 204: host
    int32_t methodArg;                 // 280: host; value for width/data-type/complex/frame methods
    unsigned char reserved284[84];     // 284: host
    double sampleTimeArg;              // 368: host
    double offsetTimeArg;              // 376: host
    unsigned char reserved384[16];     // 384: host
};

// Host-owned table of further port methods; the module only reads the four slots named here.
struct PortMethodTable {
    unsigned char reserved0[8];              // 0: host
    PortValueMethod inputFrameDataMethod;    // 8: host (flag 128)
    unsigned char reserved12[4];             // 12: host
    RecordMethod defaultDimsMethod;          // 16: host (flag 131)
    RecordMethod defaultDataTypesMethod;     // 20: host (flag 132)
    RecordMethod defaultComplexMethod;       // 24: host (flag 133)
};

// The host's per-block record. 520 bytes when the module builds one; the module touches nothing
// beyond byte 511 of any record.
struct BlockRecord {
    const char* blockName;                   // 0: host, or the module in a stand-alone record
    const char* blockPath;                   // 4: as blockName
    unsigned char reserved8[4];              // 8: host
    BlockRecord* root;                       // 12: host (a stand-alone record is its own root)
    const char* errorText;                   // 16: the module writes it on the root only; the host reads
    uint32_t sizes[sizesWordCount];          // 20: see SizesWord; written by sizes calls and the host
    CountHook inputCountHook;                // 172: module in a stand-alone record
    void* inputCountHookArg;                 // 176: module in a stand-alone record
    CountHook outputCountHook;               // 180: module in a stand-alone record
    void* outputCountHookArg;                // 184: module in a stand-alone record
    void* inputPorts;                        // 188: count hooks (64-byte port records)
    void* outputPorts;                       // 192: count hooks (56-byte port records)
    int32_t dialogParamCount;                // 196: module in a stand-alone record
    const mxArray** dialogParams;            // 200: module in a stand-alone record
    unsigned char reserved204[60];           // 204: host
    PortMethodTable* portMethods;            // 264: host (null in a stand-alone record)
    unsigned char reserved268[64];           // 268: host
    ModelInfo* modelInfo;                    // 332: host, or the module in a stand-alone record
    unsigned char reserved336[56];           // 336: host
    double* sampleTimes;                     // 392: host array; the sample-time method writes element 0
    double* offsetTimes;                     // 396: host array; the sample-time method writes element 0
    unsigned char reserved400[16];           // 400: host
    // Method slots, 416 to 511. The six the sizes call installs are read only by the host; the
    // ten the dispatch calls through are only ever written by the host.
    RecordMethod sizesMethod;                // 416: installed by a host sizes call
    AnyMethod reservedSlot420[2];            // 420: host
    PortWidthSlot inputWidthMethod;          // 428: host; width or dimension-info method (portFlags bit 0)
    PortWidthSlot outputWidthMethod;         // 432: host; likewise
    PortValueMethod inputDataTypeMethod;     // 436: host
    PortValueMethod outputDataTypeMethod;    // 440: host
    RecordMethod sampleTimesMethod;          // 444: installed by a host sizes call
    PortSampleTimeMethod inputSampleTimeMethod;   // 448: host
    PortSampleTimeMethod outputSampleTimeMethod;  // 452: host
    RecordMethod workWidthsMethod;           // 456: host
    AnyMethod reservedSlot460[3];            // 460: host
    RecordMethod checkParamsMethod;          // 472: host
    AnyMethod reservedSlot476[1];            // 476: host
    RecordMethod varHitMethod;               // 480: installed by a host sizes call (the fallback)
    OutputsMethod outputsMethod;             // 484: installed by a host sizes call
    AnyMethod reservedSlot488[2];            // 488: host
    RecordMethod zeroCrossingsMethod;        // 496: installed by a host sizes call (the fallback)
    RecordMethod terminateMethod;            // 500: installed by a host sizes call
    PortValueMethod inputComplexMethod;      // 504: host
    PortValueMethod outputComplexMethod;     // 508: host
    unsigned char reserved512[8];            // 512: host; part of a stand-alone record's 520 bytes
};

// The record version a host sizes call carries (as a double) and every sizes call stores in
// sizes word 19.
constexpr int32_t recordVersion = 5200229;

// Sizes of the port records the count hooks reserve.
constexpr size_t inputPortRecordSize = 64;
constexpr size_t outputPortRecordSize = 56;

// ---- Layout checks -------------------------------------------------------------------------
static_assert(sizeof(ModelInfo) == 400, "ModelInfo is 400 bytes");
static_assert(offsetof(ModelInfo, simMode) == 0);
static_assert(offsetof(ModelInfo, dimsArg) == 200);
static_assert(offsetof(ModelInfo, methodArg) == 280);
static_assert(offsetof(ModelInfo, sampleTimeArg) == 368);
static_assert(offsetof(ModelInfo, offsetTimeArg) == 376);

static_assert(sizeof(PortMethodTable) == 28);
static_assert(offsetof(PortMethodTable, inputFrameDataMethod) == 8);
static_assert(offsetof(PortMethodTable, defaultDimsMethod) == 16);
static_assert(offsetof(PortMethodTable, defaultDataTypesMethod) == 20);
static_assert(offsetof(PortMethodTable, defaultComplexMethod) == 24);

static_assert(sizeof(BlockRecord) == 520, "a stand-alone BlockRecord is 520 bytes");
static_assert(offsetof(BlockRecord, blockName) == 0);
static_assert(offsetof(BlockRecord, blockPath) == 4);
static_assert(offsetof(BlockRecord, root) == 12);
static_assert(offsetof(BlockRecord, errorText) == 16);
static_assert(offsetof(BlockRecord, sizes) == 20);
static_assert(offsetof(BlockRecord, sizes) + 4 * sizesWordIndexArg == 36);
static_assert(offsetof(BlockRecord, sizes) + 4 * sizesWordRecordVersion == 96);
static_assert(offsetof(BlockRecord, sizes) + 4 * sizesWordOptions == 112);
static_assert(offsetof(BlockRecord, sizes) + 4 * sizesWordPortFlags == 144);
static_assert(offsetof(BlockRecord, inputCountHook) == 172);
static_assert(offsetof(BlockRecord, inputCountHookArg) == 176);
static_assert(offsetof(BlockRecord, outputCountHook) == 180);
static_assert(offsetof(BlockRecord, outputCountHookArg) == 184);
static_assert(offsetof(BlockRecord, inputPorts) == 188);
static_assert(offsetof(BlockRecord, outputPorts) == 192);
static_assert(offsetof(BlockRecord, dialogParamCount) == 196);
static_assert(offsetof(BlockRecord, dialogParams) == 200);
static_assert(offsetof(BlockRecord, portMethods) == 264);
static_assert(offsetof(BlockRecord, modelInfo) == 332);
static_assert(offsetof(BlockRecord, sampleTimes) == 392);
static_assert(offsetof(BlockRecord, offsetTimes) == 396);
static_assert(offsetof(BlockRecord, sizesMethod) == 416);
static_assert(offsetof(BlockRecord, inputWidthMethod) == 428);
static_assert(offsetof(BlockRecord, outputWidthMethod) == 432);
static_assert(offsetof(BlockRecord, inputDataTypeMethod) == 436);
static_assert(offsetof(BlockRecord, outputDataTypeMethod) == 440);
static_assert(offsetof(BlockRecord, sampleTimesMethod) == 444);
static_assert(offsetof(BlockRecord, inputSampleTimeMethod) == 448);
static_assert(offsetof(BlockRecord, outputSampleTimeMethod) == 452);
static_assert(offsetof(BlockRecord, workWidthsMethod) == 456);
static_assert(offsetof(BlockRecord, checkParamsMethod) == 472);
static_assert(offsetof(BlockRecord, varHitMethod) == 480);
static_assert(offsetof(BlockRecord, outputsMethod) == 484);
static_assert(offsetof(BlockRecord, zeroCrossingsMethod) == 496);
static_assert(offsetof(BlockRecord, terminateMethod) == 500);
static_assert(offsetof(BlockRecord, inputComplexMethod) == 504);
static_assert(offsetof(BlockRecord, outputComplexMethod) == 508);
