#include "naming/transcript_records.h"

#include <cstddef>
#include <cstring>
#include <span>

#include "host_layout/shared_records.h"
#include "module/sfunction_name.h"

namespace qvhost {
namespace {

// How a field reads, as the records' description says.
using FieldKind = hostlayout::Reading;

struct Field {
    size_t offset;
    size_t size;
    std::string name;
    FieldKind kind;
};

void addHostBytes(std::vector<Field>& fields, size_t from, size_t to) {
    for (size_t at = from; at < to; at += 4) fields.push_back({at, 4, "host bytes", FieldKind::bytes});
}

std::string sizesWordName(const hostlayout::SizesWordRow& row) {
    const std::string name = "sizes[" + std::to_string(row.word) + "]";
    return row.namedInTranscripts ? name + " " + row.name : name;
}

// The record's rows as the transcript shows them: host bytes and unused slot positions 4 bytes
// at a time, the sizes block word by word.
std::vector<Field> recordFields(const hostlayout::RecordTable& table) {
    using hostlayout::Role;
    std::vector<Field> f;
    for (const hostlayout::Field& row : std::span(table.fields, table.fieldCount)) {
        switch (row.role) {
        case Role::hostBytes: addHostBytes(f, row.offset, row.offset + row.size); break;
        case Role::unusedSlots:
            for (size_t at = row.offset; at < row.offset + row.size; at += 4) f.push_back({at, 4, "unnamed slot", FieldKind::method});
            break;
        case Role::sizesBlock:
            for (const hostlayout::SizesWordRow& word : hostlayout::sizesWords) {
                f.push_back({row.offset + 4 * word.word, 4, sizesWordName(word), word.reading});
            }
            break;
        case Role::field:
        case Role::methodSlot: f.push_back({row.offset, row.size, row.name, row.reading}); break;
        }
    }
    return f;
}

std::vector<Field> elementFields(size_t bytes, size_t each, FieldKind kind) {
    std::vector<Field> f;
    for (size_t at = 0; at + each <= bytes; at += each) f.push_back({at, each, "[" + std::to_string(at / each) + "]", kind});
    return f;
}

std::vector<Field> fieldsOf(Layout layout, size_t bytes) {
    static const std::vector<Field> record = recordFields(hostlayout::blockRecordTable);
    static const std::vector<Field> info = recordFields(hostlayout::modelInfoTable);
    static const std::vector<Field> table = recordFields(hostlayout::portMethodTableTable);
    std::vector<Field> f;
    switch (layout) {
    case Layout::blockRecord: f = record; break;
    case Layout::modelInfo: f = info; break;
    case Layout::portMethodTable: f = table; break;
    case Layout::doubles: f = elementFields(bytes, 8, FieldKind::doubleValue); break;
    case Layout::words: f = elementFields(bytes, 4, FieldKind::pointer); break;
    }
    // A block shorter than its layout shows only the fields that fit; one longer, the rest as words.
    std::vector<Field> fitting;
    size_t end = 0;
    for (const Field& field : f) {
        if (field.offset + field.size > bytes) continue;
        fitting.push_back(field);
        end = field.offset + field.size;
    }
    for (size_t at = end; at + 4 <= bytes; at += 4) fitting.push_back({at, 4, "host bytes", FieldKind::bytes});
    return fitting;
}

uint32_t wordAt(const unsigned char* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The value in `bytes`, which the field at `from` in the host's memory holds or held (null:
// none of the host's words, or what a call wrote there).
std::string valueText(const Field& field, const unsigned char* bytes, AddressNamer& names, const void* from) {
    const uint32_t word = wordAt(bytes);
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
    switch (field.kind) {
    case FieldKind::text: return names.name(pointer, PointerKind::text, from);
    case FieldKind::method: return names.name(pointer, PointerKind::method, from);
    case FieldKind::pointer: return names.name(pointer, PointerKind::data, from);
    case FieldKind::signedWord: return std::to_string(static_cast<int32_t>(word));
    case FieldKind::unsignedWord: return std::to_string(word);
    case FieldKind::bits:
    case FieldKind::bytes: return hexWord(word);
    case FieldKind::doubleValue: {
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return names.numberOrAddress(value);
    }
    }
    return "?";
}

}  // namespace

std::vector<FieldChange> fieldChanges(Layout layout, const unsigned char* before, const unsigned char* after,
                                      size_t bytes, AddressNamer& names) {
    std::vector<FieldChange> changes;
    // Most calls leave most memory as it was: no field of it to look at.
    if (std::memcmp(before, after, bytes) == 0) return changes;
    for (const Field& field : fieldsOf(layout, bytes)) {
        if (std::memcmp(before + field.offset, after + field.offset, field.size) == 0) continue;
        // What the field held may have been the case's number; what the call wrote is not.
        const unsigned char* at = after + field.offset;
        changes.push_back({field.offset, field.size, field.name, valueText(field, before + field.offset, names, at),
                           valueText(field, at, names, nullptr)});
        for (size_t word = 0; word < field.size; word += 4) names.forgetMadeWord(at + word);
    }
    return changes;
}

std::vector<FieldValue> fieldValues(Layout layout, const unsigned char* bytes, size_t size, AddressNamer& names) {
    std::vector<FieldValue> values;
    for (const Field& field : fieldsOf(layout, size)) {
        bool zero = true;
        for (size_t i = 0; i < field.size; ++i) zero = zero && bytes[field.offset + i] == 0;
        if (!zero) {
            values.push_back({field.offset, field.size, field.name, valueText(field, bytes + field.offset, names, bytes + field.offset)});
        }
    }
    return values;
}

namespace {

// The bytes of a record fresh from the host, for the fields whose value does not depend on where
// things lie; the pointer fields a fresh record sets are compared by what they point to.
// Slots that hold the host's method of the slot's own name are listed together, by name.
void addDifferences(const std::string& prefix, Layout layout, const unsigned char* now, const unsigned char* fresh,
                    size_t bytes, AddressNamer& names, std::vector<std::string>& parts, std::string& filledSlots) {
    for (const Field& field : fieldsOf(layout, bytes)) {
        if (std::memcmp(now + field.offset, fresh + field.offset, field.size) == 0) continue;
        const std::string value = valueText(field, now + field.offset, names, now + field.offset);
        if (field.kind == FieldKind::method && value.compare(0, 12 + field.name.size(), "host method " + field.name) == 0) {
            filledSlots += " " + value.substr(12);
            continue;
        }
        const std::string where = field.kind == FieldKind::bytes ? " +" + std::to_string(field.offset) : "";
        parts.push_back(prefix + field.name + where + " " + value);
    }
}

// Only texts the namer knows are read, and no number a case made; anything else is named, not followed.
bool holdsModuleName(const char* const& field, const AddressNamer& names) {
    return !names.isMadeWord(&field) && names.isReadableText(field) && std::strcmp(field, sfunctionName) == 0;
}

// A record of the table's size holding the host's fill, but for 0 in every named field and slot.
std::vector<unsigned char> namedFieldsZero(const hostlayout::RecordTable& table) {
    std::vector<unsigned char> bytes(table.size, standin::hostFillByte);
    for (const hostlayout::Field& row : std::span(table.fields, table.fieldCount)) {
        if (row.role == hostlayout::Role::field || row.role == hostlayout::Role::methodSlot) {
            std::memset(bytes.data() + row.offset, 0, row.size);
        }
    }
    return bytes;
}

}  // namespace

std::string describePreset(const standin::HostRecord& host, AddressNamer& names) {
    std::vector<std::string> parts;
    const BlockRecord& r = *host.record;

    // BlockRecord: the fill, but for the fields a fresh host record sets.
    std::vector<unsigned char> fresh(sizeof(BlockRecord), standin::hostFillByte);
    auto put = [&fresh](size_t offset, const void* value, size_t size) { std::memcpy(fresh.data() + offset, value, size); };
    const void* none = nullptr;
    put(offsetof(BlockRecord, root), &host.record, 4);
    put(offsetof(BlockRecord, errorText), &none, 4);
    std::memset(fresh.data() + offsetof(BlockRecord, sizes), 0, sizeof r.sizes);
    put(offsetof(BlockRecord, portMethods), &host.portMethods, 4);
    put(offsetof(BlockRecord, modelInfo), &host.modelInfo, 4);
    put(offsetof(BlockRecord, sampleTimes), &host.sampleTimes, 4);
    put(offsetof(BlockRecord, offsetTimes), &host.offsetTimes, 4);
    // Every named method slot is empty.
    for (const hostlayout::Field& row : std::span(hostlayout::blockRecordTable.fields, hostlayout::blockRecordTable.fieldCount)) {
        if (row.role == hostlayout::Role::methodSlot) put(row.offset, &none, sizeof none);
    }
    // The name fields are fresh when they hold the module's name, wherever the text lies.
    const auto* now = reinterpret_cast<const unsigned char*>(host.record);
    put(offsetof(BlockRecord, blockName), now + offsetof(BlockRecord, blockName), 4);
    put(offsetof(BlockRecord, blockPath), now + offsetof(BlockRecord, blockPath), 4);
    if (!holdsModuleName(r.blockName, names)) parts.push_back("blockName " + names.name(r.blockName, PointerKind::text, &r.blockName));
    if (!holdsModuleName(r.blockPath, names)) parts.push_back("blockPath " + names.name(r.blockPath, PointerKind::text, &r.blockPath));
    std::string filledSlots;
    addDifferences("", Layout::blockRecord, now, fresh.data(), sizeof(BlockRecord), names, parts, filledSlots);

    // ModelInfo and the PortMethodTable: the fill, but for their named fields and slots, which are 0.
    const std::vector<unsigned char> freshInfo = namedFieldsZero(hostlayout::modelInfoTable);
    addDifferences("ModelInfo.", Layout::modelInfo, reinterpret_cast<const unsigned char*>(host.modelInfo),
                   freshInfo.data(), sizeof(ModelInfo), names, parts, filledSlots);

    const std::vector<unsigned char> freshTable = namedFieldsZero(hostlayout::portMethodTableTable);
    addDifferences("portMethods.", Layout::portMethodTable, reinterpret_cast<const unsigned char*>(host.portMethods),
                   freshTable.data(), sizeof(PortMethodTable), names, parts, filledSlots);

    for (size_t e = 0; e < standin::sampleTimeElements; ++e) {
        if (host.sampleTimes[e] != standin::sampleTimeSentinel) {
            parts.push_back("sampleTimes[" + std::to_string(e) + "] " + doubleText(host.sampleTimes[e]));
        }
        if (host.offsetTimes[e] != standin::sampleTimeSentinel) {
            parts.push_back("offsetTimes[" + std::to_string(e) + "] " + doubleText(host.offsetTimes[e]));
        }
    }
    if (!filledSlots.empty()) parts.push_back("host methods in" + filledSlots);
    if (parts.empty()) return "fresh";
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace qvhost
