// The module's memcpy and memset (platform/memory_routines.cpp, built here as moduleMemcpy and
// moduleMemset): every byte of the range and none outside it, at every alignment, and the
// destination returned.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

// C linkage keeps both names unmangled, so each is matched to its definition by name alone and the
// linker does not check the parameter types.
extern "C" void* moduleMemcpy(void* destination, const void* source, size_t count);
extern "C" void* moduleMemset(void* destination, int value, size_t count);

namespace {

constexpr size_t guard = 16;  // bytes on each side that must keep their value
constexpr unsigned char guardByte = 0xA5;

struct Case {
    size_t count;
    size_t destinationOffset;
    size_t sourceOffset;
    // Passed as an int but stored as one byte: 0x1FE must fill with 0xFE and -1 with 0xFF. No row
    // gives 0xA5, which would hide a stray store among the guard bytes.
    int fillValue;
};

const Case cases[] = {
    {0, 0, 0, 0x5A},  {1, 0, 0, 0x00},  {1, 3, 1, 0xFF},  {3, 1, 2, 0x7F},   {4, 0, 0, 0x80},
    {7, 2, 5, 0x01},  {8, 4, 0, -1},    {15, 1, 3, 0x1FE}, {64, 0, 0, 0x33}, {65, 3, 1, -128},
    {520, 1, 2, 0x42}, {4096, 2, 3, 0xC3},
};

// The 8 spare bytes make room for the destination offset. With offset 4 the range starts at byte
// 20, and 20 guard bytes still follow it.
std::vector<unsigned char> guarded(size_t count) { return std::vector<unsigned char>(count + 2 * guard + 8, guardByte); }

// With count 0 no byte is skipped, so the whole buffer must still hold the guard value. A failed
// ASSERT leaves only this helper; the calling test goes on with its next case.
void expectGuardsKept(const std::vector<unsigned char>& buffer, size_t start, size_t count) {
    for (size_t i = 0; i < buffer.size(); ++i) {
        if (i >= start && i < start + count) continue;
        ASSERT_EQ(buffer[i], guardByte) << "byte " << i << " outside the range [" << start << ", " << start + count << ")";
    }
}

TEST(MemoryRoutines, CopyWritesEveryByteOfTheRangeAndNoOther) {
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << ", offsets " << c.destinationOffset << "/" << c.sourceOffset);
        std::vector<unsigned char> source(c.count + 8);
        // Neighbouring bytes differ by 7 modulo 256, so a copy that starts one byte off fails at
        // its first compare.
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + 3);
        std::vector<unsigned char> destination = guarded(c.count);
        unsigned char* to = destination.data() + guard + c.destinationOffset;
        EXPECT_EQ(moduleMemcpy(to, source.data() + c.sourceOffset, c.count), to);
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(to[i], source[c.sourceOffset + i]) << "byte " << i;
        expectGuardsKept(destination, guard + c.destinationOffset, c.count);
    }
}

TEST(MemoryRoutines, FillStoresTheValueAsAByteOverTheRangeAndNoOther) {
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << ", offset " << c.destinationOffset << ", value " << c.fillValue);
        std::vector<unsigned char> destination = guarded(c.count);
        unsigned char* to = destination.data() + guard + c.destinationOffset;
        EXPECT_EQ(moduleMemset(to, c.fillValue, c.count), to);
        const auto expected = static_cast<unsigned char>(c.fillValue);
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(to[i], expected) << "byte " << i;
        expectGuardsKept(destination, guard + c.destinationOffset, c.count);
    }
}

}  // namespace
