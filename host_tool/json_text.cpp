/*
 * Turns values into JSON text, either from a Json tree built in memory or piece by piece through
 * JsonObjectStream. The leaf factories format their text at once, so a plain Json holds finished
 * JSON and the layout code only joins strings. Json::text walks the tree and picks one line or
 * several for each value; JsonObjectStream calls it with fixed indents and adds the separators
 * itself. A stream expects beginArray, then the pushes, then endArray, and end last of all.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace qvhost {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at `at` (0 when ill-formed), and in `valid` how many
// of its bytes are a proper start of one: the part one U+FFFD replaces.
size_t sequenceLength(const std::string& s, size_t at, size_t& valid) {
    const auto lead = static_cast<unsigned char>(s[at]);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads 0xC0 and 0xC1 could only start overlong forms, so they stay at length 0, as do stray
    // continuation bytes and everything from 0xF5 up.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form of a code point that fits
        // in two bytes.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    valid = 1;
    if (length == 0) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= s.size()) return 0;
        const auto c = static_cast<unsigned char>(s[at + i]);
        if (i == 1 ? (c < low || c > high) : !isContinuation(c)) return 0;
        // For E2 82 41 this reaches 2 before 41 fails the test, so the caller replaces two bytes
        // with one U+FFFD and reads 41 again as the letter A.
        valid = i + 1;
    }
    return length;
}

}  // namespace

std::string jsonString(const std::string& bytes) {
    std::string out = "\"";
    size_t at = 0;
    while (at < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
            ++at;
            continue;
        }
        size_t valid = 1;
        const size_t length = sequenceLength(bytes, at, valid);
        if (length != 0) {
            out.append(bytes, at, length);
            at += length;
        } else {
            out += "\\ufffd";
            at += valid;
        }
    }
    return out + "\"";
}

std::string numberText(double value) {
    char text[64];
    // Below 2^53 whole doubles print exactly: 3.0 gives 3, while 0.1 gives 0.10000000000000001.
    // Infinities and NaN fall to the other branch, which is why jsonNumber tests for them first.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.17g", value);
    }
    return text;
}

std::string jsonNumber(double value) { return std::isfinite(value) ? numberText(value) : "null"; }

Json Json::object() { return Json(Kind::object); }
Json Json::array() { return Json(Kind::array); }
Json Json::string(const std::string& bytes) { return Json(Kind::plain, jsonString(bytes)); }
Json Json::number(double value) { return Json(Kind::plain, jsonNumber(value)); }
Json Json::integer(int64_t value) { return Json(Kind::plain, std::to_string(value)); }
Json Json::boolean(bool value) { return Json(Kind::plain, value ? "true" : "false"); }
Json Json::null() { return Json(Kind::plain, "null"); }
Json Json::stringOrNull(const char* text) { return text == nullptr ? null() : string(text); }

// Keys are not compared: adding one twice writes it twice.
Json& Json::add(const std::string& key, Json value) {
    members_.emplace_back(key, std::move(value));
    return *this;
}

Json& Json::push(Json value) {
    elements_.push_back(std::move(value));
    return *this;
}

// An empty array is flat; an object is not, even an empty one.
bool Json::isFlat() const {
    if (kind_ == Kind::object) return false;
    for (const Json& element : elements_) {
        if (element.kind_ != Kind::plain) return false;
    }
    return true;
}

std::string Json::oneLine() const {
    if (kind_ == Kind::plain) return plain_;
    std::string out = kind_ == Kind::object ? "{" : "[";
    if (kind_ == Kind::object) {
        for (size_t i = 0; i < members_.size(); ++i) {
            out += (i == 0 ? "" : ", ") + jsonString(members_[i].first) + ": " + members_[i].second.oneLine();
        }
    } else {
        for (size_t i = 0; i < elements_.size(); ++i) out += (i == 0 ? "" : ", ") + elements_[i].oneLine();
    }
    return out + (kind_ == Kind::object ? "}" : "]");
}

std::string Json::text(int indent) const {
    const std::string inner(static_cast<size_t>(2 * (indent + 1)), ' ');
    const std::string outer(static_cast<size_t>(2 * indent), ' ');
    std::string out;
    bool smallObject = kind_ == Kind::object;
    for (const auto& member : members_) smallObject = smallObject && member.second.isFlat();
    if (isFlat()) {
        out = oneLine();
    } else if (smallObject && indent > 0 && oneLine().size() + inner.size() <= shortLine) {
        out = oneLine();
    } else if (kind_ == Kind::object) {
        out = "{";
        for (size_t i = 0; i < members_.size(); ++i) {
            out += (i == 0 ? "\n" : ",\n") + inner + jsonString(members_[i].first) + ": " +
                   members_[i].second.text(indent + 1);
        }
        out += members_.empty() ? "}" : "\n" + outer + "}";
    } else {
        // An array that is not flat has at least one element, so no empty case arises here.
        out = "[";
        for (size_t i = 0; i < elements_.size(); ++i) out += (i == 0 ? "\n" : ",\n") + inner + elements_[i].text(indent + 1);
        out += "\n" + outer + "]";
    }
    return indent == 0 ? out + "\n" : out;
}

// The separator goes before a member, since the stream cannot know whether another will follow.
void JsonObjectStream::key(const std::string& name) {
    sink_(std::string(anyMember_ ? ",\n" : "{\n") + "  " + jsonString(name) + ": ");
    anyMember_ = true;
}

void JsonObjectStream::add(const std::string& name, const Json& value) {
    key(name);
    sink_(value.text(1));
}

void JsonObjectStream::beginArray(const std::string& name) {
    key(name);
    sink_("[");
    // Reset for each array, so that its first push writes no comma.
    anyElement_ = false;
}

void JsonObjectStream::push(const Json& element) {
    sink_((anyElement_ ? ",\n    " : "\n    ") + element.text(2));
    anyElement_ = true;
}

void JsonObjectStream::endArray() { sink_(anyElement_ ? "\n  ]" : "]"); }

void JsonObjectStream::end() { sink_(anyMember_ ? "\n}\n" : "{}\n"); }

}  // namespace qvhost
