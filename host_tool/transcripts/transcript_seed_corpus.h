// The fuzzer's seed corpus (call_inputs/corpus/), built into qvhost so that a transcript replays it
// wherever qvhost runs. The source file is written at build time by embed-corpus.cmake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvhost {

struct SeedInput {
    const char* name;
    const uint8_t* bytes;
    size_t size;
};
extern const SeedInput seedCorpus[];
extern const size_t seedCorpusSize;

}  // namespace qvhost
