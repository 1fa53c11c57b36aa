// The host's error routine as the stand-in's libmex exports it: mexErrMsgTxt (host/host_library.h)
// and the call site it unwinds to. Only the C ABI and plain types cross here and nothing needs a
// hosted header, so that a libmex built by another compiler, clang-cl, whose C++ exceptions are
// the platform's own (host_standin/throwing_libmex.cmake), serves the same programs and modules.
#pragma once

#include "../host/host_library.h"
#include "exports.h"

namespace standin {

// How the error routine leaves the module: longjmp back to the call site, or a C++ exception
// caught there; either way mexErrMsgTxt never returns to the module. Or it does return, as the
// module's callers allow for (host/host_library.h): the call site then learns of the error when
// the module returns, and the module must have written nothing more by then.
enum class ErrorMode : int { jump, exception, returning };

constexpr size_t maxMessageBytes = 1024;
struct CallOutcome {
    bool raisedError;                 // the call ended through mexErrMsgTxt (or called it, when it returns)
    char message[maxMessageBytes];    // its text (the first, when it returns), copied before unwinding
};

extern "C" {
// Chooses how the routine leaves the module. False, with the way unchanged, when this libmex
// cannot leave that way: an exception of the mingw build cannot pass the module's frames.
QV_ERROR_ROUTINE_API bool QV_CDECL setErrorMode(ErrorMode mode);
// Back to the routine's own way out: by exception in the clang-cl build, as hosts built with the
// platform compiler leave; by longjmp in the others.
QV_ERROR_ROUTINE_API void QV_CDECL resetErrorRoutine();
// Calls the module's entry point as the host does; `outcome` says whether the call ended through
// mexErrMsgTxt, and with what text.
QV_ERROR_ROUTINE_API void QV_CDECL callModuleInto(CallOutcome* outcome, MexEntryPoint entry, int leftCount,
                                                  mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]);

// What the routine takes from the rest of the stand-in (libmx.dll on Windows): the call log's
// entry for mexErrMsgTxt, and the end of a program that calls it outside a module call.
QV_STANDIN_API void QV_CDECL logErrorRoutineCall(const char* message);
[[noreturn]] QV_STANDIN_API void QV_CDECL stopOnStrayError(const char* message);
}

}  // namespace standin
