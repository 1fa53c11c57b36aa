// The case sets --cases names, as read and built before any module runs: what text names one,
// that a random case comes from its seed and index alone, that a folder's files come in the
// order of their names' bytes (never the order the file system lists them in), and how a
// transcript's header names its set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "transcripts/transcript_case.h"
#include "transcripts/transcript_header.h"

namespace qvhost {
namespace {

namespace fs = std::filesystem;

TEST(CaseSetText, TheGrammarOfCases) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"fixed", true},
        {"random:0:1", true},
        {"random:18446744073709551615:10000000", true},
        {"random:007:5", true},
        {"random:18446744073709551616:1", false},  // the seed one past 64 bits
        {"random:99999999999999999999999:1", false},
        {"random:1:0", false},
        {"random:1:10000001", false},
        {"random:1", false},
        {"random::1", false},
        {"random:1:", false},
        {"random:-1:5", false},
        {"random:+1:5", false},
        {"random:1:5:6", false},
        {"random:0x10:5", false},
        {"random: 1:5", false},
        {"random:1:5 ", false},
        {"random:1e3:5", false},
        {"", false},
        {"call_inputs/corpus", true},  // a folder or a file, read when the command runs
        {"Random:1:5", true},         // not the random set: a path
    };
    for (const auto& c : cases) EXPECT_EQ(isCaseSetText(c.text), c.valid) << '"' << c.text << '"';
}

std::vector<uint8_t> inputOf(const Case& c) {
    standin::reset();
    Scene scene;
    c.build(scene);
    std::vector<uint8_t> bytes = scene.input ? *scene.input : std::vector<uint8_t>{};
    standin::reset();
    return bytes;
}

CaseSet setOf(const std::string& text) {
    CaseSet set;
    std::string whyNot;
    EXPECT_TRUE(readCaseSet(text, set, whyNot)) << text << ": " << whyNot;
    return set;
}

TEST(RandomSet, EachCaseComesFromItsSeedAndIndexAlone) {
    const CaseSet small = setOf("random:7:5"), large = setOf("random:7:50"), again = setOf("random:07:5"),
                  other = setOf("random:8:5");
    EXPECT_EQ(small.name, "random:7:5");
    EXPECT_EQ(again.name, "random:7:5");
    ASSERT_EQ(small.size, 5u);
    ASSERT_EQ(large.size, 50u);
    EXPECT_TRUE(small.showsInputs);
    size_t sameAsOtherSeed = 0;
    std::vector<std::vector<uint8_t>> seen;
    for (size_t i = 0; i < small.size; ++i) {
        const std::vector<uint8_t> bytes = inputOf(small.at(i));
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes, inputOf(large.at(i))) << "case " << i << ": a set is the start of a larger one";
        EXPECT_EQ(bytes, inputOf(again.at(i))) << "case " << i;
        EXPECT_EQ(small.at(i).name, large.at(i).name);
        sameAsOtherSeed += bytes == inputOf(other.at(i));
        for (const auto& earlier : seen) EXPECT_NE(bytes, earlier) << "case " << i << " repeats an earlier one";
        seen.push_back(bytes);
    }
    EXPECT_EQ(sameAsOtherSeed, 0u) << "another seed makes other cases";
}

// The generator is our own and reads the same on every platform: the first case of seed 1 is
// random bytes (whatever the seed corpus holds), these.
TEST(RandomSet, TheFirstCaseOfSeedOne) {
    const CaseSet set = setOf("random:1:1");
    EXPECT_EQ(set.at(0).name, "random input");
    const std::vector<uint8_t> bytes = inputOf(set.at(0));
    ASSERT_EQ(bytes.size(), 336u);
    const std::vector<uint8_t> start(bytes.begin(), bytes.begin() + 8);
    EXPECT_EQ(start, (std::vector<uint8_t>{0xfd, 0x0c, 0x61, 0x61, 0xba, 0x35, 0x60, 0x40}));
}

class FolderSet : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvhost-case-sets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    fs::path folder;
};

TEST_F(FolderSet, ItsFilesInTheOrderOfTheirNamesBytes) {
    // Made in an order of their own; a file system lists them in yet another.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"b", "bytes of b"}, {"\xe9t\xe9", "a byte above 0x7f sorts last"}, {"a0", ""}, {"B", "upper case first"},
        {"a", "\x01\x02"},   {"10", "digits before letters"},           {"9", "9 after 10"}};
    for (const auto& [name, bytes] : files) write(name, bytes);
    fs::create_directory(folder / "c");  // a folder within is no case
    std::ofstream(folder / "c" / "inside", std::ios::binary) << "not read";

    const CaseSet set = setOf(folder.string());
    EXPECT_EQ(set.name, "folder " + folder.filename().string());
    EXPECT_TRUE(set.showsInputs);
    const std::vector<std::string> order = {"10", "9", "B", "a", "a0", "b", "\xe9t\xe9"};
    ASSERT_EQ(set.size, order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(set.at(i).name, "input " + order[i]);
        std::string bytes;
        for (const auto& [name, content] : files) {
            if (name == order[i]) bytes = content;
        }
        const std::vector<uint8_t> input = inputOf(set.at(i));
        EXPECT_EQ(std::string(input.begin(), input.end()), bytes) << order[i];
    }
    // A folder named with a trailing separator is the same folder, named alike.
    EXPECT_EQ(setOf(folder.string() + "/").name, set.name);
}

TEST_F(FolderSet, OneFileIsOneCase) {
    write("kept-case.bin", std::string("\x00\x06\xff", 3));
    const CaseSet set = setOf((folder / "kept-case.bin").string());
    EXPECT_EQ(set.name, "file kept-case.bin");
    ASSERT_EQ(set.size, 1u);
    EXPECT_EQ(set.at(0).name, "input kept-case.bin");
    EXPECT_EQ(inputOf(set.at(0)), (std::vector<uint8_t>{0x00, 0x06, 0xff}));
}

TEST_F(FolderSet, WhatCannotBeRead) {
    fs::create_directory(folder / "empty");
    fs::create_directory(folder / "only folders");
    fs::create_directory(folder / "only folders" / "inner");
    const struct {
        std::string set, why;
    } cases[] = {
        {(folder / "empty").string(), "the folder " + (folder / "empty").string() + " holds no files of byte strings"},
        {(folder / "only folders").string(), "the folder " + (folder / "only folders").string() + " holds no files of byte strings"},
        {(folder / "missing").string(), "no such case set: " + (folder / "missing").string() + " (--cases takes " + caseSetGrammar + ")"},
        {"random:1:0", std::string("--cases takes ") + caseSetGrammar + ", not \"random:1:0\""},
    };
    for (const auto& c : cases) {
        CaseSet set;
        std::string whyNot;
        EXPECT_FALSE(readCaseSet(c.set, set, whyNot)) << c.set;
        EXPECT_EQ(whyNot, c.why);
    }
}

TEST(TranscriptHeader, NamesEverySetButTheFixedOne) {
    const struct {
        std::string line, caseSet, setName;
        size_t cases;
    } cases[] = {
        {transcriptHeaderLine(3456, 0x78ef446b197dfed8ull), "78ef446b197dfed8", "", 3456},
        {transcriptHeaderLine(5, 0x1ull, "random:7:5"), "0000000000000001", "random:7:5", 5},
        {transcriptHeaderLine(2, 0xabcull, "folder a (b); c"), "0000000000000abc", "folder a (b); c", 2},
        {"# qvhost transcript: 12 cases; addresses are named, never printed", "", "", 12},
    };
    for (const auto& c : cases) {
        const TranscriptHeader header = parseTranscriptHeader(c.line);
        EXPECT_TRUE(header.valid) << c.line;
        EXPECT_EQ(header.cases, c.cases) << c.line;
        EXPECT_EQ(header.caseSet, c.caseSet) << c.line;
        EXPECT_EQ(header.setName, c.setName) << c.line;
    }
    EXPECT_EQ(transcriptHeaderLine(5, 0x1ull, "random:7:5"),
              "# qvhost transcript: 5 cases, case set 0000000000000001 (random:7:5); addresses are named, never printed");
    for (const char* broken : {"# qvhost transcript: 5 cases, case set 0000000000000001 (random:7:5; addresses are named, never printed",
                               "# qvhost transcript: 5 cases, case set 0000000000000001 (random:7:5)"}) {
        EXPECT_FALSE(parseTranscriptHeader(broken).valid) << broken;
    }
}

}  // namespace
}  // namespace qvhost
