// What a completed sizes call leaves in a record's sizes words and returns in its vector: the
// words the block's sizes method sets, the version the call stores first and the bit it sets
// after. The one list the end-to-end tests and the fuzzer hold the module to.
#pragma once

#include <cstdint>

#include "host/block_record.h"

namespace blocksizes {

struct WordValue {
    unsigned word;
    uint32_t value;
};

// The ten words the block's sizes method sets, with the values it sets them to; it leaves every
// other word as it found it.
constexpr WordValue blockWords[] = {
    {sizesWordCleared0, 0},         {sizesWordCleared1, 0},     {sizesWordSampleTimeCount, 1},
    {sizesWordCleared7, 0},         {sizesWordIWorkLength, 0},  {sizesWordRWorkLength, 0},
    {sizesWordPWorkLength, 0},      {sizesWordCleared20, 0},    {sizesWordCleared22, 0},
    {sizesWordOptions, 0x22201120},
};

// Set in the options word by the sizes call once the block's method has run.
constexpr uint32_t sizesCallOptionBit = 0x2000;
constexpr uint32_t optionsAfterSizesCall = 0x22203120;
static_assert((blockWords[9].value | sizesCallOptionBit) == optionsAfterSizesCall);

constexpr bool isBlockWord(unsigned word) {
    for (const WordValue& w : blockWords)
        if (w.word == word) return true;
    return false;
}

// Whether a completed sizes call may change the word: the block's words and the version.
constexpr bool sizesCallWrites(unsigned word) { return isBlockWord(word) || word == sizesWordRecordVersion; }

// The word after the block's sizes method alone ran on a record where it held `before`.
constexpr uint32_t afterSizesMethod(unsigned word, uint32_t before) {
    for (const WordValue& w : blockWords)
        if (w.word == word) return w.value;
    return before;
}

// The word after a completed sizes call on a record where it held `before`.
constexpr uint32_t afterSizesCall(unsigned word, uint32_t before) {
    if (word == sizesWordRecordVersion) return static_cast<uint32_t>(recordVersion);
    if (word == sizesWordOptions) return afterSizesMethod(word, before) | sizesCallOptionBit;
    return afterSizesMethod(word, before);
}

// Words 15 to 18 and the options word are unsigned; the vector holds every other one signed.
constexpr bool isUnsignedWord(unsigned word) {
    return (word >= sizesWordFirstUnsigned && word <= sizesWordLastUnsigned) || word == sizesWordOptions;
}

// The element of the sizes vector for a word holding `bits`.
constexpr double elementOf(unsigned word, uint32_t bits) {
    return isUnsignedWord(word) ? static_cast<double>(bits) : static_cast<double>(static_cast<int32_t>(bits));
}

}  // namespace blocksizes
