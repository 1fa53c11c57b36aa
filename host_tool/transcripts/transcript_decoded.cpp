// The decoded cases of a transcript: the fuzzer's seed corpus replayed, then pseudo-random
// inputs from a fixed seed, all read by the fuzzer's own decoder. The generator is our own, so
// that every platform draws the same bytes.
#include <cstring>

#include "transcripts/transcript_case.h"
#include "transcripts/transcript_seed_corpus.h"

namespace qvhost {
namespace {

// splitmix64: small, fast, and the same everywhere.
struct Generator {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
};

constexpr uint64_t transcriptSeed = 0x71766864'6f63'2031ull;
constexpr int randomInputs = 1000;
constexpr int mutatedSeeds = 1500;

std::vector<uint8_t> randomBytes(Generator& g) {
    std::vector<uint8_t> bytes(8 + g.below(248));
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(g.next());
    return bytes;
}

// A seed with a few bytes changed, inserted or dropped, as a fuzzer mutates its corpus.
std::vector<uint8_t> mutated(const std::vector<uint8_t>& seed, Generator& g) {
    std::vector<uint8_t> bytes = seed;
    const int edits = 1 + static_cast<int>(g.below(4));
    for (int e = 0; e < edits; ++e) {
        const uint32_t what = g.below(4);
        const size_t at = bytes.empty() ? 0 : g.below(static_cast<uint32_t>(bytes.size()));
        if (what == 0 || bytes.empty()) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(g.next()));
        } else if (what == 1) {
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (what == 2) {
            bytes[at] ^= static_cast<uint8_t>(1u << g.below(8));
        } else {
            bytes[at] = static_cast<uint8_t>(g.next());
        }
    }
    return bytes;
}

// The finaliser of splitmix64: a mixing of all 64 bits that loses none.
uint64_t mixed(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<uint8_t> seedBytes(size_t which) {
    const SeedInput& seed = seedCorpus[which];
    return std::vector<uint8_t>(seed.bytes, seed.bytes + seed.size);
}

}  // namespace

Case decodedCase(const std::string& name, std::vector<uint8_t> bytes) {
    auto input = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    return {name, [input](Scene& s) {
                callinput::Input in{input->data(), input->size()};
                const callinput::Failure failure = callinput::decodeCall(in, s.world, transcriptHostMethods());
                standin::setErrorMode(standin::ErrorMode::jump);
                // blockPath keeps the host's text: its address with some bytes changed is not
                // something that reads the same everywhere, and the module does not read it. So
                // it holds no number the input made.
                for (const standin::HostRecord& h : s.world.host) {
                    h.record->blockPath = h.name;
                    std::erase(s.world.editedWords, static_cast<const void*>(&h.record->blockPath));
                }
                Step step;
                EntryCall& call = step.call;
                const callinput::World& w = s.world;
                call.leftCount = w.leftCount;
                call.leftSlotsNull = w.leftSlotsNull;
                call.slot2 = w.leftSlots[1] == reinterpret_cast<mxArray*>(w.host[0].record)   ? 0
                             : w.leftSlots[1] == reinterpret_cast<mxArray*>(w.host[1].record) ? 1
                             : w.leftSlots[1] == nullptr                                      ? slotNull
                                                                                              : slotUnset;
                call.rightCount = w.rightCount;
                call.rightArgsNull = w.rightArgsNull;
                call.right.assign(w.rightArgs, w.rightArgs + w.rightEntries);
                call.failure = failure;
                call.allocationLimit = w.allocationLimit;
                s.steps.push_back(std::move(step));
                s.input = input;
                s.inputAt = in.at;
            }};
}

Case randomCase(uint64_t seed, uint64_t index) {
    Generator g{seed ^ mixed(index + 1)};
    const uint32_t kind = g.below(8);
    if (kind < 3 || seedCorpusSize == 0) {
        // Longer than the fixed set's, for arrays with many elements to come up.
        std::vector<uint8_t> bytes(8 + g.below(504));
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(g.next());
        return decodedCase("random input", std::move(bytes));
    }
    const auto seeds = static_cast<uint32_t>(seedCorpusSize);
    const uint32_t first = g.below(seeds);
    std::vector<uint8_t> bytes = seedBytes(first);
    std::string name = std::string("mutated seed ") + seedCorpus[first].name;
    int rounds = 1 + static_cast<int>(g.below(3));
    if (kind == 7) {
        // The front of one seed and the back of another, then edited once.
        const uint32_t second = g.below(seeds);
        const std::vector<uint8_t> back = seedBytes(second);
        bytes.resize(bytes.empty() ? 0 : g.below(static_cast<uint32_t>(bytes.size()) + 1));
        const size_t from = back.empty() ? 0 : g.below(static_cast<uint32_t>(back.size()) + 1);
        bytes.insert(bytes.end(), back.begin() + static_cast<std::ptrdiff_t>(from), back.end());
        name = std::string("seeds ") + seedCorpus[first].name + " and " + seedCorpus[second].name + " crossed";
        rounds = 1;
    }
    for (int r = 0; r < rounds; ++r) bytes = mutated(bytes, g);
    return decodedCase(name, std::move(bytes));
}

std::vector<Case> decodedCases() {
    std::vector<Case> cases;
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t i = 0; i < seedCorpusSize; ++i) {
        const SeedInput& seed = seedCorpus[i];
        seeds.emplace_back(seed.bytes, seed.bytes + seed.size);
        cases.push_back(decodedCase(std::string("seed ") + seed.name, seeds.back()));
    }
    Generator g{transcriptSeed};
    for (int i = 0; i < randomInputs; ++i) cases.push_back(decodedCase("random input " + std::to_string(i + 1), randomBytes(g)));
    for (int i = 0; i < mutatedSeeds && !seeds.empty(); ++i) {
        const uint32_t which = g.below(static_cast<uint32_t>(seeds.size()));
        cases.push_back(decodedCase("mutated seed " + std::string(seedCorpus[which].name) + " #" + std::to_string(i + 1),
                                    mutated(seeds[which], g)));
    }
    return cases;
}

}  // namespace qvhost
