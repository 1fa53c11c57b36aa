// The layouts of the records a transcript shows, field by field: what a host record held before
// a call (against a record fresh from the host), and which fields of any record changed in it.
#pragma once

#include <string>
#include <vector>

#include "transcript_names.h"

namespace qvhost {

enum class Layout { blockRecord, modelInfo, portMethodTable, doubles, words };

// "name +offset field: old -> new" for every field whose bytes differ.
void describeChanges(const std::string& name, Layout layout, const unsigned char* before,
                     const unsigned char* after, size_t bytes, AddressNamer& names, std::vector<std::string>& lines);

// "field value" for every field of a block the module made that is not zero.
void describeContents(Layout layout, const unsigned char* bytes, size_t size, AddressNamer& names,
                      std::vector<std::string>& parts);

// What a host record holds that a record fresh from the host would not: "fresh" when nothing.
std::string describePreset(const standin::HostRecord& host, AddressNamer& names);

}  // namespace qvhost
