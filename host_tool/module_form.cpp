#include "module_form.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "file_system.h"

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

// A part of the file that its headers name: where it ends.
struct Need {
    const char* what;  // "its segments"
    uint64_t end;
};

constexpr size_t maxNeeds = 8;

// The first part of `needs` that ends past the file, or null.
const Need* firstMissing(const Need* needs, size_t count, uint64_t size) {
    for (size_t i = 0; i < count; ++i) {
        if (needs[i].end > size) return &needs[i];
    }
    return nullptr;
}

// Where the fields of an ELF file lie, by its class (32-bit, 64-bit).
struct ElfLayout {
    unsigned headerSize;
    unsigned tableOffsets[2], offsetWidth;        // e_phoff, e_shoff
    unsigned entrySizes[2], counts[2];            // e_phentsize, e_shentsize; e_phnum, e_shnum
    unsigned segmentOffset, segmentFileSize;      // p_offset, p_filesz in a program header
    unsigned sectionType, sectionOffset, sectionSize;  // sh_type, sh_offset, sh_size in a section header
};
const ElfLayout elfLayouts[] = {
    {52, {28, 32}, 4, {42, 46}, {44, 48}, 4, 16, 4, 16, 20},
    {64, {32, 40}, 8, {54, 58}, {56, 60}, 8, 32, 4, 24, 32},
};
constexpr uint64_t loadedSegment = 1;  // PT_LOAD
constexpr uint64_t noFileBytes = 8;    // SHT_NOBITS: a section that takes no room in the file

// Reads the ELF file's headers; false when it is of a form not read here.
bool elfNeeds(const FileBytes& bytes, Need (&needs)[maxNeeds], size_t& count) {
    uint64_t elfClass = 0, byteOrder = 0;
    count = 0;
    if (!bytes.number(4, 1, elfClass) || !bytes.number(5, 1, byteOrder)) {
        needs[count++] = {"its ELF header", 16};
        return true;
    }
    if (byteOrder != 1 || (elfClass != 1 && elfClass != 2)) return false;
    const ElfLayout& layout = elfLayouts[elfClass - 1];
    needs[count++] = {"its ELF header", layout.headerSize};
    if (bytes.size < layout.headerSize) return true;
    uint64_t tableAt[2] = {}, entrySize[2] = {}, entries[2] = {};
    for (int t = 0; t < 2; ++t) {
        bytes.number(layout.tableOffsets[t], layout.offsetWidth, tableAt[t]);
        bytes.number(layout.entrySizes[t], 2, entrySize[t]);
        bytes.number(layout.counts[t], 2, entries[t]);
    }
    uint64_t segmentsEnd = 0, sectionsEnd = 0;
    needs[count++] = {"its program headers", tableAt[0] + entrySize[0] * entries[0]};
    for (uint64_t i = 0; i < entries[0] && needs[count - 1].end <= bytes.size; ++i) {
        const uint64_t at = tableAt[0] + i * entrySize[0];
        uint64_t type = 0, offset = 0, fileSize = 0;
        bytes.number(at, 4, type);
        bytes.number(at + layout.segmentOffset, layout.offsetWidth, offset);
        bytes.number(at + layout.segmentFileSize, layout.offsetWidth, fileSize);
        if (type == loadedSegment && offset + fileSize > segmentsEnd) segmentsEnd = offset + fileSize;
    }
    needs[count++] = {"its segments", segmentsEnd};
    needs[count++] = {"its section headers", entries[1] == 0 ? 0 : tableAt[1] + entrySize[1] * entries[1]};
    for (uint64_t i = 0; i < entries[1] && needs[count - 1].end <= bytes.size; ++i) {
        const uint64_t at = tableAt[1] + i * entrySize[1];
        uint64_t type = 0, offset = 0, size = 0;
        bytes.number(at + layout.sectionType, 4, type);
        bytes.number(at + layout.sectionOffset, layout.offsetWidth, offset);
        bytes.number(at + layout.sectionSize, layout.offsetWidth, size);
        if (type != noFileBytes && offset + size > sectionsEnd) sectionsEnd = offset + size;
    }
    needs[count++] = {"its sections", sectionsEnd};
    return true;
}

// Offsets in a PE file: of the DOS header's pointer to the PE signature, and from the signature.
constexpr unsigned dosHeaderSize = 64, peOffsetAt = 0x3c;
constexpr unsigned sectionCountAt = 6, symbolTableAt = 12, symbolCountAt = 16, optionalSizeAt = 20, optionalHeaderAt = 24;
constexpr unsigned symbolSize = 18;
// In the optional header: its magic, and by it where the table of data directories starts.
constexpr uint64_t pe32Magic = 0x10b;
constexpr unsigned directoriesInPe32 = 96, directoriesInPe32Plus = 112, certificateDirectory = 4;
constexpr unsigned headersSizeInOptional = 60, sectionEntrySize = 40, rawSizeInSection = 16, rawOffsetInSection = 20;

// Reads the PE file's headers; false when it has no PE signature (a DOS program, say).
bool peNeeds(const FileBytes& bytes, Need (&needs)[maxNeeds], size_t& count) {
    count = 0;
    needs[count++] = {"its DOS header", dosHeaderSize};
    uint64_t peAt = 0;
    if (!bytes.number(peOffsetAt, 4, peAt)) return true;
    needs[count++] = {"its PE headers", peAt + optionalHeaderAt};
    uint64_t signature = 0, sections = 0, optionalSize = 0;
    if (!bytes.number(peAt, 4, signature)) return true;
    if (signature != 0x4550) return false;  // "PE\0\0"
    if (!bytes.number(peAt + sectionCountAt, 2, sections) || !bytes.number(peAt + optionalSizeAt, 2, optionalSize)) {
        return true;
    }
    const uint64_t tableAt = peAt + optionalHeaderAt + optionalSize;
    needs[count++] = {"its section table", tableAt + sections * sectionEntrySize};
    uint64_t headersSize = 0;
    if (optionalSize >= headersSizeInOptional + 4) bytes.number(peAt + optionalHeaderAt + headersSizeInOptional, 4, headersSize);
    needs[count++] = {"its headers", headersSize};
    uint64_t sectionsEnd = 0;
    for (uint64_t i = 0; i < sections && needs[2].end <= bytes.size; ++i) {
        uint64_t rawSize = 0, rawOffset = 0;
        bytes.number(tableAt + i * sectionEntrySize + rawSizeInSection, 4, rawSize);
        bytes.number(tableAt + i * sectionEntrySize + rawOffsetInSection, 4, rawOffset);
        if (rawSize != 0 && rawOffset + rawSize > sectionsEnd) sectionsEnd = rawOffset + rawSize;
    }
    needs[count++] = {"its sections", sectionsEnd};
    // Beyond the sections, in the file only: the symbols a linker may leave (their string table
    // follows them, its size first) and the certificates of a signed file (their directory
    // entry holds a file offset).
    uint64_t symbols = 0, symbolCount = 0, stringsSize = 4;
    bytes.number(peAt + symbolTableAt, 4, symbols);
    bytes.number(peAt + symbolCountAt, 4, symbolCount);
    if (symbols != 0) {
        const uint64_t strings = symbols + symbolCount * symbolSize;
        if (strings + 4 <= bytes.size) bytes.number(strings, 4, stringsSize);
        needs[count++] = {"its symbol table", strings + (stringsSize < 4 ? 4 : stringsSize)};
    }
    uint64_t magic = 0, certificates = 0, certificatesSize = 0;
    bytes.number(peAt + optionalHeaderAt, 2, magic);
    const uint64_t directories = peAt + optionalHeaderAt + (magic == pe32Magic ? directoriesInPe32 : directoriesInPe32Plus);
    const uint64_t certificateEntry = directories + 8 * certificateDirectory;
    if (certificateEntry + 8 <= peAt + optionalHeaderAt + optionalSize) {
        bytes.number(certificateEntry, 4, certificates);
        bytes.number(certificateEntry + 4, 4, certificatesSize);
        if (certificates != 0) needs[count++] = {"its certificates", certificates + certificatesSize};
    }
    return true;
}

struct Form {
    const char* signature;
    size_t size;
    bool (*needs)(const FileBytes& bytes, Need (&needs)[maxNeeds], size_t& count);
};
const Form forms[] = {
    {"\x7f" "ELF", 4, elfNeeds},
    {"MZ", 2, peNeeds},
};

}  // namespace

std::string cutShortReason(const std::string& path) {
    const PathStatus status = pathStatus(path);
    if (!status.regular) return "";
    FileBytes bytes{openFile(path, "rb"), status.size};
    if (bytes.file == nullptr) return "";
    char start[4] = {};
    const size_t got = std::fread(start, 1, sizeof start, bytes.file);
    std::string reason;
    for (const Form& form : forms) {
        if (got < form.size || std::memcmp(start, form.signature, form.size) != 0) continue;
        Need needs[maxNeeds];
        size_t count = 0;
        if (!form.needs(bytes, needs, count)) break;
        if (const Need* missing = firstMissing(needs, count, bytes.size)) {
            reason = path + " is cut short: the file is " + std::to_string(bytes.size) + " bytes, " + missing->what +
                     " need " + std::to_string(missing->end);
        }
        break;
    }
    std::fclose(bytes.file);
    return reason;
}

}  // namespace qvhost
