// JSON as qvhost writes it: objects one member a line with two-space indents, arrays of plain
// values on one line, and so a nested object whose members are such values when it fits in a
// short line; strings that are valid UTF-8 whatever bytes they were made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvhost {

// A JSON string literal of `bytes`. Well-formed UTF-8 passes through; each ill-formed sequence
// (a Latin-1 byte in a path, say) becomes U+FFFD, so the text always parses.
std::string jsonString(const std::string& bytes);

// A number as text: whole numbers without a fraction, others to 17 digits.
std::string numberText(double value);
// The same as JSON has it: null when the value is not finite.
std::string jsonNumber(double value);

// A JSON value built in memory, then written out.
class Json {
public:
    static Json object();
    static Json array();
    static Json string(const std::string& bytes);
    static Json number(double value);
    static Json integer(int64_t value);
    static Json boolean(bool value);
    static Json null();
    // Null when `text` is null, the string otherwise.
    static Json stringOrNull(const char* text);

    Json& add(const std::string& key, Json value);  // a member of an object, in order
    Json& push(Json value);                         // an element of an array

    // The text, as it stands at `indent` levels; a top-level value ends with a newline.
    std::string text(int indent = 0) const;

private:
    enum class Kind { object, array, plain };
    explicit Json(Kind kind, std::string plain = {}) : kind_(kind), plain_(std::move(plain)) {}
    bool isFlat() const;  // a plain value, or an array of them
    std::string oneLine() const;
    static constexpr size_t shortLine = 160;

    Kind kind_;
    std::string plain_;                                     // a string, number, true, false or null
    std::vector<std::pair<std::string, Json>> members_;     // an object's
    std::vector<Json> elements_;                            // an array's
};

// A top-level object written out member by member as it is made, for output too long to hold
// at once: the same text as Json::text gives for the whole, an array member's elements one at a
// time.
class JsonObjectStream {
public:
    using Sink = void (*)(const std::string& text);
    explicit JsonObjectStream(Sink sink) : sink_(sink) {}

    void add(const std::string& key, const Json& value);
    void beginArray(const std::string& key);
    void push(const Json& element);
    void endArray();
    void end();

private:
    void key(const std::string& name);
    Sink sink_;
    bool anyMember_ = false;
    bool anyElement_ = false;
};

}  // namespace qvhost
