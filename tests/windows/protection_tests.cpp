// The protections of a Windows module file built with them (the clang-cl build, which the
// release ships), seen at work in a loaded module: every indirect call the module makes goes
// through the control-flow guard's check pointer, the loader has replaced the default stack
// cookie, and a function holding a buffer whose cookie no longer matches ends the process
// instead of returning. The module is loaded the way a host loads it (QV_MODULE_FILE names it).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/load_configuration.h"
#include "module_fixture.h"

namespace {

using moduletest::entryPoint;

HMODULE moduleImage() {
    HMODULE image = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(entryPoint()), &image);
    return image;
}

const IMAGE_NT_HEADERS32* headersOf(HMODULE image) {
    const auto* base = reinterpret_cast<const unsigned char*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

const LoadConfiguration* loadConfigurationOf(HMODULE image) {
    const IMAGE_DATA_DIRECTORY& directory = headersOf(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
    if (directory.VirtualAddress == 0 || directory.Size < sizeof(LoadConfiguration)) return nullptr;
    return reinterpret_cast<const LoadConfiguration*>(reinterpret_cast<const unsigned char*>(image) +
                                                      directory.VirtualAddress);
}

bool insideImage(HMODULE image, const void* address) {
    const auto start = reinterpret_cast<uintptr_t>(image);
    const auto at = reinterpret_cast<uintptr_t>(address);
    return at >= start && at - start < headersOf(image)->OptionalHeader.SizeOfImage;
}

// Writes a pointer into a page the loader left read-only, as the loader itself does.
void writeReadOnlyPointer(void** slot, void* value) {
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous));
    *slot = value;
    ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, previous, &previous));
}

// The module's import slot of `name` from `dll`: the entry the loader bound to the host call.
void** importSlotOf(HMODULE image, const char* dll, const char* name) {
    auto* base = reinterpret_cast<unsigned char*>(image);
    const IMAGE_DATA_DIRECTORY& directory = headersOf(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
         ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<void**>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0) return slots;
        }
    }
    return nullptr;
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
    standin::HostRecord preparedRecord() {
        standin::HostRecord host = standin::makeHostRecord();
        const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
        EXPECT_FALSE(sizesCall(1, {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0)})
                         .raisedError);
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

    HMODULE image = nullptr;
    const LoadConfiguration* configuration = nullptr;
};

TEST_F(ProtectedModule, DeclaresTheGuardAndItsCheckLiesInTheModule) {
    EXPECT_EQ(configuration->GuardFlags.value & (guardCfInstrumented | guardCfFunctionTablePresent),
              guardCfInstrumented | guardCfFunctionTablePresent);
    EXPECT_GT(configuration->GuardCFFunctionCount.value, 0u);
    ASSERT_NE(configuration->GuardCFCheckFunctionPointer, nullptr);
    EXPECT_TRUE(insideImage(image, configuration->GuardCFCheckFunctionPointer));
    // A loader that does not enforce the guard (Wine) leaves the module's own check in place.
    EXPECT_TRUE(insideImage(image, reinterpret_cast<const void*>(*configuration->GuardCFCheckFunctionPointer)));
    // The check pointer lies in read-only memory once the file is loaded.
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(configuration->GuardCFCheckFunctionPointer, &region, sizeof region), 0u);
    EXPECT_EQ(region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY), 0u);
}

TEST_F(ProtectedModule, EveryIndirectCallIsCheckedWithItsTarget) {
    standin::HostRecord host = preparedRecord();
    BlockRecord* record = host.record;
    const auto target = [](auto method) { return reinterpret_cast<uintptr_t>(method); };
    struct Case {
        double flag;
        uintptr_t checkedTarget;  // 0: the call makes no indirect call
        int hostCalls;
    };
    const Case cases[] = {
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
    auto** checkPointer = reinterpret_cast<void**>(configuration->GuardCFCheckFunctionPointer);
    void* moduleCheck = *checkPointer;
    for (const Case& c : cases) {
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
    void** slot = importSlotOf(image, "libmx.dll", "mxCreateDoubleMatrix");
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
