// The binary interface of the module file, as a host process meets it. At every call the module
// makes into the host (the host library calls, the error routine, the allocator its count hooks
// use, every host method in a record's slots and its PortMethodTable) the stack is aligned as the
// platform's ABI wants at a call, the direction flag is clear, the x87 stack empty, and the
// floating-point control state is the one the host set; a method's arguments arrive bit for bit.
// Every call the host makes into the module (the entry point, and the functions a sizes call
// installs) keeps ebx, esi, edi, ebp and esp, and returns with the direction flag clear, the x87
// stack empty and the floating-point control state as it was, or as a host method left it. A
// method may call the module again before it returns, and the text it leaves in errorText stays.
//
// Linux i386 wants the stack 16-byte aligned at every call, so the host calls the module so and
// the module must keep it. On Windows a function may count on 4 bytes only: the module is called
// at each of the four offsets from a 16-byte boundary, and must work, and keep 4, at each.
//
// Every call is made on a stack whose bytes below the caller hold a fill byte of 0x80 or more, so
// that a value the module read from stack it did not write is negative as a signed number.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include "kernel_pages.h"
#endif

#include "abi_host.h"

namespace {

using abihost::CallState;
using abihost::Visit;

// ---- What the host sets, and what a call into the host may count on ---------------------------
#if defined(_WIN32)
constexpr uint32_t entryOffsets[] = {0, 4, 8, 12};
// Offsets from a 16-byte boundary that esp has at the call instruction. Each must be a multiple of
// 4, or every visit would fail the alignment property through the test's own doing.
constexpr uint32_t alignmentAtCall = 4;
#else
constexpr uint32_t entryOffsets[] = {0};
// What esp must be a multiple of at a call the module makes, before the return address is pushed.
// The first of visitProperties adds that pushed word back before it divides.
constexpr uint32_t alignmentAtCall = 16;
#endif

// One control state for both units, the x87 and SSE. The name ends up in the failure traces and in
// the list of states not tested, so it should read well after a comma.
struct FloatingPoint {
    const char* name;
    uint16_t controlWord;
    uint32_t mxcsr;
};
// The fields can be read off the bits: in 0x0E7F, bits 10-11 are 11 (toward zero) and bits 8-9 are
// 10 (53-bit), and 0x7F80 has the same rounding in bits 13-14. 0x0360 and 0x1000 leave only the
// precision exception masked, so an invalid operation or a division by zero in the module faults.
// 0x9FC0 is the default 0x1F80 with 0x8000 (flush to zero) and 0x40 (denormals are zero) added.
const FloatingPoint floatingPointStates[] = {
    {"the processor's defaults", 0x037F, 0x1F80},
    {"53-bit precision, rounding toward zero", 0x0E7F, 0x7F80},
    {"every exception unmasked but precision", 0x0360, 0x1000},
    {"flush to zero and denormals are zero", 0x037F, 0x9FC0},
};
// What a host method sets for itself, which the host must find when the module returns.
constexpr FloatingPoint methodsOwn = {"a host method's own: 24-bit precision, rounding down", 0x047F, 0x3F80};
// Reserved bits are left out, since the processor may read them back otherwise than they were
// written. 0x3F covers the masks, 0x300 the precision and 0xC00 the rounding; so 0x037F and 0x033F
// compare as equal.
constexpr uint16_t controlWordBits = 0x0F3F;  // exception masks, precision, rounding
// The six low bits are sticky: ordinary arithmetic in the call may set them, which is no change of
// the host's state. After an inexact result 0x1F80 reads 0x1FA0, and both give 0x1F80 under this
// mask.
constexpr uint32_t mxcsrControlBits = 0xFFC0;  // all but the exception flags
// Bit 10 of EFLAGS. Compiled code counts on it being clear when a function is entered and when it
// returns; set, it makes string instructions such as rep movs run downwards in memory.
constexpr uint32_t directionFlag = 0x400;
// The tag word has two bits for each of the eight x87 registers, and 11 means empty. One value
// left on the stack clears at least one of the bits.
constexpr uint16_t emptyTagWord = 0xFFFF;

const char* const registerNames[4] = {"ebx", "esi", "edi", "ebp"};
// In the order of CallState::given and CallState::kept: ebx, esi, edi, ebp. The four differ, so
// registers put back in each other's place are noticed as well as lost ones.
constexpr uint32_t givenRegisters[4] = {0xB1B2B3B4, 0x5A5B5C5D, 0xD0D1D2D3, 0xE0E1E2E3};

// Four such bytes read as an int give 0xE5E5E5E5, which is -437918235; a count or index taken from
// unwritten stack is then far out of range instead of a plausible zero.
constexpr unsigned char stackFillByte = 0xE5;

// One way to make a call: a stack offset with a floating-point state. The tests repeat their calls
// for each setting that settings() gives.
struct Setting {
    // The assembly rounds esp down to 16, lowers it by 64 and adds this. At the largest offset,
    // 12, there remain 52 bytes, which hold the six argument words (24 bytes) below the saved
    // registers.
    uint32_t offset;
    FloatingPoint floatingPoint;
    std::string name() const {
        return std::string("esp at the call 16n+") + std::to_string(offset) + ", " + floatingPoint.name;
    }
};

// Whether this processor (or what runs the program: valgrind keeps only the rounding mode) holds
// the floating-point state as set.
bool processorHolds(const FloatingPoint& fp) {
    uint16_t savedWord = 0, word = 0;
    uint32_t savedMxcsr = 0, mxcsr = 0;
    // The caller's state is saved first, because the next statement puts it back from these two
    // variables.
    asm volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(savedWord), "=m"(savedMxcsr));
    // Loading, reading back and restoring stay in one asm statement, so that no compiled code runs
    // under the state being tried. fnclex comes first: an x87 exception flag still set from
    // earlier would otherwise raise its exception once fldcw unmasks it.
    asm volatile("fnclex\n\tfldcw %2\n\tldmxcsr %3\n\tfnstcw %0\n\tstmxcsr %1\n\tfldcw %4\n\tldmxcsr %5"
                 : "=m"(word), "=m"(mxcsr)
                 : "m"(fp.controlWord), "m"(fp.mxcsr), "m"(savedWord), "m"(savedMxcsr));
    return (word & controlWordBits) == (fp.controlWord & controlWordBits) &&
           (mxcsr & mxcsrControlBits) == (fp.mxcsr & mxcsrControlBits);
}

// Gives every held state at every entry offset: at most 4 times 4 settings on Windows and 4
// elsewhere. Names of states not held are appended to notHeld, which is not cleared here, so the
// caller should pass an empty string.
std::vector<Setting> settings(std::string& notHeld) {
    std::vector<Setting> all;
    for (const FloatingPoint& fp : floatingPointStates) {
        if (!processorHolds(fp)) {
            notHeld += std::string(notHeld.empty() ? "" : "; ") + fp.name;
            // A state the processor does not keep would fail every comparison whatever the module
            // did, so it is reported and left out instead.
            continue;
        }
        for (uint32_t offset : entryOffsets) all.push_back({offset, fp});
    }
    return all;
}

// ---- Calls made through the assembly ------------------------------------------------------------
// A fault in a call (a floating-point exception the host left unmasked, an access that faults)
// ends the program: it first says in which call.
std::string currentCall;

#if defined(_WIN32)
// Runs when no handler took the exception. Answering EXCEPTION_CONTINUE_SEARCH lets the system's
// usual handling go on, so the process still ends with the original exception.
LONG WINAPI sayWhichCall(EXCEPTION_POINTERS* exception) {
    std::fprintf(stderr, "exception 0x%08lX in the call: %s\n",
                 static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode), currentCall.c_str());
    return EXCEPTION_CONTINUE_SEARCH;
}
void sayWhichCallOnAFault() { SetUnhandledExceptionFilter(&sayWhichCall); }
#else
// Uses write and no stdio, because a signal handler may only call async-signal-safe functions: the
// fault may have struck while a stdio lock was held. currentCall is set before the call starts and
// is only read here.
void sayWhichCall(int) {
    // Then the signal's own action, once the faulting instruction runs again.
    constexpr char text[] = "a fault signal in the call: ";
    // The length leaves out the terminating zero of the text.
    if (write(STDERR_FILENO, text, sizeof text - 1) < 0 || write(STDERR_FILENO, currentCall.data(), currentCall.size()) < 0 ||
        write(STDERR_FILENO, "\n", 1) < 0) {
        // nothing more can be said
    }
}
void sayWhichCallOnAFault() {
    struct sigaction action = {};
    action.sa_handler = &sayWhichCall;
    // SA_RESETHAND restores the default action as the handler is entered, and SA_NODEFER leaves
    // the signal unblocked. On return the same instruction faults again and the default action
    // ends the program, so the exit status still tells which signal it was. Without the reset the
    // handler would run for ever.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) sigaction(signal, &action, nullptr);
}
#endif

// Its frame lies right below its caller's, where the frames of the caller's next call will lie.
__attribute__((noinline)) void fillStackBelowCaller() {
    // Volatile, because nothing reads the array and the compiler could otherwise drop the stores.
    // Inlined, the array would become part of the caller's own frame, and the next call's frames
    // would lie below it, outside the filled bytes.
    volatile unsigned char area[16384];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = stackFillByte;
}

// Builds the input half of a CallState. Words not given stay zero, as do the result fields until
// the assembly writes them. `args` holds six words and the count is not checked here, so pass no
// more than six.
CallState stateFor(const Setting& setting, const void* target, std::initializer_list<uint32_t> args) {
    CallState state{};
    state.target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target));
    size_t i = 0;
    for (uint32_t arg : args) state.args[i++] = arg;
    state.offset = setting.offset;
    for (int r = 0; r < 4; ++r) state.given[r] = givenRegisters[r];
    state.controlWord = setting.floatingPoint.controlWord;
    state.mxcsr = setting.floatingPoint.mxcsr;
    return state;
}

// A pointer as the one stack word it takes in a cdecl call; the cast loses nothing, since the
// programs are 32-bit.
template <typename T>
uint32_t word(T* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// What the entry point's call returned with; not returned when the error routine left it.
struct Returned {
    std::string call;
    // When false, only the inputs in `state` mean anything: the assembly was left before it wrote
    // the registers and flags the callee came back with, so check this before you read them.
    bool returned;
    CallState state;
};

// Shared by callModule and entryThroughState, whose signature is the entry point's and has no room
// for a state. Being a global, it also outlives the frames that the error routine abandons. One
// call at a time may use it.
CallState pending;
bool pendingReturned = false;

// Stands in for the entry point: standin::callModuleInto calls it with the module's arguments, and
// it passes them on through the assembly, where the offset, registers and floating-point state are
// applied. So the error routine's way out and the chosen processor state work in the same call.
void QV_CDECL entryThroughState(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    // Must come right before the call through the assembly, from the same frame: the module's
    // frames then fall on the filled bytes. A deeper call in between would leave its own values
    // there.
    fillStackBelowCaller();
    pending.args[0] = static_cast<uint32_t>(leftCount);
    pending.args[1] = word(leftSlots);
    pending.args[2] = static_cast<uint32_t>(rightCount);
    pending.args[3] = word(rightArgs);
    abihost::callWithState(&pending);
    // Reached only when the module returns; an error routine that leaves the call skips it.
    pendingReturned = true;
}

// The entry point called as the host calls it, the error routine's way out included.
Returned callModule(const std::string& what, const Setting& setting, int leftCount, mxArray* leftSlots[],
                    std::vector<const mxArray*> rightArgs, standin::CallOutcome* outcome = nullptr) {
    currentCall = what + "; " + setting.name();
    pending = stateFor(setting, reinterpret_cast<const void*>(abihost::moduleEntry()), {});
    pendingReturned = false;
    uint16_t controlWord = 0;
    uint32_t mxcsr = 0;
    // Kept for the case that the error routine leaves the call. The part of the assembly that
    // restores the caller's control state is then never run, and the test would go on with, say,
    // exceptions unmasked.
    asm volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(controlWord), "=m"(mxcsr));
    standin::CallOutcome own{};
    standin::callModuleInto(outcome != nullptr ? outcome : &own, &entryThroughState, leftCount, leftSlots,
                            static_cast<int>(rightArgs.size()), rightArgs.data());
    // Left through the error routine, the call did not put the test's own state back.
    asm volatile("fninit\n\tfldcw %0\n\tldmxcsr %1\n\tcld" : : "m"(controlWord), "m"(mxcsr));
    // `pending` is copied out, so the next call may overwrite it.
    return {what, pendingReturned, pending};
}

// A function the module installed, called as the host calls it.
Returned callInstalled(const std::string& what, const Setting& setting, const void* function,
                       std::initializer_list<uint32_t> args) {
    currentCall = what + "; " + setting.name();
    CallState state = stateFor(setting, function, args);
    fillStackBelowCaller();
    abihost::callWithState(&state);
    // Nothing here gives the error routine a way out, so getting to this line means that the
    // function returned.
    return {what, true, state};
}

// Makes a new 0 by 0 double array at each call, for the arguments whose content the calls here
// leave open.
const mxArray* empty() { return standin::makeArray(standin::ArrayClass::doubleClass, 0, 0); }

// A method call is told from a sizes call by its left count of -1. The record's address travels in
// the second left slot, cast to mxArray*, and the flag as the fourth right argument.
Returned methodCall(const std::string& what, const Setting& setting, BlockRecord* record, double flag) {
    mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
    return callModule(what, setting, -1, leftSlots, {empty(), empty(), empty(), standin::makeScalar(flag)});
}

// A sizes call has a left count of 1 and the flag 0. The second right argument carries the
// record's address, or is empty for a null record, which makes the module allocate a record of its
// own.
Returned sizesCall(const std::string& what, const Setting& setting, const BlockRecord* record,
                   standin::CallOutcome* outcome = nullptr, mxArray** vector = nullptr) {
    mxArray* leftSlots[2] = {nullptr, nullptr};
    const mxArray* carrier = record != nullptr ? standin::makeRecordCarrier(record) : empty();
    Returned r = callModule(what, setting, 1, leftSlots, {empty(), carrier, empty(), standin::makeScalar(0)}, outcome);
    // The slot began as null, so a null here means the call gave no vector, as when the error
    // routine left it.
    if (vector != nullptr) *vector = leftSlots[0];
    return r;
}

// ---- The host methods a record offers ---------------------------------------------------------
enum class Shape { record, portValue, portSampleTime, portDims };
struct MethodSlot {
    // The flag that makes the module call this slot.
    double flag;
    const char* name;
    bool inTable;  // in the record's PortMethodTable, not the record
    // Counted from the start of the record or of its PortMethodTable, as inTable says; a wrong
    // pairing would write the stub over some other field.
    size_t offset;
    // What follows the record on the method's stack: nothing (record), port index and an int
    // (portValue), port index and two doubles (portSampleTime), or port index and a pointer
    // (portDims). expectArguments checks by this.
    Shape shape;
};
// A row's index is its stub number, so row 2 (flag 113) arrives at site 11 + 2 = 13. There must be
// methodStubCount rows: with fewer, the last would be empty, with a null name. The two width
// methods appear twice, since one slot serves two flags with different arguments.
const MethodSlot methodSlots[abihost::methodStubCount] = {
    {111, "workWidthsMethod", false, offsetof(BlockRecord, workWidthsMethod), Shape::record},
    {112, "checkParamsMethod", false, offsetof(BlockRecord, checkParamsMethod), Shape::record},
    {113, "inputDataTypeMethod", false, offsetof(BlockRecord, inputDataTypeMethod), Shape::portValue},
    {114, "outputDataTypeMethod", false, offsetof(BlockRecord, outputDataTypeMethod), Shape::portValue},
    {115, "inputWidthMethod as a width method", false, offsetof(BlockRecord, inputWidthMethod), Shape::portValue},
    {116, "outputWidthMethod as a width method", false, offsetof(BlockRecord, outputWidthMethod), Shape::portValue},
    {120, "inputComplexMethod", false, offsetof(BlockRecord, inputComplexMethod), Shape::portValue},
    {121, "outputComplexMethod", false, offsetof(BlockRecord, outputComplexMethod), Shape::portValue},
    {122, "inputSampleTimeMethod", false, offsetof(BlockRecord, inputSampleTimeMethod), Shape::portSampleTime},
    {123, "outputSampleTimeMethod", false, offsetof(BlockRecord, outputSampleTimeMethod), Shape::portSampleTime},
    {126, "inputWidthMethod as a dimension-info method", false, offsetof(BlockRecord, inputWidthMethod), Shape::portDims},
    {127, "outputWidthMethod as a dimension-info method", false, offsetof(BlockRecord, outputWidthMethod), Shape::portDims},
    {128, "PortMethodTable inputFrameDataMethod", true, offsetof(PortMethodTable, inputFrameDataMethod), Shape::portValue},
    {131, "PortMethodTable defaultDimsMethod", true, offsetof(PortMethodTable, defaultDimsMethod), Shape::record},
    {132, "PortMethodTable defaultDataTypesMethod", true, offsetof(PortMethodTable, defaultDataTypesMethod), Shape::record},
    {133, "PortMethodTable defaultComplexMethod", true, offsetof(PortMethodTable, defaultComplexMethod), Shape::record},
};

std::string methodCallName(int stub) {
    return "method call, flag " + std::to_string(static_cast<int>(methodSlots[stub].flag)) + ", " + methodSlots[stub].name;
}

// What the host hands a method besides the record.
struct MethodArguments {
    int32_t portIndex = 0;
    int32_t methodArg = 0;
    uint64_t sampleTime = 0, offsetTime = 0;  // the doubles' bits
    void* dimsArg = nullptr;
};

// A host record with the stub of `stub` in its method's slot, the arguments set.
standin::HostRecord hostWithMethod(int stub, const MethodArguments& args = {}) {
    standin::HostRecord host = standin::makeHostRecord();
    const MethodSlot& slot = methodSlots[stub];
    void* method = abihost::methodStub(stub);
    unsigned char* base = slot.inTable ? reinterpret_cast<unsigned char*>(host.portMethods)
                                       : reinterpret_cast<unsigned char*>(host.record);
    // Copied as bytes, because the slots have different function pointer types and only their
    // offset is known here.
    std::memcpy(base + slot.offset, &method, sizeof method);
    // Flags 115 and 126 share inputWidthMethod; this bit in the port flags says that the slot
    // holds the dimension-info kind. Rows 10 and 11 set it, rows 4 and 5 leave it clear.
    if (slot.shape == Shape::portDims) host.record->sizes[sizesWordPortFlags] |= portFlagDimensionInfoSlots;
    // The port index goes into the record's own sizes words; the other arguments go into the model
    // info. All are set for every stub, whatever its shape, and the module has to pick the ones
    // the method takes.
    host.record->sizes[sizesWordIndexArg] = static_cast<uint32_t>(args.portIndex);
    host.modelInfo->methodArg = args.methodArg;
    // The bits are copied, not assigned as a double: an x87 load would turn a signalling NaN into
    // a quiet one before the module ever saw it.
    std::memcpy(&host.modelInfo->sampleTimeArg, &args.sampleTime, sizeof(double));
    std::memcpy(&host.modelInfo->offsetTimeArg, &args.offsetTime, sizeof(double));
    host.modelInfo->dimsArg = args.dimsArg;
    return host;
}

// ---- The calls: every call the module makes into the host is made by one of these ---------------
struct CallForm {
    // More than a label: a form whose name contains "(the error routine)" is allowed to have no
    // call that returns, so keep those words for forms the error routine leaves.
    std::string name;
    // Makes the form's calls in order and gives one Returned for each, including any that did not
    // return.
    std::function<std::vector<Returned>(const Setting&)> run;
};

// Only describes the calls; records are made when a form runs. Call standin::reset() before each
// run, since the form with the count hooks takes the first allocation as its record.
std::vector<CallForm> callForms() {
    std::vector<CallForm> forms;
    for (int stub = 0; stub < abihost::methodStubCount; ++stub) {
        const std::string name = methodCallName(stub);
        // Captured by value, as the function outlives both the loop and callForms().
        forms.push_back({name, [stub, name](const Setting& s) {
                             return std::vector<Returned>{methodCall(name, s, hostWithMethod(stub).record, methodSlots[stub].flag)};
                         }});
    }
    // Flags run on an untouched host record, with no stub in any slot. They lead into the module's
    // own methods and fallbacks, or to no method at all.
    const struct {
        double flag;
        const char* what;
    } ownMethods[] = {{101, "the block's sample times"}, {103, "the variable-hit fallback"}, {104, "the block's outputs"},
                      {107, "the block's terminate"}, {108, "the zero-crossings fallback"}, {102, "a flag without a method"},
                      {134, "a flag past the last"}};
    for (const auto& own : ownMethods) {
        const std::string name = std::string("method call, flag ") + std::to_string(static_cast<int>(own.flag)) + ", " + own.what;
        const double flag = own.flag;
        forms.push_back({name, [name, flag](const Setting& s) {
                             return std::vector<Returned>{methodCall(name, s, standin::makeHostRecord().record, flag)};
                         }});
    }
    // The two dialog parameters follow the four fixed right arguments, which makes six.
    forms.push_back({"sizes call from the command line, with two dialog parameters", [](const Setting& s) {
                         mxArray* leftSlots[2] = {nullptr, nullptr};
                         return std::vector<Returned>{callModule("the sizes call", s, 1, leftSlots,
                                                                 {empty(), empty(), empty(), standin::makeScalar(0),
                                                                  standin::makeScalar(1), standin::makeScalar(2)})};
                     }});
    forms.push_back({"sizes call with a host record", [](const Setting& s) {
                         return std::vector<Returned>{sizesCall("the sizes call", s, standin::makeHostRecord().record)};
                     }});
    forms.push_back({"sizes call with a host record of another name (the error routine)", [](const Setting& s) {
                         return std::vector<Returned>{sizesCall("the sizes call", s, standin::makeHostRecord("other").record)};
                     }});
    forms.push_back({"sizes call whose flag is not an integer (the error routine)", [](const Setting& s) {
                         mxArray* leftSlots[2] = {nullptr, nullptr};
                         return std::vector<Returned>{callModule("the sizes call", s, 1, leftSlots,
                                                                 {empty(), empty(), empty(), standin::makeScalar(0.5)})};
                     }});
    // Here the module goes on after its call of the error routine, and so has to return in order.
    // The name lacks the words in parentheses that excuse a form from returning.
    forms.push_back({"sizes call whose flag is not an integer, the error routine returning", [](const Setting& s) {
                         standin::setErrorMode(standin::ErrorMode::returning);
                         mxArray* leftSlots[2] = {nullptr, nullptr};
                         Returned r = callModule("the sizes call", s, 1, leftSlots,
                                                 {empty(), empty(), empty(), standin::makeScalar(0.5)});
                         // The mode is put back at once, so that the next form's error routine
                         // leaves the call again.
                         standin::resetErrorRoutine();
                         return std::vector<Returned>{r};
                     }});
    forms.push_back({"the methods a host sizes call installs, called by the host", [](const Setting& s) {
                         const standin::HostRecord host = standin::makeHostRecord();
                         // Has to come first: it installs the functions whose pointers the
                         // following lines read from the record.
                         std::vector<Returned> calls = {sizesCall("the sizes call", s, host.record)};
                         BlockRecord* r = host.record;
                         const uint32_t record = word(r);
                         calls.push_back(callInstalled("sizesMethod", s, reinterpret_cast<const void*>(r->sizesMethod), {record}));
                         calls.push_back(callInstalled("sampleTimesMethod", s, reinterpret_cast<const void*>(r->sampleTimesMethod), {record}));
                         calls.push_back(callInstalled("varHitMethod", s, reinterpret_cast<const void*>(r->varHitMethod), {record}));
                         // Takes a second argument after the record, passed here as 0.
                         calls.push_back(callInstalled("outputsMethod", s, reinterpret_cast<const void*>(r->outputsMethod), {record, 0}));
                         calls.push_back(callInstalled("zeroCrossingsMethod", s, reinterpret_cast<const void*>(r->zeroCrossingsMethod), {record}));
                         calls.push_back(callInstalled("terminateMethod", s, reinterpret_cast<const void*>(r->terminateMethod), {record}));
                         return calls;
                     }});
    forms.push_back({"the count hooks of a stand-alone record, called by the host (their allocator)", [](const Setting& s) {
                         std::vector<Returned> calls = {sizesCall("the sizes call", s, nullptr)};
                         // With a null record the module makes its own, and this counts on that
                         // being the first allocation since the reset.
                         auto* r = static_cast<BlockRecord*>(standin::allocationAt(0).block);
                         const auto in = reinterpret_cast<const void*>(r->inputCountHook);
                         const auto out = reinterpret_cast<const void*>(r->outputCountHook);
                         calls.push_back(callInstalled("inputCountHook, 3 ports", s, in, {word(r->inputCountHookArg), 3}));
                         calls.push_back(callInstalled("outputCountHook, 2 ports", s, out, {word(r->outputCountHookArg), 2}));
                         calls.push_back(callInstalled("inputCountHook, 0 ports", s, in, {word(r->inputCountHookArg), 0}));
                         // The count goes over as the word 0xFFFFFFFF, which the hook receives as
                         // -1.
                         calls.push_back(callInstalled("outputCountHook, -1 ports", s, out,
                                                       {word(r->outputCountHookArg), static_cast<uint32_t>(-1)}));
                         return calls;
                     }});
    return forms;
}

// ---- The properties ---------------------------------------------------------------------------
struct VisitProperty {
    const char* name;
    // `hostSet` is the state the call was made with. Visits are recorded before a host method's
    // body runs, so it holds even in tests whose method then changes the state.
    bool (*holds)(const Visit&, const FloatingPoint& hostSet);
};
// entryStack is where the return address lies, so esp at the call instruction was 4 higher. At
// 0xFFFFD00C the sum is 0xFFFFD010, a multiple of 16, and the property holds; at 0xFFFFD010 it
// does not.
const VisitProperty visitProperties[] = {
    {"the stack aligned as the platform's ABI wants at a call",
     [](const Visit& v, const FloatingPoint&) { return (v.entryStack + 4) % alignmentAtCall == 0; }},
    {"the direction flag clear", [](const Visit& v, const FloatingPoint&) { return (v.flags & directionFlag) == 0; }},
    {"the x87 stack empty", [](const Visit& v, const FloatingPoint&) { return v.tagWord == emptyTagWord; }},
    {"the x87 control word as the host set it",
     [](const Visit& v, const FloatingPoint& fp) {
         return (v.controlWord & controlWordBits) == (fp.controlWord & controlWordBits);
     }},
    {"MXCSR as the host set it",
     [](const Visit& v, const FloatingPoint& fp) { return (v.mxcsr & mxcsrControlBits) == (fp.mxcsr & mxcsrControlBits); }},
};

struct ReturnProperty {
    const char* name;
    // `expected` is the host's own setting, unless a host method left another state for the host
    // to find.
    bool (*holds)(const CallState&, const FloatingPoint& expected);
};
// esp must come back as it was at the call because a cdecl callee removes nothing but the return
// address; one that also popped a single argument would leave it 4 higher. Element 4 of the x87
// environment is its tag word.
const ReturnProperty returnProperties[] = {
    {"ebx kept", [](const CallState& s, const FloatingPoint&) { return s.kept[0] == s.given[0]; }},
    {"esi kept", [](const CallState& s, const FloatingPoint&) { return s.kept[1] == s.given[1]; }},
    {"edi kept", [](const CallState& s, const FloatingPoint&) { return s.kept[2] == s.given[2]; }},
    {"ebp kept", [](const CallState& s, const FloatingPoint&) { return s.kept[3] == s.given[3]; }},
    {"esp kept", [](const CallState& s, const FloatingPoint&) { return s.stackAfter == s.stackAtCall; }},
    {"the direction flag clear", [](const CallState& s, const FloatingPoint&) { return (s.flagsAfter & directionFlag) == 0; }},
    {"the x87 stack empty", [](const CallState& s, const FloatingPoint&) { return s.environment[4] == emptyTagWord; }},
    {"the x87 control word as expected",
     [](const CallState& s, const FloatingPoint& fp) {
         return (s.controlWordAfter & controlWordBits) == (fp.controlWord & controlWordBits);
     }},
    {"MXCSR as expected",
     [](const CallState& s, const FloatingPoint& fp) {
         return (s.mxcsrAfter & mxcsrControlBits) == (fp.mxcsr & mxcsrControlBits);
     }},
};

// The width is fixed at eight digits, which doubleAt relies on when it cuts off the prefix and
// joins two words.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string describe(const Visit& v) {
    return std::string("at ") + abihost::siteName(v.site) + ": esp " + hex(v.entryStack) + ", flags " + hex(v.flags) +
           ", x87 control word " + hex(v.controlWord) + ", tag word " + hex(v.tagWord) + ", MXCSR " + hex(v.mxcsr);
}

// Checks the visits recorded since recording was last turned on. visitsOfSite, if given, needs
// siteCount elements and is added to, not cleared, so one array can count over many runs.
void expectVisitsHold(const FloatingPoint& hostSet, size_t* visitsOfSite = nullptr) {
    for (size_t i = 0; i < abihost::visitCount(); ++i) {
        const Visit& v = abihost::visitAt(i);
        if (visitsOfSite != nullptr) ++visitsOfSite[v.site];
        for (const VisitProperty& p : visitProperties) {
            EXPECT_TRUE(p.holds(v, hostSet)) << p.name << " " << describe(v);
        }
    }
}

void expectReturnHolds(const Returned& r, const FloatingPoint& expected) {
    // Stops this function, as the state of a call that did not return holds no results to check;
    // the calling test goes on.
    ASSERT_TRUE(r.returned) << r.call << " did not return";
    for (const ReturnProperty& p : returnProperties) {
        EXPECT_TRUE(p.holds(r.state, expected))
            << r.call << ": " << p.name << " (ebx " << hex(r.state.kept[0]) << ", esi " << hex(r.state.kept[1]) << ", edi "
            << hex(r.state.kept[2]) << ", ebp " << hex(r.state.kept[3]) << ", esp " << hex(r.state.stackAfter) << " called at "
            << hex(r.state.stackAtCall) << ", flags " << hex(r.state.flagsAfter) << ", tag word " << hex(r.state.environment[4])
            << ", x87 control word " << hex(r.state.controlWordAfter) << " (expected " << hex(expected.controlWord)
            << "), MXCSR " << hex(r.state.mxcsrAfter) << " (expected " << hex(expected.mxcsr) << "))";
    }
}

class Abi : public ::testing::Test {
protected:
    void SetUp() override {
        sayWhichCallOnAFault();
        // Loads the module and finds the real host library calls now, under the test's own
        // floating-point state, so that neither has to happen inside a call made with exceptions
        // unmasked.
        abihost::moduleEntry();
        standin::reset();
        all = settings(notHeld);
        if (!notHeld.empty()) std::printf("not tested: floating-point states this processor does not hold: %s\n", notHeld.c_str());
    }
    void TearDown() override {
        // The recorder is shared by all tests, so recording or a method body left on would carry
        // over into the next one.
        abihost::setRecording(false);
        abihost::setMethodBody(nullptr);
        standin::reset();
    }
    // Runs `check` under every setting on every host method, each on the stand-in's fresh state.
    void forEveryMethod(const std::function<void(const Setting&, int stub)>& check) {
        for (const Setting& setting : all) {
            for (int stub = 0; stub < abihost::methodStubCount; ++stub) {
                SCOPED_TRACE(methodCallName(stub) + "; " + setting.name());
                standin::reset();
                check(setting, stub);
            }
        }
    }
    std::vector<Setting> all;
    std::string notHeld;
};

TEST_F(Abi, EveryCallIntoTheHostFindsTheStackAlignedTheDirectionFlagClearAndTheHostsFloatingPointState) {
    // Counts over all settings and forms together, for the check at the end.
    size_t visitsOfSite[abihost::siteCount] = {};
    for (const Setting& setting : all) {
        for (const CallForm& form : callForms()) {
            SCOPED_TRACE(form.name + "; " + setting.name());
            standin::reset();
            // Turning recording on clears the visits of the previous form; turning it off keeps
            // the new ones for expectVisitsHold.
            abihost::setRecording(true);
            form.run(setting);
            abihost::setRecording(false);
            expectVisitsHold(setting.floatingPoint, visitsOfSite);
        }
    }
    // Every host library call, and every host method, was reached.
    for (int site = 0; site < abihost::siteCount; ++site) {
        // Without this, the properties would hold trivially for a site that is never reached.
        // There are 11 library calls and 16 methods, so 27 sites.
        EXPECT_GT(visitsOfSite[site], 0u) << abihost::siteName(site) << " was never called";
    }
}

TEST_F(Abi, EveryCallIntoTheModuleKeepsTheCalleeSavedRegistersAndLeavesTheHostsState) {
    for (const Setting& setting : all) {
        for (const CallForm& form : callForms()) {
            SCOPED_TRACE(form.name + "; " + setting.name());
            standin::reset();
            size_t returned = 0;
            for (const Returned& r : form.run(setting)) {
                // Its registers were never recorded, so there is nothing to compare.
                if (!r.returned) continue;  // left through the error routine
                ++returned;
                expectReturnHolds(r, setting.floatingPoint);
            }
            // Keeps the skip above from hiding a form in which every call unexpectedly leaves.
            if (form.name.find("(the error routine)") == std::string::npos) {
                EXPECT_GT(returned, 0u) << "no call returned";
            }
        }
    }
}

// ---- A method's arguments ----------------------------------------------------------------------
struct ArgumentCase {
    const char* name;
    // The two values differ in every case, so arguments handed over in the wrong order are
    // noticed.
    int32_t portIndex, methodArg;
};
const ArgumentCase argumentCases[] = {
    {"INT32_MIN and INT32_MAX", INT32_MIN, INT32_MAX},
    {"INT32_MAX and INT32_MIN", INT32_MAX, INT32_MIN},
    {"-1 and 0", -1, 0},
    {"0 and -1", 0, -1},
};

struct DoubleCase {
    const char* name;
    uint64_t bits;
};
// Values that change if they are converted on the way instead of copied. Loaded and stored by the
// x87, 0x7FF0000000000123 would come out as 0x7FF8000000000123; arithmetic under the flush-to-zero
// setting would turn the subnormals into zeros.
const DoubleCase doubleCases[] = {
    {"a signalling NaN with a payload", 0x7FF0000000000123},
    {"a negative signalling NaN", 0xFFF4000000000001},
    {"a quiet NaN with a payload", 0x7FF8DEADBEEF0001},
    {"-0", 0x8000000000000000},
    {"the smallest subnormal", 0x0000000000000001},
    {"the largest subnormal", 0x000FFFFFFFFFFFFF},
    {"a negative subnormal", 0x800FEDCBA9876543},
    {"the smallest normal", 0x0010000000000000},
    {"+infinity", 0x7FF0000000000000},
    {"-infinity", 0xFFF0000000000000},
    {"the largest double", 0x7FEFFFFFFFFFFFFF},
    {"one third", 0x3FD5555555555555},
};
constexpr size_t doubleCaseCount = sizeof doubleCases / sizeof doubleCases[0];

// The bits of the double in two stack words, as text.
std::string doubleAt(const uint32_t* words) { return hex(words[1]) + hex(words[0]).substr(2); }
// Splits the value as it lies on the stack, low word first. One third becomes the words 0x55555555
// and 0x3FD55555, and doubleAt prints the high one first: 0x3FD5555555555555. The temporary vector
// lives until doubleAt has returned.
std::string bitsOf(uint64_t bits) { return doubleAt(std::vector<uint32_t>{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}.data()); }

// The one visit of the method's site in the last call.
const Visit* methodVisit(int stub) {
    const Visit* found = nullptr;
    for (size_t i = 0; i < abihost::visitCount(); ++i) {
        const Visit& v = abihost::visitAt(i);
        // Host library calls made during the same call are recorded too, and passed over here.
        if (v.site != abihost::methodSite(stub)) continue;
        EXPECT_EQ(found, nullptr) << "the method was called twice";
        found = &v;
    }
    EXPECT_NE(found, nullptr) << "the method was not called";
    // Null when the method was not called; the failure is already reported then, and the caller
    // only has to stop.
    return found;
}

void expectArguments(int stub, const standin::HostRecord& host, const MethodArguments& args) {
    const Visit* v = methodVisit(stub);
    if (v == nullptr) return;
    // Visit::words holds eight words. The longest list needs seven: return address, record, port
    // index and two doubles of two words each.
    const uint32_t* a = v->words + 1;  // past the return address
    EXPECT_EQ(a[0], word(host.record)) << "the record";
    switch (methodSlots[stub].shape) {
    case Shape::record:
        break;
    case Shape::portValue:
        EXPECT_EQ(static_cast<int32_t>(a[1]), args.portIndex) << "the port index";
        EXPECT_EQ(static_cast<int32_t>(a[2]), args.methodArg) << "the value";
        break;
    case Shape::portSampleTime:
        EXPECT_EQ(static_cast<int32_t>(a[1]), args.portIndex) << "the port index";
        EXPECT_EQ(doubleAt(a + 2), bitsOf(args.sampleTime)) << "the sample time, bit for bit";
        EXPECT_EQ(doubleAt(a + 4), bitsOf(args.offsetTime)) << "the offset time, bit for bit";
        break;
    case Shape::portDims:
        EXPECT_EQ(static_cast<int32_t>(a[1]), args.portIndex) << "the port index";
        // Compares the address: the method must get the host's own pointer, not one to a copy.
        EXPECT_EQ(a[2], word(args.dimsArg)) << "the dimension data";
        break;
    }
}

TEST_F(Abi, AMethodsArgumentsArriveAsTheHostSetThemTheSignedAtTheirLimitsAndTheDoublesBitForBit) {
    // Only its address is used, as a pointer the test can recognise.
    int dimensionData = 0;
    for (const Setting& setting : all) {
        for (int stub = 0; stub < abihost::methodStubCount; ++stub) {
            const bool sampleTimes = methodSlots[stub].shape == Shape::portSampleTime;
            // Twelve cases for the sample-time methods, four for the others.
            const size_t caseCount = sampleTimes ? doubleCaseCount : sizeof argumentCases / sizeof argumentCases[0];
            for (size_t i = 0; i < caseCount; ++i) {
                MethodArguments args;
                // The integer cases repeat under the longer list of doubles: case 5 of the doubles
                // goes with integer case 5 % 4 = 1.
                const ArgumentCase& c = argumentCases[i % (sizeof argumentCases / sizeof argumentCases[0])];
                args.portIndex = c.portIndex;
                args.methodArg = c.methodArg;
                args.dimsArg = &dimensionData;
                std::string caseName = c.name;
                if (sampleTimes) {
                    args.sampleTime = doubleCases[i].bits;
                    // The list is read backwards for the offset time, so case 0 pairs the first
                    // NaN with one third. The count is even, so no value is paired with itself,
                    // and swapped doubles are noticed.
                    args.offsetTime = doubleCases[doubleCaseCount - 1 - i].bits;
                    caseName += std::string(", ") + doubleCases[i].name + " and " + doubleCases[doubleCaseCount - 1 - i].name;
                }
                SCOPED_TRACE(methodCallName(stub) + ": " + caseName + "; " + setting.name());
                standin::reset();
                const standin::HostRecord host = hostWithMethod(stub, args);
                abihost::setRecording(true);
                const Returned r = methodCall(methodCallName(stub) + ": " + caseName, setting, host.record, methodSlots[stub].flag);
                abihost::setRecording(false);
                EXPECT_TRUE(r.returned);
                expectArguments(stub, host, args);
            }
        }
    }
}

// ---- What a method does -----------------------------------------------------------------------
void QV_CDECL setMethodsOwnFloatingPoint(int, const uint32_t*) {
    // visitSite has read the host's state before it runs this body, and the stub restores only the
    // flags and the stack afterwards, so the module gets control back with these values in force.
    asm volatile("fldcw %0\n\tldmxcsr %1" : : "m"(methodsOwn.controlWord), "m"(methodsOwn.mxcsr));
}

TEST_F(Abi, TheFloatingPointStateAMethodLeavesIsTheOneTheHostFindsWhenTheModuleReturns) {
    if (!processorHolds(methodsOwn)) GTEST_SKIP() << "this processor does not hold " << methodsOwn.name;
    abihost::setMethodBody(&setMethodsOwnFloatingPoint);
    forEveryMethod([&](const Setting& setting, int stub) {
        abihost::setRecording(true);
        const Returned r = methodCall(methodCallName(stub), setting, hostWithMethod(stub).record, methodSlots[stub].flag);
        abihost::setRecording(false);
        expectVisitsHold(setting.floatingPoint);
        // Fails if the module puts back the control state it was entered with: what a host method
        // sets has to reach the host.
        expectReturnHolds(r, methodsOwn);
    });
}

constexpr char methodsText[] = "the text a host method left";

void QV_CDECL leaveText(int, const uint32_t* words) {
    // words[0] is the return address, so words[1] is the method's first argument, the record.
    auto* record = reinterpret_cast<BlockRecord*>(static_cast<uintptr_t>(words[1]));
    record->root->errorText = methodsText;
}

TEST_F(Abi, TheTextAMethodLeavesInErrorTextIsKept) {
    abihost::setMethodBody(&leaveText);
    forEveryMethod([&](const Setting& setting, int stub) {
        const standin::HostRecord host = hostWithMethod(stub);
        expectReturnHolds(methodCall(methodCallName(stub), setting, host.record, methodSlots[stub].flag),
                          setting.floatingPoint);
        // Compares pointers, not characters. The method wrote through `root` and this reads the
        // record itself, so it also needs `root` to lead back to the record.
        EXPECT_EQ(host.record->errorText, methodsText);
    });
}

// Re-entry: the method calls the module's entry point again, three times, before it returns: a
// method call on its own record, a method call on another record, and a host sizes call.
struct Reentry {
    // `other` takes the inner method call, `sized` the inner sizes call; being separate from the
    // outer call's record, they show what each inner call did.
    standin::HostRecord other, sized;
    bool sizesCallRaised;
    int calls;
};
// A global, since a method body is handed only the site and the stack words.
Reentry reentry;

void QV_CDECL callTheModuleAgain(int, const uint32_t* words) {
    ++reentry.calls;
    // Called directly and not through callModule: `pending` and the assembly's saved state pointer
    // each have room for one call, and the outer call is still using them. An inner call through
    // the assembly would make the outer one store its results in the wrong state.
    const MexEntryPoint entry = abihost::moduleEntry();
    mxArray* ownSlots[3] = {nullptr, reinterpret_cast<mxArray*>(static_cast<uintptr_t>(words[1])), nullptr};
    mxArray* otherSlots[3] = {nullptr, reinterpret_cast<mxArray*>(reentry.other.record), nullptr};
    // No row of methodSlots has flag 101, so the inner call on the method's own record reaches no
    // stub, and this body is not entered again.
    const mxArray* sampleTimesFlag[4] = {empty(), empty(), empty(), standin::makeScalar(101)};
    entry(-1, ownSlots, 4, sampleTimesFlag);
    entry(-1, otherSlots, 4, sampleTimesFlag);
    mxArray* sizesSlots[2] = {nullptr, nullptr};
    const mxArray* sizesArgs[4] = {empty(), standin::makeRecordCarrier(reentry.sized.record), empty(), standin::makeScalar(0)};
    entry(1, sizesSlots, 4, sizesArgs);
    // Only the missing vector shows that the inner sizes call went wrong.
    reentry.sizesCallRaised = sizesSlots[0] == nullptr;
}

TEST_F(Abi, AMethodMayCallTheModuleAgainBeforeItReturns) {
    abihost::setMethodBody(&callTheModuleAgain);
    forEveryMethod([&](const Setting& setting, int stub) {
        // Made anew for every method and setting, which also sets the call counter back to 0.
        reentry = {standin::makeHostRecord(), standin::makeHostRecord(), false, 0};
        const standin::HostRecord host = hostWithMethod(stub);
        abihost::setRecording(true);
        const Returned r = methodCall(methodCallName(stub), setting, host.record, methodSlots[stub].flag);
        abihost::setRecording(false);
        // Covers the host library calls of the inner calls as well, since recording stays on while
        // they run.
        expectVisitsHold(setting.floatingPoint);
        expectReturnHolds(r, setting.floatingPoint);
        EXPECT_EQ(reentry.calls, 1);
        // The text is put into the message only on failure, when the pointer is not null.
        EXPECT_EQ(host.record->errorText, nullptr) << host.record->errorText;
        const BlockRecord* records[2] = {host.record, reentry.other.record};
        for (const BlockRecord* record : records) {
            // Both records went through flag 101, the outer one while its own method call was
            // still under way.
            EXPECT_EQ(record->sampleTimes[0], -1.0) << "the inner method call's sample times";
            EXPECT_EQ(record->offsetTimes[0], 1.0);
        }
        EXPECT_FALSE(reentry.sizesCallRaised) << "the inner sizes call gave no vector";
        EXPECT_NE(reentry.sized.record->sizesMethod, nullptr) << "the inner sizes call installed nothing";
    });
}

#if !defined(_WIN32)
// ---- Records and names in memory the kernel sees otherwise than the thread ------------------------
// Each on the filled stack, at the processor's defaults.
const Setting defaults = {0, floatingPointStates[0]};

bool allocatedARecord() {
    for (size_t i = 0; i < standin::allocationCount(); ++i) {
        // A stand-alone record is known by its size alone: count times size must equal
        // sizeof(BlockRecord).
        const standin::Allocation a = standin::allocationAt(i);
        if (a.block != nullptr && a.count * a.size == sizeof(BlockRecord)) return true;
    }
    return false;
}

TEST_F(Abi, AHostRecordInMemoryTheKernelKeepsOutOfItsOwnMapGivesTheStandaloneRecordAndInstallsNothing) {
    const kernelpages::SecretPage secret;
    // Such a page may not be available on the machine; the test is then skipped with the reason,
    // not failed.
    if (secret.page == nullptr) GTEST_SKIP() << secret.whyNot;
    const standin::HostRecord host = standin::makeHostRecord();
    auto* copy = reinterpret_cast<BlockRecord*>(secret.page);
    std::memcpy(copy, host.record, sizeof(BlockRecord));
    // The copied root still points at the original record; the copy has to be its own root to pass
    // for a complete host record.
    copy->root = copy;
    unsigned char before[sizeof(BlockRecord)];
    // Taken after root is changed, or that change would itself count as a write by the module.
    std::memcpy(before, copy, sizeof before);
    standin::CallOutcome outcome{};
    mxArray* vector = nullptr;
    const Returned r = sizesCall("the sizes call", defaults, copy, &outcome, &vector);
    EXPECT_FALSE(outcome.raisedError) << outcome.message;
    expectReturnHolds(r, defaults.floatingPoint);
    EXPECT_NE(vector, nullptr);
    // Compares the whole record, so a single installed method or count would be seen.
    EXPECT_EQ(std::memcmp(before, copy, sizeof before), 0) << "the record in the page was written";
    EXPECT_TRUE(allocatedARecord()) << "no stand-alone record was made";
}

TEST_F(Abi, ARightNameInAPageWhoseProtectionKeyDeniesTheThreadIsTaken) {
    const kernelpages::DeniedPage denied("quorvane_sfun_autodoc");
    if (denied.key < 0) GTEST_SKIP() << denied.whyNot;
    const standin::HostRecord host = standin::makeHostRecord();
    // The name is right, but this thread may not read the page it lies in, so an ordinary load
    // from it would fault.
    host.record->blockName = reinterpret_cast<const char*>(denied.page);
    host.record->blockPath = host.record->blockName;
    standin::CallOutcome outcome{};
    mxArray* vector = nullptr;
    const Returned r = sizesCall("the sizes call", defaults, host.record, &outcome, &vector);
    EXPECT_FALSE(outcome.raisedError) << outcome.message;
    expectReturnHolds(r, defaults.floatingPoint);
    EXPECT_NE(vector, nullptr);
    // Opposite outcome to the test before: here the host's own record must have received the
    // methods, and the next check makes sure that no stand-alone record was allocated.
    EXPECT_NE(host.record->sizesMethod, nullptr) << "the host record was not taken";
    EXPECT_FALSE(allocatedARecord()) << "a stand-alone record was made instead";
}
#endif

}  // namespace
