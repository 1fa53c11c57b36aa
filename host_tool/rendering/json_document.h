// JSON as qvhost writes it, through nlohmann/json: members in the order they were added, two-space
// indents, and strings that are valid UTF-8 whatever bytes they were made from (an ill-formed
// sequence, a Latin-1 byte in a path say, becomes U+FFFD).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "rendering/json_string.h"

namespace qvhost {

using Json = nlohmann::ordered_json;

// A number: a whole one as an integer, null when it is not finite.
Json jsonNumber(double value);
// A string, or null when there is none.
Json jsonStringOrNull(const char* text);

// The text of `value` as it stands `depth` levels deep in a document.
std::string jsonText(const Json& value, int depth = 0);

// A top-level object written out as it is made, for output too long to hold at once: member by
// member, an array member's elements one at a time. The whole reads as jsonText of the object
// made at once, and a newline. While it is open, the text that would end it is kept up to date
// in `ending`: should the module crash, the crash handler writes `before`, the crash as the
// contents of a JSON string, and `after`, which closes what is open and adds `crashMembers` and
// "crash". Closed, the document gives `ending` two empty texts.
class JsonDocument {
public:
    using Sink = void (*)(const std::string& text);
    using EndingSink = void (*)(const std::string& before, const std::string& after);
    JsonDocument(Sink sink, EndingSink ending, Json crashMembers = Json::object());

    void add(const std::string& key, const Json& value);
    void beginArray(const std::string& key);
    void push(const Json& element);
    void endArray();
    void end();

private:
    void key(const std::string& name);
    void keepEnding();

    Sink sink_;
    EndingSink ending_;
    Json crashMembers_;
    bool anyMember_ = false;
    bool inArray_ = false;
    bool anyElement_ = false;
};

}  // namespace qvhost
