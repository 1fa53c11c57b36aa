#include "naming/transcript_names.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "naming/image_base.h"

namespace qvhost {
namespace {

constexpr uint32_t hostFillWord = 0xA5A5A5A5u;
constexpr size_t longestShownText = 400;

std::string hexOf(uint64_t bits, int digits) {
    static const char hex[] = "0123456789abcdef";
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, bits >>= 4) out[static_cast<size_t>(i)] = hex[bits & 0xF];
    return out;
}

// Shortest round-trip text of a float or double, NaNs with their bits.
template <typename Floating, typename Bits>
std::string floatingText(Floating value) {
    static_assert(sizeof(Floating) == sizeof(Bits));
    if (std::isnan(value)) {
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        return "nan(0x" + hexOf(bits, static_cast<int>(2 * sizeof bits)) + ")";
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

std::string doubleText(double value) { return floatingText<double, uint64_t>(value); }
std::string floatText(float value) { return floatingText<float, uint32_t>(value); }

std::string hexWord(uint32_t value) { return "0x" + hexOf(value, 8); }

std::string quotedText(const char* text) {
    std::string out = "\"";
    size_t n = 0;
    for (; text[n] != '\0' && n < longestShownText; ++n) {
        const auto c = static_cast<unsigned char>(text[n]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x" + hexOf(c, 2);
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    if (text[n] != '\0') out += " (cut at " + std::to_string(longestShownText) + " bytes)";
    return out;
}

AddressNamer::AddressNamer(const void* moduleProbe) : moduleBase_(imageBaseOf(moduleProbe)) {}

void AddressNamer::clearRegions() {
    regions_.clear();
    methods_.clear();
    madeWords_.clear();
    moduleData_.clear();
    unknown_.clear();
}

void AddressNamer::addRegion(const void* start, size_t bytes, const std::string& name, bool isText) {
    if (start == nullptr) return;
    regions_.push_back({reinterpret_cast<uintptr_t>(start), bytes == 0 ? 1 : bytes, name, isText});
}

void AddressNamer::addMethod(const void* method, const std::string& name) {
    methods_[reinterpret_cast<uintptr_t>(method)] = name;
}

void AddressNamer::addMadeWord(const void* word) { madeWords_.insert(word); }
bool AddressNamer::isMadeWord(const void* word) const { return word != nullptr && madeWords_.count(word) != 0; }
void AddressNamer::forgetMadeWord(const void* word) { madeWords_.erase(word); }

const AddressNamer::Region* AddressNamer::regionOf(uintptr_t address) const {
    // The latest region first: a case registers what it adds last.
    for (auto region = regions_.rbegin(); region != regions_.rend(); ++region) {
        if (address >= region->start && address - region->start < region->bytes) return &*region;
    }
    return nullptr;
}

bool AddressNamer::inModule(const void* address) const {
    return moduleBase_ != nullptr && imageBaseOf(address) == moduleBase_;
}

bool AddressNamer::isReadableText(const void* address) const {
    if (address == nullptr) return false;
    const Region* region = regionOf(reinterpret_cast<uintptr_t>(address));
    if (region != nullptr) return region->isText;
    return methods_.count(reinterpret_cast<uintptr_t>(address)) == 0 && inModule(address);
}

std::string AddressNamer::name(const void* address, PointerKind kind, const void* from) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    if (value == 0) return "null";
    if (value == hostFillWord) return "fill " + hexWord(hostFillWord);
    // Nothing is mapped in the lowest 64 KiB of either platform's process: a plain number.
    if (value < 0x10000) return hexWord(static_cast<uint32_t>(value));
    // Arbitrary bytes over the host's fill: a number, even where it happens to hit a region or
    // the module, which lie elsewhere in another process.
    if (isMadeWord(from)) return hexWord(static_cast<uint32_t>(value)) + " (host fill, edited)";
    if (auto method = methods_.find(value); method != methods_.end()) return "host method " + method->second;
    if (const Region* region = regionOf(value)) {
        const size_t offset = value - region->start;
        if (region->isText && kind == PointerKind::text) {
            return region->name + (offset != 0 ? "+" + std::to_string(offset) : "") + " " +
                   quotedText(static_cast<const char*>(address));
        }
        return offset == 0 ? region->name : region->name + "+" + std::to_string(offset);
    }
    if (inModule(address)) {
        if (kind == PointerKind::text) return "module text " + quotedText(static_cast<const char*>(address));
        auto& numbers = kind == PointerKind::method ? moduleMethods_ : moduleData_;
        auto [entry, fresh] = numbers.try_emplace(value, static_cast<int>(numbers.size()) + 1);
        (void)fresh;
        return std::string(kind == PointerKind::method ? "module method #" : "module data #") +
               std::to_string(entry->second);
    }
    // The host's fill with some bytes changed is a number the case made, not an address.
    int fillBytes = 0;
    for (int shift = 0; shift < 32; shift += 8) fillBytes += ((value >> shift) & 0xFF) == 0xA5 ? 1 : 0;
    if (fillBytes >= 2) return hexWord(static_cast<uint32_t>(value)) + " (host fill, edited)";
    auto [entry, fresh] = unknown_.try_emplace(value, static_cast<int>(unknown_.size()) + 1);
    (void)fresh;
    return "unknown address #" + std::to_string(entry->second);
}

std::string AddressNamer::numberOrAddress(double value) const {
    // The module takes the 32 bits of the value truncated toward zero (a negative value is an
    // address with its top bit set). The address is named by region and byte offset; a
    // fraction the truncation drops is told apart, so that the text does not depend on where
    // records happen to lie.
    if (std::isfinite(value) && value > -2147483649.0 && value < 4294967296.0) {
        const double whole = std::trunc(value);
        const auto bits = static_cast<uint32_t>(whole < 0 ? static_cast<uint32_t>(static_cast<int32_t>(whole))
                                                          : static_cast<uint32_t>(whole));
        if (bits >= 0x10000) {
            if (const Region* region = regionOf(bits)) {
                const uint32_t offset = bits - static_cast<uint32_t>(region->start);
                std::string text = "addr(" + region->name + (offset != 0 ? "+" + std::to_string(offset) : "") + ")";
                if (value != whole) text += " and fraction " + doubleText(std::fabs(value - whole));
                return text;
            }
        }
    }
    return doubleText(value);
}

std::string AddressNamer::integerOrAddress(int64_t value) const {
    const auto bits = static_cast<uintptr_t>(static_cast<uint32_t>(value));
    const bool fits = value >= INT32_MIN && value <= static_cast<int64_t>(UINT32_MAX);
    if (fits && bits >= 0x10000) {
        if (const Region* region = regionOf(bits); region != nullptr && region->start == bits) {
            return "addr(" + region->name + ")";
        }
    }
    return std::to_string(value);
}

}  // namespace qvhost
