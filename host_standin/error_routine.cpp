// The host's error routine and the call site it unwinds to. Built with g++ into the Linux
// stand-in, with mingw into the Windows stand-in's libmex.dll, and with clang-cl into the libmex.dll
// whose routine throws as hosts built with the platform compiler do (throwing_libmex.cmake).
// clang-cl has no C library headers here, so the one hosted header, <csetjmp>, stays out of that
// build.
#include "error_routine.h"

#if defined(_MSC_VER)
// setjmp and longjmp of the platform compiler's runtime DLL (vcruntime140.def), declared as it
// defines them: a buffer of 16 words. The compiler makes a call of _setjmp one of _setjmp3.
typedef int jmp_buf[16];
extern "C" int __cdecl _setjmp(jmp_buf);
extern "C" [[noreturn]] void __cdecl longjmp(jmp_buf, int);
#define setjmp _setjmp
#else
#include <csetjmp>
#endif

namespace standin {
namespace {

// Whether a C++ exception can leave the module, and how this routine leaves it unless told
// otherwise. clang-cl's exceptions are the platform's own: the system dispatches them along the
// thread's chain of handler registrations, which the module's frames do not interrupt, so that
// build throws, as hosts built with the platform compiler do. mingw links an unwinder into each
// DLL, which finds no unwind data for the module's frames: that build leaves by longjmp only.
// g++'s unwinder reads the module's unwind tables.
#if defined(_MSC_VER)
constexpr bool throwsThroughModule = true;
constexpr ErrorMode ownMode = ErrorMode::exception;
#elif defined(_WIN32)
constexpr bool throwsThroughModule = false;
constexpr ErrorMode ownMode = ErrorMode::jump;
#else
constexpr bool throwsThroughModule = true;
constexpr ErrorMode ownMode = ErrorMode::jump;
#endif

struct HostError {};  // thrown through the module in exception mode

struct ErrorRoutine {
    ErrorMode mode;
    jmp_buf* jumpTarget;  // set while a call in jump mode is running
    bool inCall;
    bool called;          // in this call (the returning mode's outcome)
    char message[maxMessageBytes];
};
// Initialised by the compiler, not at load time: the clang-cl build has no start-up code.
constinit ErrorRoutine routine = {ownMode, nullptr, false, false, {}};

// Copies a text, cut to maxMessageBytes with its NUL.
void copyText(char* out, const char* text) {
    size_t length = 0;
    if (text != nullptr) {
        for (; length + 1 < maxMessageBytes && text[length] != '\0'; ++length) out[length] = text[length];
    }
    out[length] = '\0';
}

void callJumping(CallOutcome* outcome, MexEntryPoint entry, int leftCount, mxArray* leftSlots[], int rightCount,
                 const mxArray* rightArgs[]) {
    jmp_buf target;
    routine.jumpTarget = &target;
    if (setjmp(target) == 0) {
        entry(leftCount, leftSlots, rightCount, rightArgs);
    } else {
        outcome->raisedError = true;
    }
    routine.jumpTarget = nullptr;
}

void callCatching(CallOutcome* outcome, MexEntryPoint entry, int leftCount, mxArray* leftSlots[], int rightCount,
                  const mxArray* rightArgs[]) {
    try {
        entry(leftCount, leftSlots, rightCount, rightArgs);
    } catch (const HostError&) {
        outcome->raisedError = true;
    }
}

}  // namespace

bool setErrorMode(ErrorMode mode) {
    if (mode == ErrorMode::exception && !throwsThroughModule) return false;
    routine.mode = mode;
    return true;
}

void resetErrorRoutine() {
    routine.mode = ownMode;
    routine.message[0] = '\0';
}

void callModuleInto(CallOutcome* outcome, MexEntryPoint entry, int leftCount, mxArray* leftSlots[], int rightCount,
                    const mxArray* rightArgs[]) {
    outcome->raisedError = false;
    outcome->message[0] = '\0';
    routine.message[0] = '\0';
    routine.inCall = true;
    routine.called = false;
    if (routine.mode == ErrorMode::exception) {
        callCatching(outcome, entry, leftCount, leftSlots, rightCount, rightArgs);
    } else if (routine.mode == ErrorMode::jump) {
        callJumping(outcome, entry, leftCount, leftSlots, rightCount, rightArgs);
    } else {
        entry(leftCount, leftSlots, rightCount, rightArgs);
        outcome->raisedError = routine.called;
    }
    routine.inCall = false;
    if (outcome->raisedError) copyText(outcome->message, routine.message);
}

}  // namespace standin

extern "C" void QV_CDECL mexErrMsgTxt(const char* message) {
    standin::logErrorRoutineCall(message);
    if (!standin::routine.inCall) standin::stopOnStrayError(message);
    // The message lives in the module's frame, which unwinding discards: copy it first. A
    // routine that returns keeps the call's first message; a second call shows in the log.
    if (standin::routine.mode == standin::ErrorMode::returning) {
        if (!standin::routine.called) standin::copyText(standin::routine.message, message);
        standin::routine.called = true;
        return;
    }
    standin::copyText(standin::routine.message, message);
    if (standin::routine.mode == standin::ErrorMode::exception) throw standin::HostError{};
    longjmp(*standin::routine.jumpTarget, 1);
}
