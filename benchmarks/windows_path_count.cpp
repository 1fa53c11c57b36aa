// Counts the instructions of host method calls of .mexw32 files (and of their floor DLL) with
// valgrind's callgrind, which Wine cannot run under: the files are mapped into this 32-bit Linux
// process as the Windows loader maps them (sections at their addresses, base relocations, the
// imports bound), and their entry points called as the host calls them. A 32-bit Windows DLL's
// cdecl calls are this process's own, and a method call reaches nothing of Windows but its one
// host call, mxGetPr, bound here to a light one (a single load, as in the Windows timing
// program); every other import ends the process if called.
//
//   windows_path_count FILE.mexw32|FLOOR.dll N1 N2
//
// Run under callgrind with --collect-atstart=no: for every case in turn, collection is switched
// on around N1 calls and then around N2 calls, and the counts are dumped after each; one call
// costs the difference over N2 - N1, free of the set-up (benchmarks/windows-paths.sh reads the
// dumps, named after their case and count).
#include <sys/mman.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "windows_timed_cases.h"

namespace {

template <typename T>
T readAt(const std::vector<unsigned char>& file, size_t offset) {
    T value{};
    if (offset + sizeof value <= file.size()) std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

struct Image {
    unsigned char* base = nullptr;
    uint32_t size = 0;
    uint32_t exportDirectory = 0;
};

[[noreturn]] void QV_CDECL unexpectedImport() {
    std::fprintf(stderr, "windows_path_count: a method call reached an import other than mxGetPr\n");
    std::abort();
}

struct LightArray {
    double* data;
};
double* QV_CDECL lightGetPr(const mxArray* array) { return reinterpret_cast<const LightArray*>(array)->data; }

// Maps a PE32 image: headers and sections at their offsets, base relocations applied for where
// it landed, each import bound (mxGetPr to the light one, everything else to a trap).
bool mapImage(const char* path, Image& image) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 64 || readAt<uint16_t>(file, 0) != 0x5A4D) return false;
    const uint32_t pe = readAt<uint32_t>(file, 60);
    if (readAt<uint32_t>(file, pe) != 0x4550 || readAt<uint16_t>(file, pe + 4) != 0x14C) return false;
    const uint16_t sectionCount = readAt<uint16_t>(file, pe + 6);
    const uint16_t optionalSize = readAt<uint16_t>(file, pe + 20);
    const size_t optional = pe + 24;
    const uint32_t preferredBase = readAt<uint32_t>(file, optional + 28);
    image.size = readAt<uint32_t>(file, optional + 56);
    const uint32_t headerSize = readAt<uint32_t>(file, optional + 60);
    const auto directory = [&](int index) { return readAt<uint32_t>(file, optional + 96 + 8 * index); };
    void* at = mmap(reinterpret_cast<void*>(preferredBase), image.size, PROT_READ | PROT_WRITE | PROT_EXEC,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return false;
    image.base = static_cast<unsigned char*>(at);
    std::memcpy(image.base, file.data(), headerSize < file.size() ? headerSize : file.size());
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t header = optional + optionalSize + 40u * i;
        const uint32_t address = readAt<uint32_t>(file, header + 12), rawSize = readAt<uint32_t>(file, header + 16),
                       rawOffset = readAt<uint32_t>(file, header + 20);
        if (rawOffset + rawSize > file.size() || address + rawSize > image.size) return false;
        std::memcpy(image.base + address, file.data() + rawOffset, rawSize);
    }
    // Base relocations: 32-bit fields moved by the distance from the preferred base.
    const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.base)) - preferredBase;
    for (uint32_t block = directory(5), end = block + readAt<uint32_t>(file, optional + 96 + 8 * 5 + 4);
         delta != 0 && block < end;) {
        uint32_t page, blockSize;
        std::memcpy(&page, image.base + block, 4);
        std::memcpy(&blockSize, image.base + block + 4, 4);
        if (blockSize < 8) break;
        for (uint32_t entry = block + 8; entry < block + blockSize; entry += 2) {
            uint16_t value;
            std::memcpy(&value, image.base + entry, 2);
            if ((value >> 12) != 3) continue;  // IMAGE_REL_BASED_HIGHLOW; the others are padding
            uint32_t field;
            std::memcpy(&field, image.base + page + (value & 0xFFF), 4);
            field += delta;
            std::memcpy(image.base + page + (value & 0xFFF), &field, 4);
        }
        block += blockSize;
    }
    // Imports.
    for (uint32_t entry = directory(1); entry != 0; entry += 20) {
        uint32_t names, nameOffset, slots;
        std::memcpy(&names, image.base + entry, 4);
        std::memcpy(&nameOffset, image.base + entry + 12, 4);
        std::memcpy(&slots, image.base + entry + 16, 4);
        if (nameOffset == 0) break;
        if (names == 0) names = slots;
        for (;; names += 4, slots += 4) {
            uint32_t byName;
            std::memcpy(&byName, image.base + names, 4);
            if (byName == 0) break;
            const bool isGetPr = (byName & 0x80000000u) == 0 &&
                                 std::strcmp(reinterpret_cast<const char*>(image.base + byName + 2), "mxGetPr") == 0;
            const auto target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                isGetPr ? reinterpret_cast<void*>(&lightGetPr) : reinterpret_cast<void*>(&unexpectedImport)));
            std::memcpy(image.base + slots, &target, 4);
        }
    }
    image.exportDirectory = directory(0);
    return true;
}

MexEntryPoint exportNamed(const Image& image, const char* wanted) {
    if (image.exportDirectory == 0) return nullptr;
    const unsigned char* exports = image.base + image.exportDirectory;
    uint32_t count, functions, names, ordinals;
    std::memcpy(&count, exports + 24, 4);
    std::memcpy(&functions, exports + 28, 4);
    std::memcpy(&names, exports + 32, 4);
    std::memcpy(&ordinals, exports + 36, 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t name;
        std::memcpy(&name, image.base + names + 4 * i, 4);
        if (std::strcmp(reinterpret_cast<const char*>(image.base + name), wanted) != 0) continue;
        uint16_t ordinal;
        std::memcpy(&ordinal, image.base + ordinals + 2 * i, 2);
        uint32_t function;
        std::memcpy(&function, image.base + functions + 4 * ordinal, 4);
        return reinterpret_cast<MexEntryPoint>(image.base + function);
    }
    return nullptr;
}

// The floor calls the block's methods through the slots a host sizes call fills; here no module
// has run, so the host puts methods that do what the block's do there.
void QV_CDECL sampleTimesLikeTheBlock(BlockRecord* record) {
    record->sampleTimes[0] = -1.0;
    record->offsetTimes[0] = 1.0;
}
void QV_CDECL outputsLikeTheBlock(BlockRecord*, int32_t) {}

BlockRecord* recordFor(const windowstiming::TimedCase& timed) {
    standin::HostRecord host = standin::makeHostRecord();
    host.record->sampleTimesMethod = &sampleTimesLikeTheBlock;
    host.record->outputsMethod = &outputsLikeTheBlock;
    host.record->terminateMethod = &windowstiming::emptyRecordMethod;
    windowstiming::fillHostMethods(host, timed);
    return host.record;
}

int usage() {
    std::fprintf(stderr, "usage: windows_path_count FILE.mexw32|FLOOR.dll N1 N2\n");
    return 2;
}

// N calls of the case's entry, counted.
void countCalls(MexEntryPoint entry, mxArray* leftSlots[], const mxArray* rightArgs[], unsigned long calls) {
    CALLGRIND_TOGGLE_COLLECT;
    for (unsigned long i = 0; i < calls; ++i) entry(-1, leftSlots, 4, rightArgs);
    CALLGRIND_TOGGLE_COLLECT;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    Image image;
    if (!mapImage(argv[1], image)) {
        std::fprintf(stderr, "windows_path_count: cannot map %s as a 32-bit Windows image\n", argv[1]);
        return 3;
    }
    const unsigned long counts[2] = {std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10)};
    const MexEntryPoint module = exportNamed(image, "_mexFunction");
    for (const windowstiming::TimedCase& timed : windowstiming::timedCases) {
        const MexEntryPoint entry = module != nullptr ? module : exportNamed(image, windowstiming::floorEntryName(timed.floor));
        if (entry == nullptr) {
            std::fprintf(stderr, "windows_path_count: %s has neither _mexFunction nor %s\n", argv[1],
                         windowstiming::floorEntryName(timed.floor));
            return 3;
        }
        BlockRecord* record = recordFor(timed);
        double flagValue = timed.flag;
        LightArray flag{&flagValue};
        const mxArray* flagHandle = reinterpret_cast<const mxArray*>(&flag);
        const mxArray* rightArgs[4] = {flagHandle, flagHandle, flagHandle, flagHandle};
        mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
        entry(-1, leftSlots, 4, rightArgs);  // once before counting: every page touched
        for (unsigned long calls : counts) {
            countCalls(entry, leftSlots, rightArgs, calls);
            const std::string name = std::string(timed.name) + " " + std::to_string(calls);
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
    return 0;
}
