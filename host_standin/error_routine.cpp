// The host's error routine and the call site it unwinds to.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state.h"

namespace standin {
namespace {

struct HostError {};  // thrown through the module in exception mode

struct ErrorRoutine {
    ErrorMode mode = ErrorMode::jump;
    std::jmp_buf* jumpTarget = nullptr;  // set while a call through callModule is running
    bool inCall = false;
    char message[maxMessageBytes] = {};
};

ErrorRoutine& routine() {
    static ErrorRoutine instance;
    return instance;
}

void copyMessage(const char* text) {
    char* out = routine().message;
    std::snprintf(out, maxMessageBytes, "%s", text == nullptr ? "" : text);
}

}  // namespace

void setErrorMode(ErrorMode mode) { routine().mode = mode; }

void detail::resetErrorRoutine() {
    routine().mode = ErrorMode::jump;
    routine().message[0] = '\0';
}

void reset() {
    detail::resetBookkeeping();
    detail::resetErrorRoutine();
}

CallOutcome callModule(MexEntryPoint entry, int leftCount, mxArray* leftSlots[], int rightCount,
                       const mxArray* rightArgs[]) {
    ErrorRoutine& r = routine();
    CallOutcome outcome;
    outcome.raisedError = false;
    outcome.message[0] = '\0';
    r.message[0] = '\0';
    r.inCall = true;
    if (r.mode == ErrorMode::exception) {
        try {
            entry(leftCount, leftSlots, rightCount, rightArgs);
        } catch (const HostError&) {
            outcome.raisedError = true;
        }
    } else {
        std::jmp_buf target;
        r.jumpTarget = &target;
        if (setjmp(target) == 0) {
            entry(leftCount, leftSlots, rightCount, rightArgs);
        } else {
            outcome.raisedError = true;
        }
        r.jumpTarget = nullptr;
    }
    r.inCall = false;
    if (outcome.raisedError) std::memcpy(outcome.message, r.message, maxMessageBytes);
    return outcome;
}

}  // namespace standin

extern "C" void QV_CDECL mexErrMsgTxt(const char* message) {
    standin::detail::logCall(standin::HostCall::errMsgTxt, message);
    standin::ErrorRoutine& r = standin::routine();
    if (!r.inCall) {
        std::fprintf(stderr, "host stand-in: mexErrMsgTxt outside a module call: %s\n", message);
        std::abort();
    }
    // The message lives in the module's frame, which unwinding discards: copy it first.
    standin::copyMessage(message);
    if (r.mode == standin::ErrorMode::exception) throw standin::HostError{};
    std::longjmp(*r.jumpTarget, 1);
}
