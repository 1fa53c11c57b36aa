// qvhost's JSON: strings valid UTF-8 from any bytes, numbers, a document written as it is made,
// and the document a crash cuts short, which must still parse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rendering/json_document.h"

namespace qvhost {
namespace {

const std::string replacement = "\xef\xbf\xbd";  // U+FFFD

struct StringCase {
    const char* what;
    std::string bytes;
    std::string value;  // the string the JSON reads back as
};

TEST(JsonDocument, StringsAreValidUtf8WhateverTheBytes) {
    const std::string r = replacement;
    const StringCase cases[] = {
        {"plain text", "a/b.mexglx", "a/b.mexglx"},
        {"quote, backslash, controls", "\"\\\n\x01\x7f", "\"\\\n\x01\x7f"},
        {"well-formed two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a Latin-1 byte", "caf\xe9/x", "caf" + r + "/x"},
        {"a lone continuation byte", "a\x80" "b", "a" + r + "b"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", r + r + r + r + r},
        {"a surrogate", "\xed\xa0\x80", r + r + r},
        {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"a sequence cut short, one U+FFFD for its start", "\xe2\x82" "x", r + "x"},
        {"a sequence cut by the end", "x\xf0\x9f\x98", "x" + r},
        {"a NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const StringCase& c : cases) {
        // Parsing is strict: it throws on text that is not UTF-8.
        EXPECT_EQ(Json::parse(jsonText(Json(c.bytes))), c.value) << c.what;
        EXPECT_EQ(Json::parse("\"" + jsonStringBody(c.bytes) + "\""), c.value) << c.what;
    }
}

struct NumberCase {
    double value;
    const char* text;
};

TEST(JsonDocument, NumbersWholeAsIntegersAndNullWhenNotFinite) {
    const NumberCase cases[] = {
        {5200229, "5200229"},
        {-1, "-1"},
        {-0.0, "0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {4294967295.0, "4294967295"},
        {9007199254740992.0, "9.007199254740992e+15"},  // 2^53, as a double: beyond the integers it holds exactly
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(jsonText(jsonNumber(c.value)), c.text) << c.value;
}

std::string written;
void intoWritten(const std::string& text) { written += text; }
std::string endingBefore, endingAfter;
void intoEnding(const std::string& before, const std::string& after) {
    endingBefore = before;
    endingAfter = after;
}

const Json bigStep = {{"call", "method call"}, {"hostCalls", {{{"name", "mxGetPr"}, {"arguments", {"argument 4"}}}}}, {"writes", Json::array()}};
const Json smallStep = {{"name", "mxGetM"}};

// A run's JSON is written step by step as the run goes; it must read as the whole would.
TEST(JsonDocument, ADocumentWrittenMemberByMemberIsTheWholesText) {
    for (size_t steps : {0, 1, 3}) {
        Json whole = {{"module", "a/b.mexglx"}, {"words", {1, 2}}};
        Json list = Json::array();
        for (size_t i = 0; i < steps; ++i) list.push_back(i % 2 == 0 ? bigStep : smallStep);
        whole["steps"] = list;
        whole["result"] = "complete";
        whole["none"] = Json::object();

        written.clear();
        JsonDocument document(intoWritten, intoEnding);
        document.add("module", "a/b.mexglx");
        document.add("words", {1, 2});
        document.beginArray("steps");
        for (size_t i = 0; i < steps; ++i) document.push(i % 2 == 0 ? bigStep : smallStep);
        document.endArray();
        document.add("result", "complete");
        document.add("none", Json::object());
        document.end();
        EXPECT_EQ(written, jsonText(whole) + "\n") << steps << " steps";
        EXPECT_EQ(endingBefore, "") << "a closed document leaves no ending for a crash";
    }
}

// A document the module's crash cuts short, at each point a command may be at when it calls
// the module, ends as valid JSON: what was written, then the crash.
TEST(JsonDocument, ACrashEndsTheDocumentWhereverItIs) {
    using Step = void (*)(JsonDocument&);
    const struct {
        const char* where;
        Step upTo;
        Json before;  // what the document holds before the crash's members
    } cases[] = {
        {"before any member", [](JsonDocument&) {}, Json::object()},
        {"after a member", [](JsonDocument& d) { d.add("module", "a"); }, {{"module", "a"}}},
        {"in an empty array",
         [](JsonDocument& d) {
             d.add("module", "a");
             d.beginArray("steps");
         },
         {{"module", "a"}, {"steps", Json::array()}}},
        {"in an array after its elements",
         [](JsonDocument& d) {
             d.beginArray("steps");
             d.push(bigStep);
             d.push(smallStep);
         },
         {{"steps", {bigStep, smallStep}}}},
        {"after an array",
         [](JsonDocument& d) {
             d.beginArray("steps");
             d.push(smallStep);
             d.endArray();
         },
         {{"steps", {smallStep}}}},
    };
    // The crash's description as the handler has it: pieces escaped before the crash.
    const std::string crash = "the module crashed in " + jsonStringBody("case \"x\" caf\xe9") + ": SIGSEGV";
    for (const auto& c : cases) {
        written.clear();
        JsonDocument document(intoWritten, intoEnding, {{"result", "crashed"}});
        c.upTo(document);
        const std::string text = written + endingBefore + crash + endingAfter;
        Json expected = c.before;
        expected["result"] = "crashed";
        expected["crash"] = "the module crashed in case \"x\" caf" + replacement + ": SIGSEGV";
        Json parsed;
        ASSERT_NO_THROW(parsed = Json::parse(text)) << c.where << ":\n" << text;
        EXPECT_EQ(parsed, expected) << c.where;
        EXPECT_EQ(text, jsonText(expected) + "\n") << c.where << ": laid out as the whole";
    }
}

}  // namespace
}  // namespace qvhost
