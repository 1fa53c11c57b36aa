/*
 * Runs the block's four methods one at a time on a prepared record and compares it with a copy
 * taken just before the call. fill sets up the record and the two time arrays behind it,
 * blockWrites gathers one MethodWrites per method, and wroteAny answers for a byte range of that
 * result. The copy must come after fill and before the call, or the comparison would show fill's
 * own work or nothing.
 */
#include "block_writes.h"

#include <cstring>

#include "block/block_methods.h"

namespace pictures {
namespace {

// Count hooks that take any count, should a sizes method register ports.
int32_t QV_CDECL takeCount(void*, int32_t) { return 1; }

constexpr size_t arrayElements = 4;

struct PatternRecord {
    BlockRecord record;
    double sampleTimes[arrayElements];
    double offsetTimes[arrayElements];
};

// The pattern goes in first because it covers the pointers too. Pointers not set here keep pattern
// bytes, so a method that starts to follow another one needs it set here.
void fill(PatternRecord& r, unsigned char pattern) {
    std::memset(&r, pattern, sizeof r);
    r.record.root = &r.record;
    r.record.sampleTimes = r.sampleTimes;
    r.record.offsetTimes = r.offsetTimes;
    r.record.inputCountHook = takeCount;
    r.record.outputCountHook = takeCount;
}

const unsigned char* bytesOf(const void* p) { return static_cast<const unsigned char*>(p); }

struct Method {
    const char* name;
    void (*run)(BlockRecord*);
};
const Method methods[] = {
    {"mdlInitializeSizes", [](BlockRecord* r) { mdlInitializeSizes(r); }},
    {"blockSampleTimes", [](BlockRecord* r) { blockSampleTimes(r); }},
    {"blockOutputs", [](BlockRecord* r) { blockOutputs(r, 0); }},
    {"blockTerminate", [](BlockRecord* r) { blockTerminate(r); }},
};
// The two differ in every bit: a stored 0xA5 goes unseen in the first run but shows against 0x5A
// in the second.
constexpr unsigned char patterns[2] = {0xA5, 0x5A};

}  // namespace

std::vector<MethodWrites> blockWrites() {
    std::vector<MethodWrites> all;
    for (const Method& method : methods) {
        MethodWrites w{method.name, std::vector<bool>(sizeof(BlockRecord)), {},
                       std::vector<bool>(arrayElements), std::vector<bool>(arrayElements), {}, {}};
        for (int p = 0; p < 2; ++p) {
            // `before` is a byte copy: its pointers lead into `after`, as the record's own do.
            PatternRecord before, after;
            fill(after, patterns[p]);
            std::memcpy(&before, &after, sizeof before);
            method.run(&after.record);
            for (size_t i = 0; i < sizeof(BlockRecord); ++i) {
                if (bytesOf(&before.record)[i] != bytesOf(&after.record)[i]) w.changed[i] = true;
            }
            for (size_t e = 0; e < arrayElements; ++e) {
                if (std::memcmp(&before.sampleTimes[e], &after.sampleTimes[e], sizeof(double)) != 0) w.sampleTimeWritten[e] = true;
                if (std::memcmp(&before.offsetTimes[e], &after.offsetTimes[e], sizeof(double)) != 0) w.offsetTimeWritten[e] = true;
            }
            // Bytes the method left alone still hold 0xA5 here, so a value means something only
            // where its written mark is set.
            if (p == 0) {
                w.after.assign(bytesOf(&after.record), bytesOf(&after.record) + sizeof(BlockRecord));
                w.sampleTimes.assign(after.sampleTimes, after.sampleTimes + arrayElements);
                w.offsetTimes.assign(after.offsetTimes, after.offsetTimes + arrayElements);
            }
        }
        all.push_back(std::move(w));
    }
    return all;
}

// The range must lie within BlockRecord, because the index is not checked; a size of 0 gives
// false.
bool wroteAny(const MethodWrites& writes, size_t offset, size_t size) {
    for (size_t i = offset; i < offset + size; ++i) {
        if (writes.changed[i]) return true;
    }
    return false;
}

}  // namespace pictures
