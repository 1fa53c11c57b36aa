// Canonical text for a transcript: numbers printed the same by every compiler and C library,
// and addresses written as what they are (a host record, an argument, a block from mxCalloc, a
// method of the host or of the module) instead of as numbers, so that one module gives the same
// transcript run after run, natively and under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_standin/standin.h"

namespace qvhost {

// Shortest text that reads back as the same double; NaNs with their bits.
std::string doubleText(double value);
std::string floatText(float value);
std::string hexWord(uint32_t value);        // 0x0000ABCD
std::string quotedText(const char* text);   // "..." with \" \\ and \xNN for other bytes, bounded

// The kind of a pointer-sized field, which decides how its value is named.
enum class PointerKind { text, method, data };

// Knows every address a case can meet. Host regions are registered per case. Methods of the
// module are numbered in order of first appearance over the whole transcript, so one number is
// one method throughout; data of the module and addresses nobody knows, within their case.
class AddressNamer {
public:
    // `moduleProbe` is any address inside the loaded module file (its entry point).
    explicit AddressNamer(const void* moduleProbe);

    void clearRegions();  // at the start of each case
    void addRegion(const void* start, size_t bytes, const std::string& name, bool isText = false);
    void addMethod(const void* method, const std::string& name);
    // A word of the host's memory that holds a number the case made from arbitrary bytes: what
    // it holds is said as the number it is, even where that happens to be a real address. Told
    // by where the word lies, never by its value, which a real address elsewhere may share.
    void addMadeWord(const void* word);
    bool isMadeWord(const void* word) const;
    // The word holds what a call wrote there from then on.
    void forgetMadeWord(const void* word);

    // A pointer of the given kind, read from the word at `from` (null: from no word of the
    // host's). Null is "null", the host fill pattern is said as such.
    std::string name(const void* address, PointerKind kind, const void* from = nullptr);
    // A double that may carry an address (as the host sends one): "addr(record 0)", with the
    // distance to it when it is not exact; otherwise the number.
    std::string numberOrAddress(double value) const;
    // An integer element that may hold an address's 32 bits.
    std::string integerOrAddress(int64_t value) const;
    bool inModule(const void* address) const;
    // A text the host registered or one inside the module, which may be read.
    bool isReadableText(const void* address) const;

private:
    struct Region {
        uintptr_t start;
        size_t bytes;
        std::string name;
        bool isText;
    };
    const Region* regionOf(uintptr_t address) const;

    std::vector<Region> regions_;
    std::map<uintptr_t, std::string> methods_;
    std::set<const void*> madeWords_;
    std::map<uintptr_t, int> moduleMethods_, moduleData_, unknown_;
    const void* moduleBase_ = nullptr;
};

}  // namespace qvhost
