// qvhost's JSON: strings valid UTF-8 from any bytes, and the layout it writes.
#include <gtest/gtest.h>

#include "json_text.h"

namespace qvhost {
namespace {

// `bytes` is a std::string rather than a pointer so that a case can hold a NUL:
// std::string("a\0b", 3) gives its length, where a bare literal would end at the NUL.
struct StringCase {
    const char* what;
    std::string bytes;
    const char* json;
};

TEST(JsonText, StringsAreValidUtf8WhateverTheBytes) {
    // A byte that cannot take its place in a well-formed sequence becomes one U+FFFD: after ed
    // only 80 to 9f may follow, so ed a0 80 gives three. A correct start that breaks off gives one
    // for the whole start, so e2 82 before x gives one and the x is kept. Some literals are split,
    // as in "a\x80" "b", because a hex escape would take the b as another digit.
    const StringCase cases[] = {
        {"plain text", "a/b.mexglx", R"("a/b.mexglx")"},
        {"quote, backslash, controls", "\"\\\n\x01\x7f", R"("\"\\\u000a\u0001)" "\x7f\""},
        {"well-formed two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a Latin-1 byte", "caf\xe9/x", R"("caf\ufffd/x")"},
        {"a lone continuation byte", "a\x80" "b", R"("a\ufffdb")"},
        {"overlong forms", "\xc0\xaf\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
        {"a surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"a sequence cut short, one U+FFFD for its start", "\xe2\x82" "x", R"("\ufffdx")"},
        {"a sequence cut by the end", "x\xf0\x9f\x98", R"("x\ufffd")"},
        {"a NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const StringCase& c : cases) EXPECT_EQ(jsonString(c.bytes), c.json) << c.what;
}

TEST(JsonText, NumbersWholeWithoutFractionAndNullWhenNotFinite) {
    EXPECT_EQ(jsonNumber(5200229), "5200229");
    EXPECT_EQ(jsonNumber(-1), "-1");
    EXPECT_EQ(jsonNumber(0.5), "0.5");
    // JSON has no spelling for infinity or NaN, so both must come out as null to keep the text
    // parseable.
    EXPECT_EQ(jsonNumber(1.0 / 0.0), "null");
    EXPECT_EQ(jsonNumber(0.0 / 0.0), "null");
}

TEST(JsonText, PlainArraysAndShortObjectsOnOneLineTheRestOneMemberALine) {
    Json out = Json::object();
    out.add("words", Json::array().push(Json::integer(0)).push(Json::integer(1)));
    out.add("steps", Json::array().push(Json::object().add("name", Json::string("mxGetM")).add("arguments",
                                                                                              Json::array())));
    out.add("none", Json::object());
    EXPECT_EQ(out.text(), "{\n"
                          "  \"words\": [0, 1],\n"
                          "  \"steps\": [\n"
                          "    {\"name\": \"mxGetM\", \"arguments\": []}\n"
                          "  ],\n"
                          "  \"none\": {}\n"
                          "}\n");
}

// Gathers what intoStreamed receives. It outlives each stream, so every round has to clear it
// first.
std::string streamed;
void intoStreamed(const std::string& text) { streamed += text; }

// A run's JSON is written step by step as the run goes; it must read as the whole would.
TEST(JsonText, AnObjectStreamedMemberByMemberIsTheObjectsText) {
    // Holds an array of objects, which the layout breaks over several lines, while smallStep fits
    // on one; together they check the indentation of both kinds inside a streamed array.
    const Json bigStep = Json::object()
                             .add("call", Json::string("method call"))
                             .add("hostCalls", Json::array().push(Json::object().add("name", Json::string("mxGetPr"))))
                             .add("writes", Json::array());
    const Json smallStep = Json::object().add("name", Json::string("mxGetM"));
    // No step checks the empty array and one step an array without separators. Three give big,
    // small, big, so a separator follows each kind.
    for (size_t steps : {0, 1, 3}) {
        Json whole = Json::object();
        whole.add("module", Json::string("a/b.mexglx")).add("words", Json::array().push(Json::integer(1)));
        Json list = Json::array();
        for (size_t i = 0; i < steps; ++i) list.push(i % 2 == 0 ? bigStep : smallStep);
        whole.add("steps", std::move(list)).add("result", Json::string("complete")).add("none", Json::object());

        streamed.clear();
        JsonObjectStream stream(intoStreamed);
        stream.add("module", Json::string("a/b.mexglx"));
        stream.add("words", Json::array().push(Json::integer(1)));
        stream.beginArray("steps");
        for (size_t i = 0; i < steps; ++i) stream.push(i % 2 == 0 ? bigStep : smallStep);
        stream.endArray();
        stream.add("result", Json::string("complete"));
        stream.add("none", Json::object());
        stream.end();
        // The comparison waits for end(), which completes the text.
        EXPECT_EQ(streamed, whole.text()) << steps << " steps";
    }
}

}  // namespace
}  // namespace qvhost
