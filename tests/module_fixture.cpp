#include "module_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace moduletest {

namespace {
// The module file under test: the one this build made, or the one QV_MODULE_FILE names in the
// environment (a release file, say).
const char* moduleFile() {
    const char* named = std::getenv("QV_MODULE_FILE");
    return named != nullptr && *named != '\0' ? named : QV_MODULE_FILE;
}
}  // namespace

MexEntryPoint entryPoint() {
    static standin::LoadedModule module = [] {
        standin::LoadedModule loaded = standin::loadModule(moduleFile());
        if (loaded.entry == nullptr) {
            std::fprintf(stderr, "%s\n", loaded.error);
            std::abort();
        }
        return loaded;
    }();
    return module.entry;
}

namespace {

// The bytes the last call on a filled stack was made on: [lowest, end).
uintptr_t filledLowest = 0, filledEnd = 0;

// Its frame lies right below its caller's, where the frames of the caller's next call will lie.
__attribute__((noinline)) void fillStackBelowCaller() {
    volatile unsigned char area[16384];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = stackFillByte;
    filledLowest = reinterpret_cast<uintptr_t>(&area[0]);
    filledEnd = filledLowest + sizeof area;
}

void QV_CDECL entryOnFilledStack(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    const MexEntryPoint entry = entryPoint();  // asked first: its frame would take some of the fill
    fillStackBelowCaller();
    entry(leftCount, leftSlots, rightCount, rightArgs);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define QV_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TESTS_UNDER_ASAN 1
#endif
#endif

#if defined(QV_TESTS_UNDER_ASAN)
// AddressSanitizer's switch for keeping locals whose address a function may hand out on a heap
// of its own (to catch their use after return), read by every instrumented function, the
// module's included, as it is entered.
extern "C" int __asan_option_detect_stack_use_after_return;
#endif

standin::CallOutcome callOnFilledStack(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
#if defined(QV_TESTS_UNDER_ASAN)
    // Off for this call, so that the module's buffers lie on the stack, on the fill, as they do
    // in the module a host loads.
    const int fakeStack = __asan_option_detect_stack_use_after_return;
    __asan_option_detect_stack_use_after_return = 0;
#endif
    filledLowest = filledEnd = 0;
    const standin::CallOutcome outcome = standin::callModule(&entryOnFilledStack, leftCount, leftSlots, rightCount, rightArgs);
#if defined(QV_TESTS_UNDER_ASAN)
    __asan_option_detect_stack_use_after_return = fakeStack;
#endif
    EXPECT_TRUE(standin::dataGuardsIntact()) << "the call wrote past the data of an array";
    return outcome;
}

bool liesOnFilledStack(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at >= filledLowest && at < filledEnd;
}

namespace {
std::vector<unsigned char> bytesOf(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::vector<unsigned char>(b, b + n);
}
}  // namespace

RecordBytes snapshot(const standin::HostRecord& host) {
    return {bytesOf(host.record, sizeof(BlockRecord)), bytesOf(host.modelInfo, sizeof(ModelInfo)),
            bytesOf(host.portMethods, sizeof(PortMethodTable)),
            bytesOf(host.sampleTimes, standin::sampleTimeElements * sizeof(double)),
            bytesOf(host.offsetTimes, standin::sampleTimeElements * sizeof(double))};
}

std::vector<size_t> changedRecordBytes(const RecordBytes& before, const RecordBytes& after) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < before.record.size(); ++i) {
        if (before.record[i] != after.record[i]) changed.push_back(i);
    }
    return changed;
}

standin::CallOutcome ModuleTest::methodCall(BlockRecord* record, double flag) {
    mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    const mxArray* rightArgs[4] = {empty, empty, empty, standin::makeScalar(flag)};
    const standin::CallOutcome outcome = standin::callModule(entryPoint(), -1, leftSlots, 4, rightArgs);
    EXPECT_TRUE(standin::dataGuardsIntact()) << "the call wrote past the data of an array";
    return outcome;
}

standin::CallOutcome ModuleTest::sizesCall(int leftCount, std::vector<const mxArray*> rightArgs, mxArray** vector) {
    mxArray* leftSlots[2] = {nullptr, nullptr};
    standin::CallOutcome outcome = standin::callModule(entryPoint(), leftCount, leftSlots,
                                                       static_cast<int>(rightArgs.size()), rightArgs.data());
    if (vector != nullptr) *vector = leftSlots[0];
    EXPECT_TRUE(standin::dataGuardsIntact()) << "the call wrote past the data of an array";
    return outcome;
}

std::vector<const mxArray*> ModuleTest::commandLineArgs(double flag, std::vector<const mxArray*> extra) {
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    std::vector<const mxArray*> args = {empty, empty, empty, standin::makeScalar(flag)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace moduletest
