// record_layout: the shared records as the module is built with them, as JSON for their maps:
// every byte range of BlockRecord, ModelInfo and PortMethodTable at its offset and size, its
// name, who writes it (host, module, block), the 38 sizes words and the 24 method slot
// positions one by one. Fields, offsets, sizes and writers come from the records' description
// (host_layout/shared_records.h, held to the module's headers when compiled); the block's writes
// from running the block's methods (block_writes.h). Fails when a sizes word has no writer at all.
#include <span>
#include <cstdio>
#include <cstring>
#include <string>

#include "block_writes.h"
#include "host_layout/method_flags.h"
#include "host_layout/shared_records.h"
#include "rendering/json_document.h"

namespace pictures {
namespace {

using qvhost::Json;
using namespace hostlayout;

Json writersJson(unsigned writers) {
    Json list = Json::array();
    const struct {
        unsigned bit;
        const char* name;
    } names[] = {{byHost, "host"}, {byModule, "module"}, {byBlock, "block"}};
    for (const auto& n : names) {
        if ((writers & n.bit) != 0) list.push_back(n.name);
    }
    return list;
}

uint32_t wordAt(const std::vector<unsigned char>& bytes, size_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// What the block's methods wrote into [offset, offset + size): "block: 1", or "" when nothing.
std::string blockNote(const std::vector<MethodWrites>& block, size_t offset, size_t size, bool hex, unsigned& writers) {
    std::string note;
    for (const MethodWrites& w : block) {
        if (!wroteAny(w, offset, size)) continue;
        writers |= byBlock;
        char value[32] = "";
        if (size == 4) {
            const uint32_t word = wordAt(w.after, offset);
            if (hex) std::snprintf(value, sizeof value, " 0x%08lX", static_cast<unsigned long>(word));
            else std::snprintf(value, sizeof value, " %ld", static_cast<long>(static_cast<int32_t>(word)));
        }
        note += std::string(note.empty() ? "block:" : ";") + value + (size == 4 ? "" : std::string(" ") + w.method);
    }
    return note;
}

// "block writes [0] = -1" for the array a pointer field leads to.
std::string throughNote(const std::vector<MethodWrites>& block, const char* field) {
    std::string note;
    const bool sample = std::strcmp(field, "sampleTimes") == 0, offset = std::strcmp(field, "offsetTimes") == 0;
    if (!sample && !offset) return note;
    for (const MethodWrites& w : block) {
        const std::vector<bool>& written = sample ? w.sampleTimeWritten : w.offsetTimeWritten;
        const std::vector<double>& values = sample ? w.sampleTimes : w.offsetTimes;
        for (size_t e = 0; e < written.size(); ++e) {
            if (!written[e]) continue;
            char text[64];
            std::snprintf(text, sizeof text, "[%lu] = %g", static_cast<unsigned long>(e), values[e]);
            note += std::string(note.empty() ? "block writes " : ", ") + text;
        }
    }
    return note;
}

Json fieldJson(size_t offset, size_t size, const std::string& name, const char* kind, unsigned writers,
               const std::string& note, const std::string& block, const std::string& through) {
    return Json{{"offset", offset}, {"size", size}, {"name", name}, {"kind", kind}, {"writers", writersJson(writers)},
                {"note", note}, {"blockNote", block}, {"throughNote", through}};
}

// The 38 words of the sizes block, starting at `offset`. False when one has no writer.
bool addSizesWords(Json& fields, size_t offset, const std::vector<MethodWrites>& block) {
    bool sound = true;
    for (const SizesWordRow& row : sizesWords) {
        const size_t at = offset + 4 * row.word;
        unsigned writers = row.writers;
        const std::string fromBlock = blockNote(block, at, 4, row.reading == Reading::bits, writers);
        std::string name = "sizes[" + std::to_string(row.word) + "]";
        if (row.name != nullptr) name += std::string(" ") + row.name;
        if (writers == 0) {
            std::fprintf(stderr, "record_layout: nobody writes %s: give it a writer in host_layout/shared_records.h\n", name.c_str());
            sound = false;
        }
        fields.push_back(fieldJson(at, 4, name, "sizesWord", writers, row.note, fromBlock, ""));
    }
    return sound;
}

const char* kindName(Role role) {
    switch (role) {
    case Role::field:
    case Role::methodSlot: return "field";
    case Role::hostBytes: return "hostBytes";
    case Role::sizesBlock: return "sizesBlock";
    case Role::unusedSlots: return "unusedSlot";
    }
    return "?";
}

}  // namespace
}  // namespace pictures

int main() {
    using namespace pictures;
    using namespace hostlayout;
    using qvhost::Json;
    const std::vector<MethodWrites> block = blockWrites();
    bool sound = true;
    Json records = Json::array();
    for (const RecordTable& table : recordTables) {
        const bool isBlockRecord = std::strcmp(table.name, "BlockRecord") == 0;
        Json fields = Json::array();
        // The rows are in order of offset (the description checks it).
        for (const Field& f : std::span(table.fields, table.fieldCount)) {
            if (f.role == Role::sizesBlock) {
                sound = addSizesWords(fields, f.offset, block) && sound;
                continue;
            }
            // One slot position a cell, in the order of the record.
            const size_t step = f.role == Role::unusedSlots ? sizeof(void*) : f.size;
            for (size_t at = f.offset; at < f.offset + f.size; at += step) {
                unsigned writers = f.writers;
                const std::string fromBlock = isBlockRecord ? blockNote(block, at, step, false, writers) : "";
                const std::string through = isBlockRecord ? throughNote(block, f.name) : "";
                const std::string name = f.role == Role::unusedSlots ? "slot +" + std::to_string(at) : f.name;
                std::string note = f.note;
                const std::string flags = f.role == Role::methodSlot ? flagsCalling(f.name, &table == &portMethodTableTable)
                                          : &table == &modelInfoTable ? flagsReading(f.name)
                                                                      : "";
                if (!flags.empty()) note += "; " + flags;
                fields.push_back(fieldJson(at, step, name, kindName(f.role), writers, note, fromBlock, through));
            }
        }
        Json groups = Json::array();
        if (isBlockRecord) {
            constexpr size_t slotsFrom = methodSlotArea.from, slotsTo = methodSlotArea.to;
            const Field& sizes = *fieldNamed(blockRecordTable, "sizes");
            groups.push_back(Json{{"name", "sizes block, 38 words"}, {"offset", sizes.offset}, {"size", sizes.size}});
            groups.push_back(Json{{"name", "method slots, " + std::to_string((slotsTo - slotsFrom) / sizeof(void*)) + " positions"},
                                  {"offset", slotsFrom},
                                  {"size", slotsTo - slotsFrom}});
        }
        records.push_back(
            Json{{"name", table.name}, {"size", table.size}, {"groups", std::move(groups)}, {"fields", std::move(fields)}});
    }
    if (!sound) return 1;
    const std::string text = qvhost::jsonText(Json{{"records", std::move(records)}}) + "\n";
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::perror("record_layout: cannot write the layout");
        return 1;
    }
    return 0;
}
