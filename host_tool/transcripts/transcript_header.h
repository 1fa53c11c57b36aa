// The first line of a transcript: how many cases it holds and which case set they are, so that
// compare matches case to case only between transcripts of one case set.
//   # qvhost transcript: 3456 cases, case set 0123456789abcdef; addresses are named, never printed
//   # qvhost transcript: 1000 cases, case set 0123456789abcdef (random:7:1000); addresses are named, never printed
// The fixed set goes by its fingerprint alone; every other set is named too, as it was given
// (a folder or file by its last name, the same on every platform). Transcripts of older qvhost
// builds name no case set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "session/file_kind.h"  // transcriptHeaderStart

namespace qvhost {

std::string transcriptHeaderLine(size_t cases, uint64_t caseSet, const std::string& setName = "");

struct TranscriptHeader {
    bool valid = false;       // the line has the form above, with or without a case set
    size_t cases = 0;
    std::string caseSet;      // 16 hex digits; empty when the line names none
    std::string setName;      // empty for the fixed set (and older transcripts)
};
TranscriptHeader parseTranscriptHeader(const std::string& line);

// FNV-1a, 64 bits: the case set's fingerprint, the same on every platform.
struct Fingerprint {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(const void* bytes, size_t size);
    void add(const std::string& text) { add(text.data(), text.size() + 1); }  // with its NUL, as a separator
};

}  // namespace qvhost
