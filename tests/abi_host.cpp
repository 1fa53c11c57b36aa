#include "abi_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module_fixture.h"

#if defined(_WIN32)
#include <windows.h>

#include "host_standin/image_imports.h"
#include "windows/loaded_image.h"
#else
#include <dlfcn.h>
#endif

namespace abihost {

const char* const hostLibraryCallNames[hostLibraryCallCount] = {
    "mxGetPr", "mxGetScalar", "mxIsDouble", "mxIsSparse", "mxGetM", "mxGetN",
    "mxIsComplex", "mxIsNumeric", "mxCreateDoubleMatrix", "mxCalloc", "mexErrMsgTxt",
};

}  // namespace abihost

// ---- The assembly ------------------------------------------------------------------------------
// Each site's stub puts its number in eax (which no cdecl call passes anything in) and jumps to
// qvVisitCommon, which keeps the flags and the stack pointer the caller arrived with, calls the
// recorder on an aligned stack, and then either jumps on to the real host call (the recorder
// returned its address; the stack is the caller's again, so the call returns straight to it) or
// returns as a host method does.
//
// qvCallWithState keeps the caller's callee-saved registers, builds the call's stack at the chosen
// offset below a 16-byte boundary, loads the given registers and floating-point state, calls, and
// records what came back before putting the caller's state back. Its state pointer is kept in
// memory, not in a register the callee might not keep: on Linux found through the global offset
// table (the test program is position independent), on Windows at its fixed address.
#if defined(_WIN32)
#define QV_ASM_FUNCTION(name) ".globl " name "\n" name ":\n"
#define QV_STORE_STATE_POINTER "\tmovl %eax, qvSavedState\n"
#define QV_LOAD_STATE_POINTER "\tmovl qvSavedState, %ecx\n"
// The host library stubs are reached through the module's import slots.
#define QV_HOST_LIBRARY_NAMES ""
// The assembler for Windows objects keeps no stack of sections: the code section is the one
// the compiler is in around this block.
#define QV_DATA_SECTION ".data\n"
#define QV_CODE_SECTION ".text\n"
#define QV_END_OF_SECTION ".text\n"
#else
#define QV_DATA_SECTION ".pushsection .data\n"
#define QV_CODE_SECTION ".popsection\n.pushsection .text\n"
#define QV_END_OF_SECTION ".popsection\n"
#define QV_ASM_FUNCTION(name) ".globl " name "\n.type " name ", @function\n" name ":\n"
#define QV_GOT_IN_ECX "\tcall 2f\n2:\tpopl %ecx\n\taddl $_GLOBAL_OFFSET_TABLE_+(.-2b), %ecx\n"
#define QV_STORE_STATE_POINTER QV_GOT_IN_ECX "\tmovl %eax, qvSavedState@GOTOFF(%ecx)\n"
#define QV_LOAD_STATE_POINTER QV_GOT_IN_ECX "\tmovl qvSavedState@GOTOFF(%ecx), %ecx\n"
// The program exports the host library calls under their own names, so that the module binds
// to these stubs before the stand-in's library.
#define QV_HOST_LIBRARY_NAME(name, index) \
    ".globl " name "\n.type " name ", @function\n.set " name ", qvStubs + 16 * " #index "\n"
#define QV_HOST_LIBRARY_NAMES                                                                        \
    QV_HOST_LIBRARY_NAME("mxGetPr", 0) QV_HOST_LIBRARY_NAME("mxGetScalar", 1)                        \
    QV_HOST_LIBRARY_NAME("mxIsDouble", 2) QV_HOST_LIBRARY_NAME("mxIsSparse", 3)                      \
    QV_HOST_LIBRARY_NAME("mxGetM", 4) QV_HOST_LIBRARY_NAME("mxGetN", 5)                              \
    QV_HOST_LIBRARY_NAME("mxIsComplex", 6) QV_HOST_LIBRARY_NAME("mxIsNumeric", 7)                    \
    QV_HOST_LIBRARY_NAME("mxCreateDoubleMatrix", 8) QV_HOST_LIBRARY_NAME("mxCalloc", 9)              \
    QV_HOST_LIBRARY_NAME("mexErrMsgTxt", 10)
#endif

asm(QV_DATA_SECTION
    ".balign 4\n"
    "qvSavedState:\n\t.long 0\n"
    QV_CODE_SECTION
    ".balign 16\n"
    "qvVisitCommon:\n"
    "\tpushfl\n"
    "\tpushl %ebp\n"
    "\tmovl %esp, %ebp\n"  // ebp+4: the flags, ebp+8: the caller's esp at entry
    "\tandl $-16, %esp\n"
    "\tsubl $16, %esp\n"
    "\tmovl %eax, (%esp)\n"
    "\tleal 8(%ebp), %ecx\n"
    "\tmovl %ecx, 4(%esp)\n"
    "\tmovl 4(%ebp), %ecx\n"
    "\tmovl %ecx, 8(%esp)\n"
    "\tcld\n"
    "\tcall qvVisit\n"
    "\tmovl %ebp, %esp\n"
    "\tpopl %ebp\n"
    "\tpopfl\n"
    "\ttestl %eax, %eax\n"
    "\tjz 1f\n"
    "\tjmp *%eax\n"
    "1:\tret\n"
    ".balign 16\n"
    "qvStubs:\n"
    ".irp index, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26\n"
    ".balign 16\n"
    "\tmovl $\\index, %eax\n"
    "\tjmp qvVisitCommon\n"
    ".endr\n"
    QV_HOST_LIBRARY_NAMES
    ".balign 16\n"
    QV_ASM_FUNCTION("qvCallWithState")
    "\tpushl %ebp\n"
    "\tpushl %ebx\n"
    "\tpushl %esi\n"
    "\tpushl %edi\n"
    "\tmovl 20(%esp), %eax\n"
    QV_STORE_STATE_POINTER
    "\tmovl %esp, 136(%eax)\n"
    "\tfnstcw 100(%eax)\n"
    "\tstmxcsr 104(%eax)\n"
    "\tmovl %esp, %ecx\n"
    "\tandl $-16, %ecx\n"
    "\tsubl $64, %ecx\n"
    "\taddl 28(%eax), %ecx\n"
    "\tmovl %ecx, 76(%eax)\n"
    "\tmovl %ecx, %esp\n"  // first, so that nothing is written below the stack pointer
    "\tmovl 4(%eax), %edx\n\tmovl %edx, 0(%esp)\n"
    "\tmovl 8(%eax), %edx\n\tmovl %edx, 4(%esp)\n"
    "\tmovl 12(%eax), %edx\n\tmovl %edx, 8(%esp)\n"
    "\tmovl 16(%eax), %edx\n\tmovl %edx, 12(%esp)\n"
    "\tmovl 20(%eax), %edx\n\tmovl %edx, 16(%esp)\n"
    "\tmovl 24(%eax), %edx\n\tmovl %edx, 20(%esp)\n"
    "\tfnclex\n"  // no flag left from before may raise an exception the call's control word unmasks
    "\tfldcw 48(%eax)\n"
    "\tldmxcsr 52(%eax)\n"
    "\tmovl 32(%eax), %ebx\n"
    "\tmovl 36(%eax), %esi\n"
    "\tmovl 40(%eax), %edi\n"
    "\tmovl 44(%eax), %ebp\n"
    "\tcld\n"
    "\tcall *0(%eax)\n"
    QV_LOAD_STATE_POINTER
    "\tmovl %eax, 56(%ecx)\n"
    "\tmovl %ebx, 60(%ecx)\n"
    "\tmovl %esi, 64(%ecx)\n"
    "\tmovl %edi, 68(%ecx)\n"
    "\tmovl %ebp, 72(%ecx)\n"
    "\tmovl %esp, 80(%ecx)\n"
    "\tpushfl\n"
    "\tpopl 84(%ecx)\n"
    "\tfnstcw 88(%ecx)\n"
    "\tstmxcsr 92(%ecx)\n"
    "\tfnstenv 108(%ecx)\n"
    "\tfninit\n"
    "\tfldcw 100(%ecx)\n"
    "\tldmxcsr 104(%ecx)\n"
    "\tcld\n"
    "\tmovl 136(%ecx), %esp\n"
    "\tpopl %edi\n"
    "\tpopl %esi\n"
    "\tpopl %ebx\n"
    "\tpopl %ebp\n"
    "\tret\n"
    QV_END_OF_SECTION);

extern "C" const unsigned char visitStubs[] __asm__("qvStubs");
extern "C" uintptr_t QV_CDECL visitSite(int site, const uint32_t* entry, uint32_t flags) __asm__("qvVisit");

namespace abihost {
namespace {

constexpr size_t stubBytes = 16;
constexpr size_t maxVisits = 512;

struct Recorder {
    bool recording = false;
    size_t count = 0;
    Visit visits[maxVisits];
    MethodBody body = nullptr;
    void* hostCalls[hostLibraryCallCount] = {};  // where each host library call really is
};
Recorder recorder;

struct Environment {
    uint16_t words[14];
};

#if !defined(_WIN32)
void* hostCallAt(int site) {
    if (recorder.hostCalls[site] == nullptr) recorder.hostCalls[site] = dlsym(RTLD_NEXT, hostLibraryCallNames[site]);
    return recorder.hostCalls[site];
}
#else
void* hostCallAt(int site) { return recorder.hostCalls[site]; }
#endif

}  // namespace

const char* siteName(int site) {
    static char names[methodStubCount][32];
    if (site < hostLibraryCallCount) return hostLibraryCallNames[site];
    char* name = names[site - hostLibraryCallCount];
    std::snprintf(name, sizeof names[0], "host method %d", site - hostLibraryCallCount);
    return name;
}

void* methodStub(int stub) {
    return const_cast<unsigned char*>(visitStubs + stubBytes * static_cast<size_t>(methodSite(stub)));
}

void setRecording(bool on) {
    if (on) recorder.count = 0;
    recorder.recording = on;
}
size_t visitCount() { return recorder.count; }
const Visit& visitAt(size_t index) { return recorder.visits[index]; }
void setMethodBody(MethodBody body) { recorder.body = body; }

namespace {
#if defined(_WIN32)
// Points the module's import slots of the host library calls at the stubs, as a loader binding
// another library would.
void routeHostCalls(HMODULE image) {
    for (int site = 0; site < hostLibraryCallCount; ++site) {
        const char* dll = site == hostLibraryCallCount - 1 ? "libmex.dll" : "libmx.dll";
        void** slot = standin::importSlotOf(image, dll, hostLibraryCallNames[site]);
        if (slot == nullptr) continue;  // a call this module file does not make
        DWORD access = 0;
        if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &access)) {
            std::fprintf(stderr, "cannot write the import slot of %s\n", hostLibraryCallNames[site]);
            std::abort();
        }
        recorder.hostCalls[site] = *slot;
        *slot = const_cast<unsigned char*>(visitStubs + stubBytes * static_cast<size_t>(site));
        VirtualProtect(slot, sizeof *slot, access, &access);
    }
}
#endif
}  // namespace

MexEntryPoint moduleEntry() {
    static const MexEntryPoint entry = [] {
        const MexEntryPoint loaded = moduletest::entryPoint();
#if defined(_WIN32)
        routeHostCalls(moduletest::imageHolding(reinterpret_cast<const void*>(loaded)));
#else
        for (int site = 0; site < hostLibraryCallCount; ++site) hostCallAt(site);
#endif
        return loaded;
    }();
    return entry;
}

}  // namespace abihost

uintptr_t visitSite(int site, const uint32_t* entry, uint32_t flags) {
    // Read before anything else here could change it.
    uint16_t controlWord = 0;
    uint32_t mxcsr = 0;
    abihost::Environment environment{};
    asm volatile("fnstcw %0" : "=m"(controlWord));
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
    abihost::Recorder& r = abihost::recorder;
    if (r.recording && r.count < abihost::maxVisits) {
        abihost::Visit& visit = r.visits[r.count++];
        visit.site = site;
        visit.entryStack = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
        visit.flags = flags;
        visit.controlWord = controlWord;
        visit.tagWord = environment.words[4];
        visit.mxcsr = mxcsr;
        std::memcpy(visit.words, entry, sizeof visit.words);
    }
    if (site < abihost::hostLibraryCallCount) return reinterpret_cast<uintptr_t>(abihost::hostCallAt(site));
    if (r.body != nullptr) r.body(site, entry);
    return 0;
}
