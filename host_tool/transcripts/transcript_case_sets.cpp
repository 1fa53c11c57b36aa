// Which case set --cases names: the fixed one, a random one made from a seed, or the byte strings
// of a folder or of one file (the fuzzer's corpus, a case kept from a differential run), each
// string decoded into a call as the fuzzer decodes it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "transcripts/transcript_case.h"

namespace qvhost {

const char caseSetGrammar[] =
    "fixed, random:SEED:N (SEED from 0 to 18446744073709551615, N from 1 to 10000000), or a folder or file of byte strings";

namespace {

namespace fs = std::filesystem;

constexpr uint64_t mostRandomCases = 10000000;
const char randomStart[] = "random:";

// Decimal digits only, up to `largest`.
bool readDecimal(const std::string& text, uint64_t largest, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (v > (largest - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

bool isRandomSet(const std::string& set) { return set.compare(0, sizeof randomStart - 1, randomStart) == 0; }

bool readRandomSet(const std::string& set, uint64_t& seed, uint64_t& count) {
    const std::string rest = set.substr(sizeof randomStart - 1);
    const size_t colon = rest.find(':');
    return colon != std::string::npos && readDecimal(rest.substr(0, colon), UINT64_MAX, seed) &&
           readDecimal(rest.substr(colon + 1), mostRandomCases, count) && count >= 1;
}

std::string bytesOf(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// A folder's or file's last name, as every platform spells it (a control character as "?", so
// that it keeps to the header's line): the header names the set by it, never by its path.
std::string lastName(const fs::path& path) {
    std::error_code error;
    fs::path whole = fs::absolute(path, error).lexically_normal();
    if (!whole.has_filename()) whole = whole.parent_path();
    std::string name = bytesOf(whole.filename().u8string());
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return name.empty() ? bytesOf(whole.u8string()) : name;
}

struct ByteString {
    std::string name;
    std::vector<uint8_t> bytes;
};

bool readBytes(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string shown(const fs::path& path) { return bytesOf(path.u8string()); }

// The regular files of a folder (folders within it aside), in the order of their names' bytes,
// which is the same wherever the folder is read.
bool readFolder(const fs::path& folder, std::vector<ByteString>& strings, std::string& whyNot) {
    std::error_code error;
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->is_regular_file(kindError)) files.emplace_back(bytesOf(it->path().filename().u8string()), it->path());
    }
    if (error) {
        whyNot = "cannot read the folder " + shown(folder) + ": " + error.message();
        return false;
    }
    if (files.empty()) {
        whyNot = "the folder " + shown(folder) + " holds no files of byte strings";
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& [name, path] : files) {
        strings.push_back({name, {}});
        if (!readBytes(path, strings.back().bytes)) {
            whyNot = "cannot read " + shown(path);
            return false;
        }
    }
    return true;
}

}  // namespace

bool isCaseSetText(const std::string& set) {
    uint64_t seed = 0, count = 0;
    if (isRandomSet(set)) return readRandomSet(set, seed, count);
    return !set.empty();
}

bool readCaseSet(const std::string& set, CaseSet& cases, std::string& whyNot) {
    if (set == "fixed") {
        auto fixed = std::make_shared<const std::vector<Case>>(transcriptCaseSet());
        cases = {"", fixed->size(), [fixed](size_t index) { return (*fixed)[index]; }, false};
        return true;
    }
    uint64_t seed = 0, count = 0;
    if (isRandomSet(set)) {
        if (!readRandomSet(set, seed, count)) {
            whyNot = "--cases takes " + std::string(caseSetGrammar) + ", not \"" + set + "\"";
            return false;
        }
        cases = {std::string(randomStart) + std::to_string(seed) + ":" + std::to_string(count), static_cast<size_t>(count),
                 [seed](size_t index) { return randomCase(seed, index); }, true};
        return true;
    }
    const fs::path path(set);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    auto strings = std::make_shared<std::vector<ByteString>>();
    std::string kind;
    if (fs::is_directory(status)) {
        if (!readFolder(path, *strings, whyNot)) return false;
        kind = "folder ";
    } else if (fs::is_regular_file(status)) {
        strings->push_back({lastName(path), {}});
        if (!readBytes(path, strings->back().bytes)) {
            whyNot = "cannot read " + set;
            return false;
        }
        kind = "file ";
    } else if (!fs::exists(status)) {
        whyNot = "no such case set: " + set + " (--cases takes " + caseSetGrammar + ")";
        return false;
    } else {
        whyNot = set + " is neither a folder nor a file of byte strings";
        return false;
    }
    cases = {kind + lastName(path), strings->size(),
             [strings](size_t index) {
                 const ByteString& string = (*strings)[index];
                 return decodedCase("input " + string.name, string.bytes);
             },
             true};
    return true;
}

}  // namespace qvhost
