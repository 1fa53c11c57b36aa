#include "session/module_form.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "session/file_system.h"

namespace qvhost {
namespace {

// The file, read at offsets: only the headers are read, however large the file.
struct FileBytes {
    std::FILE* file = nullptr;
    uint64_t size = 0;

    // The little-endian number of `width` bytes at `offset`; false past the end of the file.
    bool number(uint64_t offset, unsigned width, uint64_t& value) const {
        if (offset + width > size || offset > 0x7fffffff) return false;
        unsigned char bytes[8] = {};
        if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(bytes, 1, width, file) != width) {
            return false;
        }
        value = 0;
        for (unsigned i = width; i-- > 0;) value = value << 8 | bytes[i];
        return true;
    }
};

// A part of the file that its headers name: where it starts and ends. A part made of many (the
// segments, the sections) ends where the last of them ends and starts, when any of them runs
// past the file, where the first such one starts.
struct Need {
    const char* what;  // "its segments"
    bool plural;
    uint64_t start = 0, end = 0;

    void add(uint64_t from, uint64_t to, uint64_t fileSize) {
        if (to > end) end = to;
        if (to > fileSize && (start == 0 || from < start)) start = from;
    }
};

constexpr size_t maxNeeds = 8;

// What a form's headers tell: the parts they name, and what is wrong with headers that are all
// there (empty when nothing is).
struct Reading {
    Need needs[maxNeeds];
    size_t count = 0;
    std::string damage;

    Need& need(const char* what, bool plural, uint64_t start, uint64_t end) {
        needs[count] = {what, plural, start, end};
        return needs[count++];
    }
};

// The first part of `needs` that ends past the file, or null.
const Need* firstMissing(const Reading& reading, uint64_t size) {
    for (size_t i = 0; i < reading.count; ++i) {
        if (reading.needs[i].end > size) return &reading.needs[i];
    }
    return nullptr;
}

// A linker pads the parts of a module file to at most this alignment: a file cut between two
// parts ends less than this before the next one starts. A part the headers place farther past
// the end is not missing from a file cut short; the headers themselves are wrong.
constexpr uint64_t largestPadding = 1 << 16;

// The missing part that starts nearest to the file's end.
const Need* nearestMissing(const Reading& reading, uint64_t size) {
    const Need* nearest = nullptr;
    for (size_t i = 0; i < reading.count; ++i) {
        const Need& need = reading.needs[i];
        if (need.end > size && (nearest == nullptr || need.start < nearest->start)) nearest = &need;
    }
    return nearest;
}

// Where the fields of an ELF file lie, by its class (32-bit, 64-bit).
struct ElfLayout {
    unsigned headerSize;
    unsigned tableOffsets[2], offsetWidth;        // e_phoff, e_shoff
    unsigned entrySizes[2], counts[2];            // e_phentsize, e_shentsize; e_phnum, e_shnum
    unsigned segmentOffset, segmentFileSize, segmentMemorySize;  // p_offset, p_filesz, p_memsz in a program header
    unsigned sectionType, sectionOffset, sectionSize;  // sh_type, sh_offset, sh_size in a section header
};
const ElfLayout elfLayouts[] = {
    {52, {28, 32}, 4, {42, 46}, {44, 48}, 4, 16, 20, 4, 16, 20},
    {64, {32, 40}, 8, {54, 58}, {56, 60}, 8, 32, 40, 4, 24, 32},
};
constexpr uint64_t loadedSegment = 1;  // PT_LOAD
constexpr uint64_t noFileBytes = 8;    // SHT_NOBITS: a section that takes no room in the file

// Reads the ELF file's headers; false when it is of a form not read here.
bool elfNeeds(const FileBytes& bytes, Reading& reading) {
    uint64_t elfClass = 0, byteOrder = 0;
    if (!bytes.number(4, 1, elfClass) || !bytes.number(5, 1, byteOrder)) {
        reading.need("its ELF header", false, 0, 16);
        return true;
    }
    if (byteOrder != 1 || (elfClass != 1 && elfClass != 2)) return false;
    const ElfLayout& layout = elfLayouts[elfClass - 1];
    reading.need("its ELF header", false, 0, layout.headerSize);
    if (bytes.size < layout.headerSize) return true;
    uint64_t tableAt[2] = {}, entrySize[2] = {}, entries[2] = {};
    for (int t = 0; t < 2; ++t) {
        bytes.number(layout.tableOffsets[t], layout.offsetWidth, tableAt[t]);
        bytes.number(layout.entrySizes[t], 2, entrySize[t]);
        bytes.number(layout.counts[t], 2, entries[t]);
    }
    const Need& programHeaders = reading.need("its program headers", true, tableAt[0], tableAt[0] + entrySize[0] * entries[0]);
    Need& segments = reading.need("its segments", true, 0, 0);
    for (uint64_t i = 0; i < entries[0] && programHeaders.end <= bytes.size; ++i) {
        const uint64_t at = tableAt[0] + i * entrySize[0];
        uint64_t type = 0, offset = 0, fileSize = 0, memorySize = 0;
        bytes.number(at, 4, type);
        bytes.number(at + layout.segmentOffset, layout.offsetWidth, offset);
        bytes.number(at + layout.segmentFileSize, layout.offsetWidth, fileSize);
        bytes.number(at + layout.segmentMemorySize, layout.offsetWidth, memorySize);
        if (type != loadedSegment) continue;
        segments.add(offset, offset + fileSize, bytes.size);
        // A segment maps its file bytes into its memory: never more of them than it has room for.
        if (fileSize > memorySize && reading.damage.empty()) {
            reading.damage = "its segment at byte " + std::to_string(offset) + " takes " + std::to_string(fileSize) +
                             " bytes of the file into " + std::to_string(memorySize) + " bytes of memory";
        }
    }
    const Need& sectionHeaders = reading.need("its section headers", true, tableAt[1],
                                              entries[1] == 0 ? 0 : tableAt[1] + entrySize[1] * entries[1]);
    Need& sections = reading.need("its sections", true, 0, 0);
    for (uint64_t i = 0; i < entries[1] && sectionHeaders.end <= bytes.size; ++i) {
        const uint64_t at = tableAt[1] + i * entrySize[1];
        uint64_t type = 0, offset = 0, size = 0;
        bytes.number(at + layout.sectionType, 4, type);
        bytes.number(at + layout.sectionOffset, layout.offsetWidth, offset);
        bytes.number(at + layout.sectionSize, layout.offsetWidth, size);
        if (type != noFileBytes) sections.add(offset, offset + size, bytes.size);
    }
    return true;
}

// Offsets in a PE file: of the DOS header's pointer to the PE signature, and from the signature.
constexpr unsigned dosHeaderSize = 64, peOffsetAt = 0x3c;
constexpr unsigned sectionCountAt = 6, symbolTableAt = 12, symbolCountAt = 16, optionalSizeAt = 20, optionalHeaderAt = 24;
constexpr unsigned symbolSize = 18;
// In the optional header: its magic, and by it where the table of data directories starts.
constexpr uint64_t pe32Magic = 0x10b;
constexpr unsigned directoriesInPe32 = 96, directoriesInPe32Plus = 112, certificateDirectory = 4;
constexpr unsigned imageSizeInOptional = 56, headersSizeInOptional = 60;
constexpr unsigned sectionEntrySize = 40, virtualSizeInSection = 8, virtualAddressInSection = 12, rawSizeInSection = 16,
                   rawOffsetInSection = 20;

// The data directories by their place in the table. All but the certificates' hold an address
// in the loaded image (an RVA), which the loader follows.
const char* const directoryNames[] = {
    "export directory", "import directory", "resource directory", "exception directory", "certificate directory",
    "base relocation directory", "debug directory", "architecture directory", "global pointer directory",
    "thread-local storage directory", "load configuration directory", "bound import directory",
    "import address table", "delay import directory", "runtime header directory", "reserved directory",
};

std::string hexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

struct Section {
    uint64_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// What is wrong with the image the optional header and the section table describe, both read
// in full: headers that overlap the sections, a directory outside the image or its sections.
std::string imageDamage(const FileBytes& bytes, uint64_t optionalAt, uint64_t optionalSize, uint64_t tableAt,
                        uint64_t sectionCount) {
    std::vector<Section> sections(sectionCount);
    uint64_t firstRaw = UINT64_MAX;
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const uint64_t at = tableAt + i * sectionEntrySize;
        Section& s = sections[i];
        bytes.number(at + virtualSizeInSection, 4, s.virtualSize);
        bytes.number(at + virtualAddressInSection, 4, s.virtualAddress);
        bytes.number(at + rawSizeInSection, 4, s.rawSize);
        bytes.number(at + rawOffsetInSection, 4, s.rawOffset);
        if (s.rawSize != 0 && s.rawOffset < firstRaw) firstRaw = s.rawOffset;
    }
    uint64_t imageSize = 0, headersSize = 0, magic = 0;
    bytes.number(optionalAt + imageSizeInOptional, 4, imageSize);
    bytes.number(optionalAt + headersSizeInOptional, 4, headersSize);
    bytes.number(optionalAt, 2, magic);
    if (headersSize > imageSize || headersSize > firstRaw) {
        return "its headers claim " + std::to_string(headersSize) + " bytes, more than " +
               (headersSize > imageSize ? "its image holds (" + std::to_string(imageSize) + " bytes)"
                                        : "lie before its first section (" + std::to_string(firstRaw) + " bytes)");
    }
    const uint64_t table = magic == pe32Magic ? directoriesInPe32 : directoriesInPe32Plus;
    uint64_t count = 0;
    bytes.number(optionalAt + table - 4, 4, count);
    const uint64_t fit = optionalSize > table ? (optionalSize - table) / 8 : 0;
    if (count > fit) count = fit;
    if (count > sizeof directoryNames / sizeof directoryNames[0]) count = sizeof directoryNames / sizeof directoryNames[0];
    for (uint64_t d = 0; d < count; ++d) {
        if (d == certificateDirectory) continue;
        uint64_t address = 0, size = 0;
        bytes.number(optionalAt + table + 8 * d, 4, address);
        bytes.number(optionalAt + table + 8 * d + 4, 4, size);
        if (address == 0 && size == 0) continue;
        const std::string where = std::string("its ") + directoryNames[d] + " (RVA " + hexText(address) + ", " +
                                  std::to_string(size) + " bytes)";
        if (address + size > imageSize) return where + " lies outside its image (" + hexText(imageSize) + " bytes)";
        bool inside = address + size <= headersSize;
        for (const Section& s : sections) {
            const uint64_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
            if (address >= s.virtualAddress && address + size <= s.virtualAddress + extent) inside = true;
        }
        if (!inside) return where + " lies in none of its sections";
    }
    return "";
}

// Reads the PE file's headers; false when it has no PE signature (a DOS program, say).
bool peNeeds(const FileBytes& bytes, Reading& reading) {
    reading.need("its DOS header", false, 0, dosHeaderSize);
    uint64_t peAt = 0;
    if (!bytes.number(peOffsetAt, 4, peAt)) return true;
    reading.need("its PE headers", true, peAt, peAt + optionalHeaderAt);
    uint64_t signature = 0, sectionCount = 0, optionalSize = 0;
    if (!bytes.number(peAt, 4, signature)) return true;
    if (signature != 0x4550) return false;  // "PE\0\0"
    if (!bytes.number(peAt + sectionCountAt, 2, sectionCount) || !bytes.number(peAt + optionalSizeAt, 2, optionalSize)) {
        return true;
    }
    const uint64_t optionalAt = peAt + optionalHeaderAt, tableAt = optionalAt + optionalSize;
    const Need& table = reading.need("its section table", false, optionalAt, tableAt + sectionCount * sectionEntrySize);
    if (table.end > bytes.size) return true;
    if (optionalSize >= headersSizeInOptional + 4) {
        reading.damage = imageDamage(bytes, optionalAt, optionalSize, tableAt, sectionCount);
        uint64_t headersSize = 0;
        bytes.number(optionalAt + headersSizeInOptional, 4, headersSize);
        reading.need("its headers", true, 0, headersSize);
    }
    Need& sections = reading.need("its sections", true, 0, 0);
    for (uint64_t i = 0; i < sectionCount; ++i) {
        uint64_t rawSize = 0, rawOffset = 0;
        bytes.number(tableAt + i * sectionEntrySize + rawSizeInSection, 4, rawSize);
        bytes.number(tableAt + i * sectionEntrySize + rawOffsetInSection, 4, rawOffset);
        if (rawSize != 0) sections.add(rawOffset, rawOffset + rawSize, bytes.size);
    }
    // Beyond the sections, in the file only: the symbols a linker may leave (their string table
    // follows them, its size first) and the certificates of a signed file (their directory
    // entry holds a file offset).
    uint64_t symbols = 0, symbolCount = 0, stringsSize = 4;
    bytes.number(peAt + symbolTableAt, 4, symbols);
    bytes.number(peAt + symbolCountAt, 4, symbolCount);
    if (symbols != 0) {
        const uint64_t strings = symbols + symbolCount * symbolSize;
        if (strings + 4 <= bytes.size) bytes.number(strings, 4, stringsSize);
        reading.need("its symbol table", false, symbols, strings + (stringsSize < 4 ? 4 : stringsSize));
    }
    uint64_t magic = 0, certificates = 0, certificatesSize = 0;
    bytes.number(optionalAt, 2, magic);
    const uint64_t directories = optionalAt + (magic == pe32Magic ? directoriesInPe32 : directoriesInPe32Plus);
    const uint64_t certificateEntry = directories + 8 * certificateDirectory;
    if (certificateEntry + 8 <= optionalAt + optionalSize) {
        bytes.number(certificateEntry, 4, certificates);
        bytes.number(certificateEntry + 4, 4, certificatesSize);
        if (certificates != 0) reading.need("its certificates", true, certificates, certificates + certificatesSize);
    }
    return true;
}

struct Form {
    const char* signature;
    size_t size;
    bool (*read)(const FileBytes& bytes, Reading& reading);
};
const Form forms[] = {
    {"\x7f" "ELF", 4, elfNeeds},
    {"MZ", 2, peNeeds},
};

// What is wrong with the file by what `reading` found; empty when nothing is.
std::string problemOf(const std::string& path, const Reading& reading, uint64_t size) {
    if (!reading.damage.empty()) return path + " is damaged: " + reading.damage;
    const Need* missing = firstMissing(reading, size);
    if (missing == nullptr) return "";
    const std::string fileSize = "the file is " + std::to_string(size) + " bytes";
    const Need* nearest = nearestMissing(reading, size);
    if (nearest->start > size + largestPadding) {
        return path + " is damaged: its headers point past its end (" + nearest->what + " at byte " +
               std::to_string(nearest->start) + "; " + fileSize + ")";
    }
    return path + " is cut short: " + fileSize + ", " + missing->what + (missing->plural ? " need " : " needs ") +
           std::to_string(missing->end);
}

}  // namespace

std::string formProblemOf(const std::string& path) {
    const PathStatus status = pathStatus(path);
    if (!status.regular) return "";
    FileBytes bytes{openFile(path, "rb"), status.size};
    if (bytes.file == nullptr) return "";
    char start[4] = {};
    const size_t got = std::fread(start, 1, sizeof start, bytes.file);
    std::string reason;
    for (const Form& form : forms) {
        if (got < form.size || std::memcmp(start, form.signature, form.size) != 0) continue;
        Reading reading;
        if (form.read(bytes, reading)) reason = problemOf(path, reading, bytes.size);
        break;
    }
    std::fclose(bytes.file);
    return reason;
}

}  // namespace qvhost
