// The protections of a Windows module file built with them (the clang-cl build, which the
// release ships), seen at work in a loaded module: every indirect call the module makes goes
// through the control-flow guard's check pointer, the loader has replaced the default stack
// cookie, and a function holding a buffer whose cookie no longer matches ends the process
// instead of returning. And the guard enforced as a process that enforces it has it (the test
// host's enforcing check): every call the module makes goes through, and a target the system
// would refuse ends the process, a method of the module missing from a copy's table of call
// targets among them. The module is loaded the way a host loads it (QV_MODULE_FILE names it).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/load_configuration.h"
#include "host_standin/guard_enforcement.h"
#include "host_standin/image_imports.h"
#include "loaded_image.h"
#include "module_fixture.h"

namespace {

using moduletest::entryPoint;
using moduletest::insideImage;
using moduletest::loadConfigurationOf;
using moduletest::writeReadOnlyPointer;

HMODULE moduleImage() { return moduletest::imageHolding(reinterpret_cast<const void*>(entryPoint())); }

bool enforcementAsked() {
    bool asked = false;
    char error[200] = "";
    EXPECT_TRUE(standin::guardEnforcementAsked(asked, error, sizeof error)) << error;
    return asked;
}

// ---- A check that records every target it is asked about --------------------------------------
std::vector<uintptr_t> checkedTargets;
extern "C" void __cdecl recordCheckedTarget(uintptr_t target) { checkedTargets.push_back(target); }

// The guard's check convention: the target in ECX, and every register kept but EAX and EDX
// (the module keeps values in ECX and in XMM4 to XMM7 across the check).
extern "C" void recordingGuardCheck();
asm(".text\n"
    ".globl _recordingGuardCheck\n"
    "_recordingGuardCheck:\n"
    "  pushl %ecx\n"
    "  subl $64, %esp\n"
    "  movups %xmm4, (%esp)\n"
    "  movups %xmm5, 16(%esp)\n"
    "  movups %xmm6, 32(%esp)\n"
    "  movups %xmm7, 48(%esp)\n"
    "  pushl %ecx\n"
    "  call _recordCheckedTarget\n"
    "  addl $4, %esp\n"
    "  movups (%esp), %xmm4\n"
    "  movups 16(%esp), %xmm5\n"
    "  movups 32(%esp), %xmm6\n"
    "  movups 48(%esp), %xmm7\n"
    "  addl $64, %esp\n"
    "  popl %ecx\n"
    "  ret\n");

// Host methods that count their calls.
int hostMethodCalls = 0;
void QV_CDECL countRecordMethod(BlockRecord*) { ++hostMethodCalls; }
void QV_CDECL countPortValueMethod(BlockRecord*, int32_t, int32_t) { ++hostMethodCalls; }
void QV_CDECL countPortSampleTimeMethod(BlockRecord*, int32_t, double, double) { ++hostMethodCalls; }
void QV_CDECL countPortDimsMethod(BlockRecord*, int32_t, void*) { ++hostMethodCalls; }

class ProtectedModule : public moduletest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        image = moduleImage();
        ASSERT_NE(image, nullptr);
        configuration = loadConfigurationOf(image);
        ASSERT_NE(configuration, nullptr) << "the module file has no load configuration";
    }

    // A host record after a host sizes call, with a host method in each slot the module calls.
    standin::HostRecord preparedRecord() { return preparedRecordOf(entryPoint()); }

    static standin::HostRecord preparedRecordOf(MexEntryPoint entry) {
        standin::HostRecord host = standin::makeHostRecord();
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        const mxArray* rightArgs[4] = {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0)};
        mxArray* leftSlots[1] = {nullptr};
        EXPECT_FALSE(standin::callModule(entry, 1, leftSlots, 4, rightArgs).raisedError);
        BlockRecord* record = host.record;
        record->workWidthsMethod = &countRecordMethod;
        record->checkParamsMethod = &countRecordMethod;
        record->inputDataTypeMethod = &countPortValueMethod;
        record->outputComplexMethod = &countPortValueMethod;
        record->inputSampleTimeMethod = &countPortSampleTimeMethod;
        record->inputWidthMethod.widthMethod = &countPortValueMethod;
        host.portMethods->inputFrameDataMethod = &countPortValueMethod;
        host.portMethods->defaultDimsMethod = &countRecordMethod;
        return host;
    }

    static standin::CallOutcome methodCallOf(MexEntryPoint entry, BlockRecord* record, double flag) {
        mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        const mxArray* rightArgs[4] = {empty, empty, empty, standin::makeScalar(flag)};
        return standin::callModule(entry, -1, leftSlots, 4, rightArgs);
    }

    void** checkPointer() const { return reinterpret_cast<void**>(configuration->GuardCFCheckFunctionPointer); }

    HMODULE image = nullptr;
    const LoadConfiguration* configuration = nullptr;
};

TEST_F(ProtectedModule, DeclaresTheGuardAndItsCheckLiesInTheModule) {
    EXPECT_EQ(configuration->GuardFlags.value & (guardCfInstrumented | guardCfFunctionTablePresent),
              guardCfInstrumented | guardCfFunctionTablePresent);
    EXPECT_GT(configuration->GuardCFFunctionCount.value, 0u);
    ASSERT_NE(configuration->GuardCFCheckFunctionPointer, nullptr);
    EXPECT_TRUE(insideImage(image, configuration->GuardCFCheckFunctionPointer));
    // A loader that does not enforce the guard (Wine) leaves the module's own check in place; the
    // test host's, asked to enforce it, puts its enforcing check there.
    const auto* check = reinterpret_cast<const void*>(*configuration->GuardCFCheckFunctionPointer);
    if (enforcementAsked()) {
        EXPECT_EQ(check, standin::enforcingGuardCheck());
    } else {
        EXPECT_TRUE(insideImage(image, check));
    }
    // The check pointer lies in read-only memory once the file is loaded.
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(configuration->GuardCFCheckFunctionPointer, &region, sizeof region), 0u);
    EXPECT_EQ(region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY), 0u);
}

// The calls of a prepared record, with the one target each makes the guard check (0: none) and
// the host methods each calls.
struct IndirectCall {
    double flag;
    uintptr_t checkedTarget;
    int hostCalls;
};
std::vector<IndirectCall> indirectCallsOf() {
    const auto target = [](auto method) { return reinterpret_cast<uintptr_t>(method); };
    return {
        // The block's methods and the fallbacks are called directly, never through a pointer.
        {101, 0, 0},
        {103, 0, 0},
        {104, 0, 0},
        {107, 0, 0},
        {108, 0, 0},
        // The record's method slots, of every shape.
        {111, target(&countRecordMethod), 1},
        {112, target(&countRecordMethod), 1},
        {113, target(&countPortValueMethod), 1},
        {115, target(&countPortValueMethod), 1},
        {121, target(&countPortValueMethod), 1},
        {122, target(&countPortSampleTimeMethod), 1},
        // The port-method table.
        {128, target(&countPortValueMethod), 1},
        {131, target(&countRecordMethod), 1},
        // Nothing to call.
        {102, 0, 0},
        {114, 0, 0},
        {132, 0, 0},
        {134, 0, 0},
    };
}

TEST_F(ProtectedModule, EveryIndirectCallIsCheckedWithItsTarget) {
    standin::HostRecord host = preparedRecord();
    BlockRecord* record = host.record;
    const auto target = [](auto method) { return reinterpret_cast<uintptr_t>(method); };
    const std::vector<IndirectCall> cases = indirectCallsOf();
    void** checkPointer = this->checkPointer();
    void* moduleCheck = *checkPointer;
    for (const IndirectCall& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag);
        checkedTargets.clear();
        hostMethodCalls = 0;
        writeReadOnlyPointer(checkPointer, reinterpret_cast<void*>(&recordingGuardCheck));
        const standin::CallOutcome outcome = methodCall(record, c.flag);
        writeReadOnlyPointer(checkPointer, moduleCheck);
        EXPECT_FALSE(outcome.raisedError);
        if (c.checkedTarget == 0) {
            EXPECT_TRUE(checkedTargets.empty());
        } else {
            EXPECT_EQ(checkedTargets, std::vector<uintptr_t>{c.checkedTarget});
        }
        EXPECT_EQ(hostMethodCalls, c.hostCalls);
    }
    // The dimension-info method in the shared slot, with portFlags bit 0 set.
    record->sizes[sizesWordPortFlags] |= portFlagDimensionInfoSlots;
    record->inputWidthMethod.dimsMethod = &countPortDimsMethod;
    checkedTargets.clear();
    hostMethodCalls = 0;
    writeReadOnlyPointer(checkPointer, reinterpret_cast<void*>(&recordingGuardCheck));
    methodCall(record, 126);
    writeReadOnlyPointer(checkPointer, moduleCheck);
    EXPECT_EQ(checkedTargets, std::vector<uintptr_t>{target(&countPortDimsMethod)});
    EXPECT_EQ(hostMethodCalls, 1);
}

// ---- The guard enforced, as a process that enforces it has it ---------------------------------
// The enforcing check of the test host (host_standin/guard_enforcement.h) in the module's check
// pointer, as the loader of such a process puts the system's there; each test leaves the check
// pointer as it found it.
class EnforcedGuard : public ProtectedModule {
protected:
    void SetUp() override {
        ProtectedModule::SetUp();
        if (HasFatalFailure()) return;
        checkFound = *checkPointer();
    }
    void TearDown() override {
        if (checkFound != nullptr) writeReadOnlyPointer(checkPointer(), checkFound);
        ProtectedModule::TearDown();
    }

    // The RVAs of the module's table of call targets, as loaded.
    std::vector<uint32_t> callTargetTable() const {
        const auto* entry = static_cast<const unsigned char*>(configuration->GuardCFFunctionTable);
        const size_t stride = 4 + (configuration->GuardFlags.value >> 28);
        std::vector<uint32_t> rvas(configuration->GuardCFFunctionCount.value);
        for (uint32_t& rva : rvas) {
            std::memcpy(&rva, entry, sizeof rva);
            entry += stride;
        }
        return rvas;
    }

    // The module calls none of its own functions through a pointer (the table of indirect calls
    // above), but it hands its methods to the host in the slots a sizes call fills, and whatever
    // a slot holds it calls through it: its sample-time method in the work-width slot is a method
    // of the module called through a pointer. Its address, after a sizes call through `entry`.
    static uintptr_t ownMethodOf(MexEntryPoint entry) {
        return reinterpret_cast<uintptr_t>(preparedRecordOf(entry).record->sampleTimesMethod);
    }

    // The module file, copied with its table of call targets lacking `removedRva` (lacking
    // nothing when 0), into the temporary folder under a name of its own (Windows hands out the
    // image it has for a file name it has loaded) made from the file's bytes: the copies that a
    // death test's child makes again are the same file. Empty when it cannot be made.
    std::string copyOfModuleFile(uint32_t removedRva) {
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(image, path, sizeof path);
        if (length == 0 || length == sizeof path) return noCopy(testing::Message() << "no file name of the module");
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return noCopy(testing::Message() << "cannot read " << path);
        uint32_t hash = 2166136261u;  // FNV-1a
        for (unsigned char byte : bytes) hash = (hash ^ byte) * 16777619u;

        IMAGE_DOS_HEADER dos;
        IMAGE_NT_HEADERS32 headers;
        std::memcpy(&dos, bytes.data(), sizeof dos);
        std::memcpy(&headers, bytes.data() + dos.e_lfanew, sizeof headers);
        const size_t sectionTable =
            dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + headers.FileHeader.SizeOfOptionalHeader;
        const auto fileOffsetOf = [&](uint32_t rva) -> size_t {
            for (unsigned i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
                IMAGE_SECTION_HEADER section;
                std::memcpy(&section, bytes.data() + sectionTable + i * sizeof section, sizeof section);
                if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData) {
                    return section.PointerToRawData + (rva - section.VirtualAddress);
                }
            }
            return 0;
        };
        const size_t configurationAt =
            fileOffsetOf(headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].VirtualAddress);
        LoadConfiguration fileConfiguration;
        std::memcpy(&fileConfiguration, bytes.data() + configurationAt, sizeof fileConfiguration);
        const size_t tableAt = fileOffsetOf(
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fileConfiguration.GuardCFFunctionTable) -
                                  headers.OptionalHeader.ImageBase));
        if (configurationAt == 0 || tableAt == 0) {
            return noCopy(testing::Message() << "no table of call targets in " << path);
        }
        const size_t stride = 4 + (fileConfiguration.GuardFlags.value >> 28);
        const uint32_t count = fileConfiguration.GuardCFFunctionCount.value;
        if (removedRva != 0) {
            uint32_t index = 0;
            while (index < count && std::memcmp(bytes.data() + tableAt + index * stride, &removedRva, 4) != 0) ++index;
            if (index == count) {
                return noCopy(testing::Message() << "the table lacks 0x" << std::hex << removedRva << " already");
            }
            unsigned char* entry = bytes.data() + tableAt + index * stride;
            std::memmove(entry, entry + stride, (count - index - 1) * stride);
            std::memset(bytes.data() + tableAt + (count - 1) * stride, 0, stride);
            const uint32_t fewer = count - 1;
            std::memcpy(bytes.data() + configurationAt + offsetof(LoadConfiguration, GuardCFFunctionCount), &fewer,
                        sizeof fewer);
        }

        char folder[MAX_PATH];
        if (GetTempPathA(sizeof folder, folder) == 0) return noCopy(testing::Message() << "no temporary folder");
        char name[64];
        std::snprintf(name, sizeof name, "qv_guard_%08x_lacking_%x.mexw32", hash, removedRva);
        const std::string copy = std::string(folder) + name;
        if (GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES) return copy;
        // Made whole under another name first, so that no one loads half a file.
        const std::string part = copy + "." + std::to_string(GetCurrentProcessId());
        std::ofstream out(part, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return noCopy(testing::Message() << "cannot write " << part);
        if (!MoveFileA(part.c_str(), copy.c_str())) DeleteFileA(part.c_str());  // made meanwhile by another
        return copy;
    }

    static std::string noCopy(const testing::Message& why) {
        ADD_FAILURE() << why;
        return "";
    }

    void* checkFound = nullptr;
};

TEST_F(EnforcedGuard, LetsEveryIndirectCallOfTheModuleThrough) {
    standin::HostRecord host = preparedRecord();
    BlockRecord* record = host.record;
    ASSERT_TRUE(standin::useEnforcingGuardCheck(image, true));
    EXPECT_EQ(*checkPointer(), standin::enforcingGuardCheck());
    std::vector<IndirectCall> cases = indirectCallsOf();
    for (const IndirectCall& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag);
        hostMethodCalls = 0;
        const unsigned long before = standin::enforcingGuardChecksPassed();
        EXPECT_FALSE(methodCall(record, c.flag).raisedError);
        EXPECT_EQ(standin::enforcingGuardChecksPassed() - before, c.checkedTarget == 0 ? 0u : 1u);
        EXPECT_EQ(hostMethodCalls, c.hostCalls);
    }
    // The dimension-info method in the shared slot, with portFlags bit 0 set.
    record->sizes[sizesWordPortFlags] |= portFlagDimensionInfoSlots;
    record->inputWidthMethod.dimsMethod = &countPortDimsMethod;
    hostMethodCalls = 0;
    const unsigned long before = standin::enforcingGuardChecksPassed();
    methodCall(record, 126);
    EXPECT_EQ(standin::enforcingGuardChecksPassed() - before, 1u);
    EXPECT_EQ(hostMethodCalls, 1);
    // Asked to, it gives the module its own check back.
    ASSERT_TRUE(standin::useEnforcingGuardCheck(image, false));
    EXPECT_TRUE(insideImage(image, *checkPointer()));
}

// The call of a method of the module through a record's slot, with the method missing from a
// copy's table of call targets; and calls through a record's slot of what the system allows or
// does not. Each in a process of its own, made up to the call and then ending.
TEST_F(EnforcedGuard, EndsTheProcessOnACallOfATargetNotAllowed) {
    // Every target the method calls check is one the host put in a slot: none is the module's.
    {
        standin::HostRecord host = preparedRecord();
        void* const check = *checkPointer();
        writeReadOnlyPointer(checkPointer(), reinterpret_cast<void*>(&recordingGuardCheck));
        checkedTargets.clear();
        for (const IndirectCall& c : indirectCallsOf()) methodCall(host.record, c.flag);
        writeReadOnlyPointer(checkPointer(), check);
        for (uintptr_t target : checkedTargets) {
            EXPECT_FALSE(insideImage(image, reinterpret_cast<const void*>(target))) << std::hex << target;
        }
    }
    const uintptr_t own = ownMethodOf(entryPoint());
    const auto base = reinterpret_cast<uintptr_t>(image);
    const auto rva = static_cast<uint32_t>(own - base);
    // One byte into the method must be refused: its 16 bytes hold no other target of the table.
    const std::vector<uint32_t> table = callTargetTable();
    ASSERT_EQ(rva % 16, 0u);
    ASSERT_EQ(std::count_if(table.begin(), table.end(), [&](uint32_t entry) { return entry / 16 == rva / 16; }), 1);
    const std::string intactCopy = copyOfModuleFile(0), lackingCopy = copyOfModuleFile(rva);
    ASSERT_FALSE(intactCopy.empty() || lackingCopy.empty());
    auto* outsideImages = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(outsideImages, nullptr);
    outsideImages[0] = 0xC3;  // ret

    constexpr int refused = static_cast<int>(0xC0000409);  // the fast-fail's exit status
    // What the work-width slot holds when flag 111 comes.
    enum class SlotHolds { hostMethod, ownMethod, ownMethodOneByteIn, codeOutsideImages };
    struct EnforcedCall {
        const char* what;
        std::string moduleFile;  // empty: the module under test
        SlotHolds slot;
        int exitStatus;
    };
    const EnforcedCall calls[] = {
        {"a method of the module in a record's slot, in a copy with its table intact", intactCopy,
         SlotHolds::ownMethod, 0},
        {"that method, missing from the copy's table", lackingCopy, SlotHolds::ownMethod, refused},
        {"a host function in a record's slot", "", SlotHolds::hostMethod, 0},
        {"code outside every image in a record's slot", "", SlotHolds::codeOutsideImages, refused},
        {"that method of the module one byte in, in a record's slot", "", SlotHolds::ownMethodOneByteIn, refused},
    };
    for (const EnforcedCall& c : calls) {
        SCOPED_TRACE(testing::Message() << c.what);
        EXPECT_EXIT(
            {
                MexEntryPoint entry = entryPoint();
                void* enforced = image;
                if (!c.moduleFile.empty()) {
                    standin::LoadedModule copy = standin::loadModule(c.moduleFile.c_str());
                    if (copy.entry == nullptr) {
                        std::fprintf(stderr, "%s\n", copy.error);
                        std::exit(3);
                    }
                    entry = copy.entry;
                    enforced = copy.handle;
                }
                if (!standin::useEnforcingGuardCheck(enforced, true)) std::exit(4);
                BlockRecord* record = preparedRecordOf(entry).record;
                switch (c.slot) {
                case SlotHolds::hostMethod:
                    break;
                case SlotHolds::ownMethod:
                    record->workWidthsMethod = record->sampleTimesMethod;
                    break;
                case SlotHolds::ownMethodOneByteIn:
                    record->workWidthsMethod =
                        reinterpret_cast<RecordMethod>(reinterpret_cast<uintptr_t>(record->sampleTimesMethod) + 1);
                    break;
                case SlotHolds::codeOutsideImages:
                    record->workWidthsMethod = reinterpret_cast<RecordMethod>(outsideImages);
                    break;
                }
                std::fprintf(stderr, "calling flag 111\n");
                std::fflush(stderr);
                methodCallOf(entry, record, 111);
                std::fprintf(stderr, "returned\n");
                std::fflush(stderr);
                std::exit(0);
            },
            testing::ExitedWithCode(c.exitStatus), c.exitStatus == 0 ? "returned" : "calling flag");
    }
    std::printf("the module's sample-time method at RVA 0x%x, called through a record's slot, ended the process "
                "where the copy's table lacked it\n",
                rva);
    VirtualFree(outsideImages, 0, MEM_RELEASE);
    DeleteFileA(intactCopy.c_str());
    DeleteFileA(lackingCopy.c_str());
}

TEST_F(ProtectedModule, TheLoaderReplacedTheDefaultStackCookie) {
    ASSERT_NE(configuration->SecurityCookie, nullptr);
    EXPECT_TRUE(insideImage(image, configuration->SecurityCookie));
    EXPECT_NE(*configuration->SecurityCookie, defaultSecurityCookie);
}

// mxCreateDoubleMatrix as the module sees it, changing the cookie in the middle of the sizes
// call, whose frame holds the copied name: as if the frame had been overwritten.
uintptr_t* cookieToChange = nullptr;
using CreateDoubleMatrix = mxArray*(QV_CDECL*)(size_t, size_t, int);
CreateDoubleMatrix hostCreateDoubleMatrix = nullptr;
mxArray* QV_CDECL createDoubleMatrixChangingTheCookie(size_t rows, size_t columns, int complexity) {
    *cookieToChange ^= 1;
    return hostCreateDoubleMatrix(rows, columns, complexity);
}

TEST_F(ProtectedModule, AFrameWhoseCookieChangedEndsTheProcess) {
    void** slot = standin::importSlotOf(image, "libmx.dll", "mxCreateDoubleMatrix");
    ASSERT_NE(slot, nullptr);
    cookieToChange = configuration->SecurityCookie;
    hostCreateDoubleMatrix = reinterpret_cast<CreateDoubleMatrix>(*slot);
    constexpr int stackBufferOverrun = static_cast<int>(0xC0000409);  // the fast-fail's exit status
    EXPECT_EXIT(
        {
            writeReadOnlyPointer(slot, reinterpret_cast<void*>(&createDoubleMatrixChangingTheCookie));
            sizesCall(1, commandLineArgs());
            std::exit(0);  // not reached: the sizes call does not return
        },
        testing::ExitedWithCode(stackBufferOverrun), "");
}

}  // namespace
