#include "rendering/json_document.h"

#include <cmath>
#include <cstdint>

namespace qvhost {
namespace {

std::string dumped(const Json& value, int indent) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json jsonNumber(double value) {
    // Doubles hold every integer below 2^53 exactly; above it a value is shown as a double.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        return Json(static_cast<int64_t>(value));
    }
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json jsonStringOrNull(const char* text) { return text == nullptr ? Json(nullptr) : Json(text); }

std::string jsonText(const Json& value, int depth) {
    std::string text = dumped(value, 2);
    if (depth == 0) return text;
    // A string holds no line end of its own (it is escaped), so every one is the layout's.
    const std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t from = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
        out.append(text, from, end + 1 - from).append(indent);
    }
    return out.append(text, from, std::string::npos);
}

std::string jsonStringBody(const std::string& bytes) {
    const std::string quoted = dumped(Json(bytes), -1);
    return quoted.substr(1, quoted.size() - 2);
}

JsonDocument::JsonDocument(Sink sink, EndingSink ending, Json crashMembers)
    : sink_(sink), ending_(ending), crashMembers_(std::move(crashMembers)) {
    keepEnding();
}

void JsonDocument::keepEnding() {
    std::string before = inArray_ ? (anyElement_ ? "\n  ]" : "]") : "";
    before += anyMember_ ? ",\n" : "{\n";
    for (const auto& member : crashMembers_.items()) {
        before += "  " + dumped(Json(member.key()), -1) + ": " + jsonText(member.value(), 1) + ",\n";
    }
    before += "  " + dumped(Json("crash"), -1) + ": \"";
    ending_(before, "\"\n}\n");
}

void JsonDocument::key(const std::string& name) {
    sink_((anyMember_ ? ",\n  " : "{\n  ") + dumped(Json(name), -1) + ": ");
    anyMember_ = true;
}

void JsonDocument::add(const std::string& name, const Json& value) {
    const bool first = !anyMember_;
    key(name);
    sink_(jsonText(value, 1));
    if (first) keepEnding();
}

void JsonDocument::beginArray(const std::string& name) {
    key(name);
    sink_("[");
    inArray_ = true;
    anyElement_ = false;
    keepEnding();
}

void JsonDocument::push(const Json& element) {
    sink_((anyElement_ ? ",\n    " : "\n    ") + jsonText(element, 2));
    if (!anyElement_) {
        anyElement_ = true;
        keepEnding();
    }
}

void JsonDocument::endArray() {
    sink_(anyElement_ ? "\n  ]" : "]");
    inArray_ = false;
    keepEnding();
}

void JsonDocument::end() {
    sink_(anyMember_ ? "\n}\n" : "{}\n");
    ending_("", "");
}

}  // namespace qvhost
