/*
 * Records the host calls a module makes, hands out the zeroed memory it asks for, and makes chosen
 * calls fail on demand. The host functions report through logCall or logCallValues, and those that
 * can fail ask takeFailure, which uses up what failCall armed. All of it works on the one
 * Bookkeeping that book returns, with no locking. Blocks from mxCalloc stay allocated until
 * resetBookkeeping frees them, so pointers to them must not outlive that call.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "state.h"

namespace standin {
void resetArrays();
}

namespace standin::detail {
namespace {

struct Bookkeeping {
    std::vector<CallEntry> calls;
    // Counted even while logging is off, so callsOf can exceed the number of entries in the log.
    size_t callCounts[hostCallKinds] = {};
    bool logging = true;
    std::vector<Allocation> allocations;
    // Blocks to free at reset; kept apart from allocations, which clearLogs empties without
    // freeing anything.
    std::vector<void*> owned;
    bool failArmed[hostCallKinds] = {};
    size_t failCountdown[hostCallKinds] = {};
    size_t allocationLimit = size_t{64} << 20;
};

Bookkeeping& book() {
    static Bookkeeping instance;
    return instance;
}

}  // namespace

void logCall(HostCall call, const void* argument) {
    Bookkeeping& b = book();
    ++b.callCounts[static_cast<int>(call)];
    if (b.logging) b.calls.push_back({call, argument, {0, 0, 0}});
}

void logCallValues(HostCall call, size_t first, size_t second, size_t third) {
    Bookkeeping& b = book();
    ++b.callCounts[static_cast<int>(call)];
    if (b.logging) b.calls.push_back({call, nullptr, {first, second, third}});
}

// A failure fires once and then disarms: after failCall(call, 2) two calls pass, the third fails
// and the fourth passes again.
bool takeFailure(HostCall call) {
    Bookkeeping& b = book();
    const int kind = static_cast<int>(call);
    if (!b.failArmed[kind]) return false;
    if (b.failCountdown[kind] > 0) {
        --b.failCountdown[kind];
        return false;
    }
    b.failArmed[kind] = false;
    return true;
}

void* ownedCalloc(size_t count, size_t size) {
    // Zero counts and sizes become 1, so a null from calloc can only mean that memory ran out,
    // never an empty request.
    void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (block == nullptr) std::abort();
    book().owned.push_back(block);
    return block;
}

}  // namespace standin::detail

using standin::detail::book;

extern "C" void* QV_CDECL mxCalloc(size_t count, size_t elementSize) {
    standin::detail::Bookkeeping& b = book();
    void* block = nullptr;
    const bool overflows = elementSize != 0 && count > SIZE_MAX / elementSize;
    // The armed failure is asked first, so even an overflowing request uses up a step of its
    // countdown. The overflow test must precede the product: with a 32-bit size_t, 0x20000001
    // elements of 8 bytes would wrap to 8 and pass the limit.
    const bool refused = standin::detail::takeFailure(standin::HostCall::calloc) || overflows ||
                         count * elementSize > b.allocationLimit;
    if (!refused) block = standin::detail::ownedCalloc(count, elementSize);
    standin::detail::logCall(standin::HostCall::calloc, block);
    // Refused requests are recorded too, with a null block.
    b.allocations.push_back({block, count, elementSize});
    return block;
}

namespace standin {

const char* hostCallName(HostCall call) {
    // Indexed by the numeric value of HostCall, so the order here must follow the enumeration.
    static const char* const names[hostCallKinds] = {"mxGetPr",     "mxGetM",   "mxGetN",
                                                     "mxIsComplex", "mxIsNumeric", "mxCreateDoubleMatrix",
                                                     "mxCalloc",    "mexErrMsgTxt", "mxGetScalar",
                                                     "mxIsDouble",  "mxIsSparse"};
    const int kind = static_cast<int>(call);
    return kind >= 0 && kind < hostCallKinds ? names[kind] : "?";
}

size_t callCount() { return book().calls.size(); }
CallEntry callAt(size_t index) { return book().calls.at(index); }
size_t callsOf(HostCall call) { return book().callCounts[static_cast<int>(call)]; }
void setCallLogging(bool on) { book().logging = on; }
size_t allocationCount() { return book().allocations.size(); }
Allocation allocationAt(size_t index) { return book().allocations.at(index); }

void clearLogs() {
    detail::Bookkeeping& b = book();
    b.calls.clear();
    b.allocations.clear();
    for (size_t& n : b.callCounts) n = 0;
}

void failCall(HostCall call, size_t successesFirst) {
    const int kind = static_cast<int>(call);
    book().failArmed[kind] = true;
    book().failCountdown[kind] = successesFirst;
}

void setAllocationLimit(size_t bytes) { book().allocationLimit = bytes; }

void detail::resetBookkeeping() {
    detail::Bookkeeping& b = book();
    for (void* block : b.owned) std::free(block);
    b.owned.clear();
    resetArrays();
    detail::resetPages();
    clearLogs();
    // The countdowns may keep old values, since failCall sets them anew whenever it arms a
    // failure.
    for (bool& armed : b.failArmed) armed = false;
    b.logging = true;
    b.allocationLimit = size_t{64} << 20;
}

}  // namespace standin

// What the error routine, in libmex.dll on Windows, takes from here.
void QV_CDECL standin::logErrorRoutineCall(const char* message) {
    detail::logCall(HostCall::errMsgTxt, message);
}

void QV_CDECL standin::stopOnStrayError(const char* message) {
    std::fprintf(stderr, "host stand-in: mexErrMsgTxt outside a module call: %s\n", message);
    std::abort();
}
