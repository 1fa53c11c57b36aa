#include "transcripts/transcript_header.h"

#include <cstdio>

namespace qvhost {
namespace {

const char casesWord[] = " cases";
const char caseSetWord[] = ", case set ";
const char headerEnd[] = "; addresses are named, never printed";

bool startsWith(const std::string& text, size_t at, const char* start) {
    return text.compare(at, std::char_traits<char>::length(start), start) == 0;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string transcriptHeaderLine(size_t cases, uint64_t caseSet, const std::string& setName) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%08lx%08lx", static_cast<unsigned long>(caseSet >> 32),
                  static_cast<unsigned long>(caseSet & 0xffffffffu));
    const std::string named = setName.empty() ? "" : " (" + setName + ")";
    return std::string(transcriptHeaderStart) + ": " + std::to_string(cases) + casesWord + caseSetWord + digits + named + headerEnd;
}

TranscriptHeader parseTranscriptHeader(const std::string& line) {
    TranscriptHeader header;
    const std::string start = std::string(transcriptHeaderStart) + ": ";
    if (!startsWith(line, 0, start.c_str())) return header;
    size_t at = start.size();
    const size_t digitsStart = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == digitsStart || at - digitsStart > 9 || !startsWith(line, at, casesWord)) return header;
    header.cases = std::stoul(line.substr(digitsStart, at - digitsStart));
    at += sizeof casesWord - 1;
    if (startsWith(line, at, caseSetWord)) {
        at += sizeof caseSetWord - 1;
        const std::string digits = line.substr(at, 16);
        if (digits.size() != 16) return header;
        for (char c : digits) {
            if (!isHexDigit(c)) return header;
        }
        header.caseSet = digits;
        at += 16;
        // The name ends at the ")" just before the line's end: a folder's name may hold parentheses.
        const size_t end = line.size() >= sizeof headerEnd - 1 ? line.size() - (sizeof headerEnd - 1) : 0;
        if (startsWith(line, at, " (") && end > at + 3 && line[end - 1] == ')') {
            header.setName = line.substr(at + 2, end - 1 - (at + 2));
            at = end;
        }
    }
    header.valid = line.compare(at, std::string::npos, headerEnd) == 0;
    if (!header.valid) {
        header.caseSet.clear();
        header.setName.clear();
    }
    return header;
}

void Fingerprint::add(const void* bytes, size_t size) {
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        value ^= byte[i];
        value *= 0x100000001b3ull;
    }
}

}  // namespace qvhost
