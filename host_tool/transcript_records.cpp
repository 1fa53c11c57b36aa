/*
 * Turns raw blocks of host memory into named, readable fields, for telling what a call changed,
 * what a block holds and how a case's record differs from a fresh one. `fieldsOf` picks the field
 * list of a layout and cuts it to the block's size; `valueText` then writes one field's value,
 * asking the `AddressNamer` about pointers and doubles, so that the text need not carry raw
 * addresses. The namer is shared state: it knows by address which words of the host's memory hold
 * a number the case made. `fieldChanges` withdraws that mark from words a call has overwritten, so
 * calls have to be described in the order they ran.
 */
#include "transcript_records.h"

#include <cstddef>
#include <cstring>

#include "module/sfunction_name.h"

namespace qvhost {
namespace {

// Decides how `valueText` reads a field's bytes. The first three are pointers, told apart so that
// the namer knows what sort of thing to look for; `doubleValue` is the only kind that reads eight
// bytes.
enum class FieldKind { text, method, data, signedWord, unsignedWord, hexBits, doubleValue, hostBytes };

// One field of a block, `offset` and `size` in bytes. Names may repeat ("host bytes", "unnamed
// slot"), so only the offset tells such fields apart.
struct Field {
    size_t offset;
    size_t size;
    std::string name;
    FieldKind kind;
};

void addHostBytes(std::vector<Field>& fields, size_t from, size_t to) {
    // `to` is not included: a gap from 8 to 16 gives fields at 8 and 12, and an empty gap gives
    // none. A gap that is no multiple of 4 would make the last field reach into the next named
    // one.
    for (size_t at = from; at < to; at += 4) fields.push_back({at, 4, "host bytes", FieldKind::hostBytes});
}

// The named fields, in order of offset; every gap between them is host bytes, 4 at a time.
std::vector<Field> withHostBytes(const std::vector<Field>& named, size_t bytes) {
    std::vector<Field> f;
    size_t at = 0;
    for (const Field& field : named) {
        addHostBytes(f, at, field.offset);
        f.push_back(field);
        // The next gap is measured from here, which is why the list has to be sorted: a field out
        // of order would move `at` back, and bytes already listed would be listed again.
        at = field.offset + field.size;
    }
    // The tail behind the last named field, so that the list covers the block to its end.
    addHostBytes(f, at, bytes);
    return f;
}

// The index stays in front of the known names, so a word without one, such as "sizes[5]", can
// still be found in the record.
std::string sizesWordName(unsigned word) {
    std::string name = "sizes[" + std::to_string(word) + "]";
    switch (word) {
    case sizesWordOutputPortCount: return name + " outputPortCount";
    case sizesWordInputPortCount: return name + " inputPortCount";
    case sizesWordIndexArg: return name + " indexArg";
    case sizesWordSampleTimeCount: return name + " sampleTimeCount";
    case sizesWordRecordVersion: return name + " recordVersion";
    case sizesWordOptions: return name + " options";
    case sizesWordPortFlags: return name + " portFlags";
    default: return name;
    }
}

// The groups below are appended in the order they lie in the record, as `withHostBytes` needs. A
// new field has to go in at its offset's place, not at the end.
std::vector<Field> blockRecordFields() {
    using K = FieldKind;
    std::vector<Field> f = {{offsetof(BlockRecord, blockName), 4, "blockName", K::text},
                            {offsetof(BlockRecord, blockPath), 4, "blockPath", K::text},
                            {offsetof(BlockRecord, root), 4, "root", K::data},
                            {offsetof(BlockRecord, errorText), 4, "errorText", K::text}};
    for (unsigned word = 0; word < sizesWordCount; ++word) {
        // These four words print without a sign: with all bits set they read 4294967295, where a
        // signed word reads -1.
        const bool isUnsigned = word >= 15 && word <= 18;
        const bool isBits = word == sizesWordOptions || word == sizesWordPortFlags;
        f.push_back({offsetof(BlockRecord, sizes) + 4 * word, 4, sizesWordName(word),
                     isBits ? K::hexBits : isUnsigned ? K::unsignedWord : K::signedWord});
    }
    // These follow the sizes words and come before the method slots; their order here is that of
    // their offsets.
    const Field named[] = {{offsetof(BlockRecord, inputCountHook), 4, "inputCountHook", K::method},
                           {offsetof(BlockRecord, inputCountHookArg), 4, "inputCountHookArg", K::data},
                           {offsetof(BlockRecord, outputCountHook), 4, "outputCountHook", K::method},
                           {offsetof(BlockRecord, outputCountHookArg), 4, "outputCountHookArg", K::data},
                           {offsetof(BlockRecord, inputPorts), 4, "inputPorts", K::data},
                           {offsetof(BlockRecord, outputPorts), 4, "outputPorts", K::data},
                           {offsetof(BlockRecord, dialogParamCount), 4, "dialogParamCount", K::signedWord},
                           {offsetof(BlockRecord, dialogParams), 4, "dialogParams", K::data},
                           {offsetof(BlockRecord, portMethods), 4, "portMethods", K::data},
                           {offsetof(BlockRecord, modelInfo), 4, "modelInfo", K::data},
                           {offsetof(BlockRecord, sampleTimes), 4, "sampleTimes", K::data},
                           {offsetof(BlockRecord, offsetTimes), 4, "offsetTimes", K::data}};
    f.insert(f.end(), std::begin(named), std::end(named));
    // The method slots the record names; every other of the 24 slot positions is unnamed.
    struct NamedSlot {
        size_t offset;
        const char* name;
    };
    const NamedSlot slots[] = {
        {offsetof(BlockRecord, sizesMethod), "sizesMethod"},
        {offsetof(BlockRecord, inputWidthMethod), "inputWidthMethod"},
        {offsetof(BlockRecord, outputWidthMethod), "outputWidthMethod"},
        {offsetof(BlockRecord, inputDataTypeMethod), "inputDataTypeMethod"},
        {offsetof(BlockRecord, outputDataTypeMethod), "outputDataTypeMethod"},
        {offsetof(BlockRecord, sampleTimesMethod), "sampleTimesMethod"},
        {offsetof(BlockRecord, inputSampleTimeMethod), "inputSampleTimeMethod"},
        {offsetof(BlockRecord, outputSampleTimeMethod), "outputSampleTimeMethod"},
        {offsetof(BlockRecord, workWidthsMethod), "workWidthsMethod"},
        {offsetof(BlockRecord, checkParamsMethod), "checkParamsMethod"},
        {offsetof(BlockRecord, varHitMethod), "varHitMethod"},
        {offsetof(BlockRecord, outputsMethod), "outputsMethod"},
        {offsetof(BlockRecord, zeroCrossingsMethod), "zeroCrossingsMethod"},
        {offsetof(BlockRecord, terminateMethod), "terminateMethod"},
        {offsetof(BlockRecord, inputComplexMethod), "inputComplexMethod"},
        {offsetof(BlockRecord, outputComplexMethod), "outputComplexMethod"}};
    constexpr size_t firstSlot = offsetof(BlockRecord, sizesMethod), slotPositions = 24;
    // Walks all 96 bytes of slots, so an unnamed slot is listed as a method too and not as host
    // bytes. Its value then goes through the namer, which is how an edited one can read "unnamed
    // slot 0xa5a5a512 (host fill, edited)".
    for (size_t at = firstSlot; at < firstSlot + 4 * slotPositions; at += 4) {
        const char* name = "unnamed slot";
        for (const NamedSlot& slot : slots)
            if (slot.offset == at) name = slot.name;
        f.push_back({at, 4, name, K::method});
    }
    return withHostBytes(f, sizeof(BlockRecord));
}

std::vector<Field> modelInfoFields() {
    using K = FieldKind;
    return withHostBytes({{offsetof(ModelInfo, simMode), 4, "simMode", K::signedWord},
                          {offsetof(ModelInfo, dimsArg), 4, "dimsArg", K::data},
                          {offsetof(ModelInfo, methodArg), 4, "methodArg", K::signedWord},
                          {offsetof(ModelInfo, sampleTimeArg), 8, "sampleTimeArg", K::doubleValue},
                          {offsetof(ModelInfo, offsetTimeArg), 8, "offsetTimeArg", K::doubleValue}},
                         sizeof(ModelInfo));
}

std::vector<Field> portMethodTableFields() {
    using K = FieldKind;
    return withHostBytes({{offsetof(PortMethodTable, inputFrameDataMethod), 4, "inputFrameDataMethod", K::method},
                          {offsetof(PortMethodTable, defaultDimsMethod), 4, "defaultDimsMethod", K::method},
                          {offsetof(PortMethodTable, defaultDataTypesMethod), 4, "defaultDataTypesMethod", K::method},
                          {offsetof(PortMethodTable, defaultComplexMethod), 4, "defaultComplexMethod", K::method}},
                         sizeof(PortMethodTable));
}

// An element cut off by the block's end is left out: 20 bytes of doubles give [0] and [1], and the
// last 4 bytes are left to `fieldsOf`.
std::vector<Field> elementFields(size_t bytes, size_t each, FieldKind kind) {
    std::vector<Field> f;
    for (size_t at = 0; at + each <= bytes; at += each) f.push_back({at, each, "[" + std::to_string(at / each) + "]", kind});
    return f;
}

// Each field returned lies wholly within `bytes`, and the callers read memory on the strength of
// that. The three fixed lists are built once, at the first call, and copied, since what fits
// differs from block to block.
std::vector<Field> fieldsOf(Layout layout, size_t bytes) {
    static const std::vector<Field> record = blockRecordFields();
    static const std::vector<Field> info = modelInfoFields();
    static const std::vector<Field> table = portMethodTableFields();
    std::vector<Field> f;
    switch (layout) {
    case Layout::blockRecord: f = record; break;
    case Layout::modelInfo: f = info; break;
    case Layout::portMethodTable: f = table; break;
    case Layout::doubles: f = elementFields(bytes, 8, FieldKind::doubleValue); break;
    case Layout::words: f = elementFields(bytes, 4, FieldKind::data); break;
    }
    // A block shorter than its layout shows only the fields that fit; one longer, the rest as words.
    std::vector<Field> fitting;
    size_t end = 0;
    for (const Field& field : f) {
        // Passes over the field without moving `end`, so what is there of a cut field shows as
        // host bytes below.
        if (field.offset + field.size > bytes) continue;
        fitting.push_back(field);
        end = field.offset + field.size;
    }
    // Starts where the last fitting field ended. For 20 bytes of doubles that is 16, which gives
    // one word of host bytes; a remainder of one to three bytes appears in no field.
    for (size_t at = end; at + 4 <= bytes; at += 4) fitting.push_back({at, 4, "host bytes", FieldKind::hostBytes});
    return fitting;
}

uint32_t wordAt(const unsigned char* bytes) {
    uint32_t word;
    // Copied, not read through a cast pointer, so `bytes` need not be aligned for a word.
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The value in `bytes`, which the field at `from` in the host's memory holds or held (null:
// none of the host's words, or what a call wrote there).
std::string valueText(const Field& field, const unsigned char* bytes, AddressNamer& names, const void* from) {
    // Read for each kind, so a field must have at least four bytes; for a double this is just its
    // first half and is not used.
    const uint32_t word = wordAt(bytes);
    // The pointer is only handed to the namer as a value; nothing is read through it here.
    const void* pointer = reinterpret_cast<const void*>(static_cast<uintptr_t>(word));
    switch (field.kind) {
    case FieldKind::text: return names.name(pointer, PointerKind::text, from);
    case FieldKind::method: return names.name(pointer, PointerKind::method, from);
    case FieldKind::data: return names.name(pointer, PointerKind::data, from);
    case FieldKind::signedWord: return std::to_string(static_cast<int32_t>(word));
    case FieldKind::unsignedWord: return std::to_string(word);
    case FieldKind::hexBits:
    case FieldKind::hostBytes: return hexWord(word);
    case FieldKind::doubleValue: {
        double value;
        std::memcpy(&value, bytes, sizeof value);
        // Doubles are shown to the namer as well, because a double argument can carry an address
        // as its number.
        return names.numberOrAddress(value);
    }
    }
    return "?";
}

}  // namespace

// `after` has to be the host's memory itself, not a copy, because the namer looks words up by
// their address in it; `before` is the earlier content of the same block. Both must hold `bytes`
// bytes.
std::vector<FieldChange> fieldChanges(Layout layout, const unsigned char* before, const unsigned char* after,
                                      size_t bytes, AddressNamer& names) {
    std::vector<FieldChange> changes;
    // Most calls leave most memory as it was: no field of it to look at.
    if (std::memcmp(before, after, bytes) == 0) return changes;
    for (const Field& field : fieldsOf(layout, bytes)) {
        if (std::memcmp(before + field.offset, after + field.offset, field.size) == 0) continue;
        // What the field held may have been the case's number; what the call wrote is not.
        const unsigned char* at = after + field.offset;
        // The old value's bytes come from `before`, but its place is given as `at`, the address
        // the namer knows the word by.
        changes.push_back({field.offset, field.size, field.name, valueText(field, before + field.offset, names, at),
                           valueText(field, at, names, nullptr)});
        // Must follow the naming of the old value, which still needs the mark. A double gives up
        // two words, at 0 and 4. Fields the call left alone were skipped above and keep theirs.
        for (size_t word = 0; word < field.size; word += 4) names.forgetMadeWord(at + word);
    }
    return changes;
}

// Lists the fields that are not all zero bytes. The test is on bytes, not values, so a double of
// -0.0 is listed. `bytes` must be the host's memory itself, as its addresses are passed to the
// namer.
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
        // "host method " is 12 characters long. Only the start is compared, so whatever the namer
        // adds after the name is kept in the list. A method found in another's slot does not match
        // and is reported as a difference of its own.
        if (field.kind == FieldKind::method && value.compare(0, 12 + field.name.size(), "host method " + field.name) == 0) {
            filledSlots += " " + value.substr(12);
            continue;
        }
        // Host bytes share one name, so their offset is added, as in "host bytes +12".
        const std::string where = field.kind == FieldKind::hostBytes ? " +" + std::to_string(field.offset) : "";
        parts.push_back(prefix + field.name + where + " " + value);
    }
}

// Only texts the namer knows are read, and no number a case made; anything else is named, not followed.
bool holdsModuleName(const char* const& field, const AddressNamer& names) {
    // `field` is a reference so that `&field` is the word in the record, which the namer can look
    // up; the address of a copy would mean nothing to it. The order matters: `strcmp` runs only
    // once the first two tests have let the pointer through.
    return !names.isMadeWord(&field) && names.isReadableText(field) && std::strcmp(field, sfunctionName) == 0;
}

}  // namespace

// Builds what each block would hold in a fresh record, then lists the fields that differ. The
// record, its `ModelInfo` and its port methods are all read, so none of them may be null.
std::string describePreset(const standin::HostRecord& host, AddressNamer& names) {
    std::vector<std::string> parts;
    const BlockRecord& r = *host.record;

    // BlockRecord: the fill, but for the fields a fresh host record sets.
    std::vector<unsigned char> fresh(sizeof(BlockRecord), standin::hostFillByte);
    auto put = [&fresh](size_t offset, const void* value, size_t size) { std::memcpy(fresh.data() + offset, value, size); };
    const void* none = nullptr;
    // Copies the pointer's own four bytes: a fresh record's root points back at the record.
    put(offsetof(BlockRecord, root), &host.record, 4);
    put(offsetof(BlockRecord, errorText), &none, 4);
    std::memset(fresh.data() + offsetof(BlockRecord, sizes), 0, sizeof r.sizes);
    put(offsetof(BlockRecord, portMethods), &host.portMethods, 4);
    put(offsetof(BlockRecord, modelInfo), &host.modelInfo, 4);
    put(offsetof(BlockRecord, sampleTimes), &host.sampleTimes, 4);
    put(offsetof(BlockRecord, offsetTimes), &host.offsetTimes, 4);
    // The same slots that `blockRecordFields` names, and the two lists have to agree: a slot
    // missing here would be compared with the fill, and its null reported as a difference. Unnamed
    // slots keep the fill.
    for (size_t slot : {offsetof(BlockRecord, sizesMethod), offsetof(BlockRecord, inputWidthMethod),
                        offsetof(BlockRecord, outputWidthMethod), offsetof(BlockRecord, inputDataTypeMethod),
                        offsetof(BlockRecord, outputDataTypeMethod), offsetof(BlockRecord, sampleTimesMethod),
                        offsetof(BlockRecord, inputSampleTimeMethod), offsetof(BlockRecord, outputSampleTimeMethod),
                        offsetof(BlockRecord, workWidthsMethod), offsetof(BlockRecord, checkParamsMethod),
                        offsetof(BlockRecord, varHitMethod), offsetof(BlockRecord, outputsMethod),
                        offsetof(BlockRecord, zeroCrossingsMethod), offsetof(BlockRecord, terminateMethod),
                        offsetof(BlockRecord, inputComplexMethod), offsetof(BlockRecord, outputComplexMethod)}) {
        put(slot, &none, 4);
    }
    // The name fields are fresh when they hold the module's name, wherever the text lies.
    const auto* now = reinterpret_cast<const unsigned char*>(host.record);
    // Copying the present pointers makes both name fields compare equal in `addDifferences`, so
    // they are reported by the two tests below or not at all.
    put(offsetof(BlockRecord, blockName), now + offsetof(BlockRecord, blockName), 4);
    put(offsetof(BlockRecord, blockPath), now + offsetof(BlockRecord, blockPath), 4);
    if (!holdsModuleName(r.blockName, names)) parts.push_back("blockName " + names.name(r.blockName, PointerKind::text, &r.blockName));
    if (!holdsModuleName(r.blockPath, names)) parts.push_back("blockPath " + names.name(r.blockPath, PointerKind::text, &r.blockPath));
    std::string filledSlots;
    addDifferences("", Layout::blockRecord, now, fresh.data(), sizeof(BlockRecord), names, parts, filledSlots);

    std::vector<unsigned char> freshInfo(sizeof(ModelInfo), standin::hostFillByte);
    std::memset(freshInfo.data() + offsetof(ModelInfo, simMode), 0, 4);
    std::memset(freshInfo.data() + offsetof(ModelInfo, dimsArg), 0, 4);
    std::memset(freshInfo.data() + offsetof(ModelInfo, methodArg), 0, 4);
    // Sixteen bytes clear two doubles, `sampleTimeArg` and the `offsetTimeArg` that follows it.
    std::memset(freshInfo.data() + offsetof(ModelInfo, sampleTimeArg), 0, 16);
    addDifferences("ModelInfo.", Layout::modelInfo, reinterpret_cast<const unsigned char*>(host.modelInfo),
                   freshInfo.data(), sizeof(ModelInfo), names, parts, filledSlots);

    std::vector<unsigned char> freshTable(sizeof(PortMethodTable), standin::hostFillByte);
    std::memset(freshTable.data() + offsetof(PortMethodTable, inputFrameDataMethod), 0, 4);
    // Twelve bytes clear three slots, from `defaultDimsMethod` through `defaultComplexMethod`.
    std::memset(freshTable.data() + offsetof(PortMethodTable, defaultDimsMethod), 0, 12);
    // Goes on filling the same `filledSlots` as the record did, so port methods in their own slots
    // join that one list, without the "portMethods." prefix.
    addDifferences("portMethods.", Layout::portMethodTable, reinterpret_cast<const unsigned char*>(host.portMethods),
                   freshTable.data(), sizeof(PortMethodTable), names, parts, filledSlots);

    for (size_t e = 0; e < standin::sampleTimeElements; ++e) {
        // An element counts as untouched only while it equals the sentinel; a NaN written there
        // compares unequal and is listed.
        if (host.sampleTimes[e] != standin::sampleTimeSentinel) {
            parts.push_back("sampleTimes[" + std::to_string(e) + "] " + doubleText(host.sampleTimes[e]));
        }
        if (host.offsetTimes[e] != standin::sampleTimeSentinel) {
            parts.push_back("offsetTimes[" + std::to_string(e) + "] " + doubleText(host.offsetTimes[e]));
        }
    }
    // `filledSlots` starts with a space, so the text reads "host methods in outputsMethod
    // terminateMethod". It comes last, after the single differences.
    if (!filledSlots.empty()) parts.push_back("host methods in" + filledSlots);
    if (parts.empty()) return "fresh";
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace qvhost
