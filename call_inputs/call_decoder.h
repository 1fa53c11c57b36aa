// How a string of bytes becomes one call of the module: left- and right-hand counts, right-hand
// arrays of any shape, class and content (or none), two host records with arbitrary bytes, the
// methods the host has put in them, and a host library failure to inject. The fuzzer reads its
// inputs with it, and qvhost's transcript replays the fuzzer's seeds and its own pseudo-random
// bytes through it, so both make their calls alike.
//
// Only what a real host guarantees is kept valid: root, modelInfo and portMethods point at
// records or are null, the method slots hold methods of their shape or null, sampleTimes and
// offsetTimes point at room, a method call's flag is a dense double with an element (or an
// array without data), and the right-hand array has as many entries as the count says. A
// carrier with the version tag carries a record's address, or one of a set of addresses that
// cannot hold a record (small, unaligned, at the top of memory, in pages that cannot be read or
// written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_standin/standin.h"

namespace callinput {

// The input, read from the front; past its end every byte is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    double f64();
};

// The methods the host may put into the slots, one per slot so that a caller can tell them
// apart (the fuzzer gives one per shape).
struct HostMethods {
    RecordMethod workWidths, checkParams;
    PortValueMethod inputDataType, outputDataType, inputComplex, outputComplex;
    PortSampleTimeMethod inputSampleTime, outputSampleTime;
    PortValueMethod inputWidth, outputWidth;
    PortDimsMethod inputDims, outputDims;
    PortValueMethod inputFrameData;
    RecordMethod defaultDims, defaultDataTypes, defaultComplex;
};

constexpr int recordCount = 2;
constexpr int backedRightArgs = 64;  // right-hand entries provided for real
constexpr int describedRightArgs = 8;

// What the host's records may hold in errorText before a call: a message not yet collected.
extern const char pendingHostText[];

struct World {
    standin::HostRecord host[recordCount];
    std::string names[recordCount];
    mxArray* leftSlots[4];
    // Exactly as many entries as the count says (up to backedRightArgs), so a read past them
    // is a heap overflow that ASan reports.
    std::unique_ptr<const mxArray*[]> rightStore;
    const mxArray** rightArgs;
    std::vector<uint32_t> noRecordAddresses;  // addresses a carrier may bring that hold no record
    // The words of the host's records and their ModelInfo that hold a number arbitrary input
    // bytes made when the call is made: each word an edit changed, but those a later line set as
    // a host keeps them. Such a number points nowhere in particular, so it is told by the word
    // that holds it, never by its value, which a real address elsewhere may share.
    std::vector<const void*> editedWords;
    size_t rightEntries;
    int leftCount, rightCount;
    bool leftSlotsNull, rightArgsNull;
    bool injected;          // a host library call made to fail
    size_t allocationLimit;
};

// The left-hand slots hold these before a call, so that a write to any of them shows.
mxArray* unsetLeftSlot(int index);

// The failure a decoded call injects: 0 none, 1 mxCalloc, 2 mxCreateDoubleMatrix, 3 mxGetPr,
// after `countdown` successful calls of that kind.
struct Failure {
    int kind;
    size_t countdown;
};

// Builds the world of one call from the input (after standin::reset()): host records, arrays,
// counts, the allocation limit and the error mode. The failure is left for the caller to arm
// right before the call, once its own logs are cleared.
Failure decodeCall(Input& in, World& w, const HostMethods& methods);

// After a completed command-line sizes call: how many calls of the stand-alone record's count
// hooks follow, and each one.
struct HookCall {
    bool input;          // inputCountHook, else outputCountHook
    int32_t count;
    bool refuseMemory;   // mxCalloc made to fail for it (only where the hook asks for memory)
};
int decodeHookCallCount(Input& in);
HookCall decodeHookCall(Input& in);
// Sets the host up for the hook call: an allocation limit of 1 MiB, which keeps huge counts
// cheap (they are refused), and the refused memory armed.
void armHookCall(const HookCall& call);

// A record's address as the host sends it in a carrier: the double of its signed 32-bit reading.
double addressAsDouble(const BlockRecord* record);
// The address a carrier's element 0 gives the module: truncated toward zero, INT32_MIN when it
// does not fit, read as 32 unsigned bits.
uint32_t carriedAddress(double value);
bool isDenseDoubleWithTwoRows(const mxArray* array);

// The addresses in noRecordAddresses, in order: 0, 1, 2, 4096, 65532, 0xFFFFFFFC, record 0 + 2,
// and three copies of a well-formed record in pages: one without access, one read-only, and one
// whose record runs into a page without access.
constexpr size_t noRecordPageAddresses = 7;
// Lays them out in w.noRecordAddresses (decodeCall does it itself).
void layOutNoRecordAddresses(World& w);

}  // namespace callinput
