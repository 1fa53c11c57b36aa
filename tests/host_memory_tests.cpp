// What the module asks the operating system about memory, compiled from the module's sources:
// pages of every access, ranges across their ends, texts that run into memory that cannot be
// read. On Linux the same questions are asked a second time as where process_vm_readv is
// refused (a task id no thread has), so that futex answers alone.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_standin/standin.h"
#include "platform/host_memory.h"

#if !defined(_WIN32)
#include "kernel_pages.h"
#endif

namespace {

using standin::PageAccess;
using standin::pageBytes;

std::vector<std::pair<std::string, OwnProcess>> waysToAsk() {
    std::vector<std::pair<std::string, OwnProcess>> ways = {{"as the module asks", ownProcess()}};
#if !defined(_WIN32)
    ways.push_back({"without process_vm_readv", OwnProcess{-1}});
#endif
    return ways;
}

#if !defined(_WIN32)
// Where futex answers alone, a question that waited (told to wait for a time, or for ever, on a
// word that holds what it compares with) would hold its test up for good. Each test has an
// alarm: one still running when it rings ends the program, naming itself.
constexpr unsigned testSeconds = 20;
char alarmMessage[512];
size_t alarmMessageBytes = 0;

void onAlarm(int) {
    if (write(STDERR_FILENO, alarmMessage, alarmMessageBytes) < 0) {
        // nothing more can be said
    }
    _exit(1);
}

void setAlarm() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const int bytes = std::snprintf(alarmMessage, sizeof alarmMessage,
                                    "\nFAILED: %s.%s did not finish within %u s: a question about memory waited\n",
                                    test->test_suite_name(), test->name(), testSeconds);
    alarmMessageBytes = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    std::signal(SIGALRM, onAlarm);
    alarm(testSeconds);
}
void clearAlarm() { alarm(0); }
#else
// Windows' VirtualQuery answers without waiting.
void setAlarm() {}
void clearAlarm() {}
#endif

class HostMemory : public ::testing::Test {
protected:
    void SetUp() override {
        setAlarm();
        standin::reset();
    }
    void TearDown() override {
        standin::reset();
        clearAlarm();
    }
};

struct RangeCase {
    const char* name;
    PageAccess first, second;
    size_t offset, size;  // the range, from the start of the first page
    bool readWritable;
};

TEST_F(HostMemory, ARangeIsReadWritableOnlyWhereEveryPageIs) {
    const RangeCase cases[] = {
        {"inside a read-write page", PageAccess::readWrite, PageAccess::none, 0, 520, true},
        {"ending where a page without access begins", PageAccess::readWrite, PageAccess::none, pageBytes - 520, 520, true},
        {"across two read-write pages", PageAccess::readWrite, PageAccess::readWrite, pageBytes - 100, 520, true},
        {"into a page without access", PageAccess::readWrite, PageAccess::none, pageBytes - 516, 520, false},
        {"into a read-only page", PageAccess::readWrite, PageAccess::readOnly, pageBytes - 8, 520, false},
        {"in a read-only page", PageAccess::readOnly, PageAccess::readWrite, 0, 520, false},
        {"in a page without access", PageAccess::none, PageAccess::readWrite, 0, 520, false},
        {"not a multiple of 4", PageAccess::readWrite, PageAccess::readWrite, 2, 520, false},
#if defined(_WIN32)
        {"into a guard page", PageAccess::readWrite, PageAccess::guard, pageBytes - 100, 520, false},
#endif
    };
    for (const auto& [way, process] : waysToAsk()) {
        for (const RangeCase& c : cases) {
            SCOPED_TRACE(way + ": " + c.name);
            standin::reset();
            unsigned char* pages = standin::makePages(2);
            std::memset(pages, 0x5A, 2 * pageBytes);
            standin::setPageAccess(pages, c.first);
            standin::setPageAccess(pages + pageBytes, c.second);
            EXPECT_EQ(isReadWritable(process, reinterpret_cast<uintptr_t>(pages) + c.offset, c.size), c.readWritable);
            if (c.first == PageAccess::readWrite) {
                EXPECT_EQ(pages[c.offset], 0x5A) << "asking changed nothing";
            }
        }
    }
}

TEST_F(HostMemory, AddressesNoRecordCanHaveAreRefusedBeforeAnythingIsAsked) {
    for (const auto& [way, process] : waysToAsk()) {
        SCOPED_TRACE(way);
        EXPECT_FALSE(isReadWritable(process, 0, 520));
        EXPECT_FALSE(isReadWritable(process, UINTPTR_MAX - 3, 520)) << "the range would pass the top of memory";
        EXPECT_FALSE(isReadWritable(process, 0x10000, 0));
        // No process can map the top of memory, and a copy from within its limit of the top
        // would run past it.
        char buffer[128] = {};
        EXPECT_EQ(copyReadableText(process, UINTPTR_MAX - 15, buffer, 100), 0u);
        EXPECT_EQ(copyReadableText(process, UINTPTR_MAX, buffer, 100), 0u);
    }
}

struct TextCase {
    const char* name;
    const char* text;
    bool withNul;
    size_t extra;  // readable bytes after the text before the page without access
    size_t limit;
    size_t copied;
};

// The text is placed to end `extra` bytes before a page without access.
TEST_F(HostMemory, ATextIsCopiedUpToItsNulTheLimitOrTheFirstUnreadableByte) {
    const TextCase cases[] = {
        {"a whole text with its NUL", "quorvane_sfun_autodoc", true, 40, 100, 22},
        {"its NUL the last readable byte", "quorvane_sfun_autodoc", true, 0, 100, 22},
        {"no NUL before the page without access", "quorvane_sfun_autodoc", false, 0, 100, 21},
        {"cut at the limit", "quorvane_sfun_autodoc", true, 40, 10, 10},
        {"one readable byte", "q", false, 0, 100, 1},
    };
    for (const auto& [way, process] : waysToAsk()) {
        for (const TextCase& c : cases) {
            SCOPED_TRACE(way + ": " + c.name);
            standin::reset();
            unsigned char* pages = standin::makePages(2);
            const size_t bytes = std::strlen(c.text) + (c.withNul ? 1 : 0);
            unsigned char* at = pages + pageBytes - c.extra - bytes;
            std::memset(pages, 'x', pageBytes);
            std::memcpy(at, c.text, bytes);
            standin::setPageAccess(pages + pageBytes, PageAccess::none);
            char buffer[128] = {};
            ASSERT_EQ(copyReadableText(process, reinterpret_cast<uintptr_t>(at), buffer, c.limit), c.copied);
            EXPECT_EQ(std::memcmp(buffer, c.text, c.copied < bytes ? c.copied : bytes), 0);
        }
    }
}

TEST_F(HostMemory, ATextAcrossTwoReadablePagesIsCopiedWhole) {
    for (const auto& [way, process] : waysToAsk()) {
        SCOPED_TRACE(way);
        standin::reset();
        unsigned char* pages = standin::makePages(2);
        unsigned char* at = pages + pageBytes - 10;
        std::memcpy(at, "quorvane_sfun_autodoc", 22);
        standin::setPageAccess(pages + pageBytes, PageAccess::readOnly);
        char buffer[128] = {};
        EXPECT_EQ(copyReadableText(process, reinterpret_cast<uintptr_t>(at), buffer, 100), 22u);
        EXPECT_STREQ(buffer, "quorvane_sfun_autodoc");
    }
}

TEST_F(HostMemory, NothingIsCopiedFromMemoryThatCannotBeRead) {
    for (const auto& [way, process] : waysToAsk()) {
        SCOPED_TRACE(way);
        standin::reset();
        unsigned char* page = standin::makePages(1);
        standin::setPageAccess(page, PageAccess::none);
        char buffer[128] = {};
        EXPECT_EQ(copyReadableText(process, reinterpret_cast<uintptr_t>(page), buffer, 100), 0u);
        EXPECT_EQ(copyReadableText(process, 1, buffer, 100), 0u);
    }
}

// Without process_vm_readv, futex compares the text's first word with 0 and waits while they
// are equal, for no time at all: a question that waited until woken would wait for ever, and
// fail this test by the fixture's alarm.
// (The system-call tests hold that it asks for no time at all.)
TEST_F(HostMemory, AnEmptyTextWhoseWordHoldsZeroIsCopied) {
    for (const auto& [way, process] : waysToAsk()) {
        SCOPED_TRACE(way);
        standin::reset();
        unsigned char* page = standin::makePages(1);  // zero-filled
        char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        EXPECT_EQ(copyReadableText(process, reinterpret_cast<uintptr_t>(page), buffer, sizeof buffer), 1u);
        EXPECT_EQ(buffer[0], '\0');
    }
}

#if !defined(_WIN32)
// Pages the kernel's two views disagree on: process_vm_readv and futex. Each answer is the
// narrower of the two (platform/host_memory.h).

constexpr char moduleName[] = "quorvane_sfun_autodoc";

TEST_F(HostMemory, MemoryTheKernelKeepsOutOfItsOwnMapCountsAsUnreadableWhileProcessVmReadvAnswers) {
    const kernelpages::SecretPage secret;
    if (secret.page == nullptr) GTEST_SKIP() << secret.whyNot;
    std::memcpy(secret.page, moduleName, sizeof moduleName);
    const auto address = reinterpret_cast<uintptr_t>(secret.page);
    char buffer[128] = {};
    EXPECT_FALSE(isReadWritable(ownProcess(), address, 520));
    EXPECT_EQ(copyReadableText(ownProcess(), address, buffer, 100), 0u);
    // Where process_vm_readv is refused, futex reaches the page, and so may the module.
    EXPECT_TRUE(isReadWritable(OwnProcess{-1}, address, 520));
    EXPECT_EQ(copyReadableText(OwnProcess{-1}, address, buffer, 100), sizeof moduleName);
    EXPECT_STREQ(buffer, moduleName);
}

TEST_F(HostMemory, APageWhoseProtectionKeyDeniesTheThreadHoldsNoRecordAndItsTextIsReadOnlyByTheKernel) {
    const kernelpages::DeniedPage denied(moduleName);
    if (denied.key < 0) GTEST_SKIP() << denied.whyNot;
    const auto address = reinterpret_cast<uintptr_t>(denied.page);
    char buffer[128] = {};
    EXPECT_FALSE(isReadWritable(ownProcess(), address, 520));
    EXPECT_EQ(copyReadableText(ownProcess(), address, buffer, 100), sizeof moduleName) << "the kernel's copy";
    EXPECT_STREQ(buffer, moduleName);
    // Where process_vm_readv is refused, only futex answers, and it may not read the page.
    EXPECT_FALSE(isReadWritable(OwnProcess{-1}, address, 520));
    EXPECT_EQ(copyReadableText(OwnProcess{-1}, address, buffer, 100), 0u);
}
#endif

}  // namespace
