// The layouts of the records a transcript shows, field by field: what a host record held before
// a call (against a record fresh from the host), and which fields of any record changed in it.
#pragma once

#include <string>
#include <vector>

#include "naming/transcript_names.h"

namespace qvhost {

enum class Layout { blockRecord, modelInfo, portMethodTable, doubles, words };

// A field of a record, at its byte offset, with its value or its old and new value as text.
struct FieldValue {
    size_t offset;
    size_t size;
    std::string field;
    std::string value;
};
struct FieldChange {
    size_t offset;
    size_t size;
    std::string field;
    std::string before;
    std::string after;
};

// Every field whose bytes differ.
std::vector<FieldChange> fieldChanges(Layout layout, const unsigned char* before, const unsigned char* after,
                                      size_t bytes, AddressNamer& names);
// Every field of a block that is not zero.
std::vector<FieldValue> fieldValues(Layout layout, const unsigned char* bytes, size_t size, AddressNamer& names);

// What a host record holds that a record fresh from the host would not: "fresh" when nothing.
std::string describePreset(const standin::HostRecord& host, AddressNamer& names);

}  // namespace qvhost
