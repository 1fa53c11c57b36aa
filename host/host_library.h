// The host library calls the module makes (ten from the array library, one from the MEX
// library) and the entry point's own type. The module is built against these declarations and
// our host stand-in implements them, so both sides of the boundary share one set of types.
#pragma once

// The compiler's own freestanding header: every compiler that builds against these declarations
// has it, clang-cl without a C library among them.
#include <stddef.h>

#include "calling_convention.h"

// Opaque handle to a host array; the module passes handles on and never looks inside one.
struct mxArray_tag;
typedef struct mxArray_tag mxArray;

// Truth values come back as a byte-sized integer: only the lowest byte is examined, so any
// nonzero byte means true, whatever the host leaves in the rest of the register.
typedef unsigned char HostTruth;

// Complexity argument of mxCreateDoubleMatrix.
enum HostComplexity : int { mxREAL = 0, mxCOMPLEX = 1 };

// The module reaches the host's libraries through its import address table: a call declared as
// an import is one indirect call through the table, where a plain declaration would call a stub
// that jumps there. Only the Windows module files (and the benchmarks' floor, built like them)
// are compiled so; the stand-in defines these calls, and its users call them as any others.
#if defined(_WIN32) && defined(QV_HOST_CALLS_IMPORTED)
#define QV_HOST_CALL __declspec(dllimport)
#else
#define QV_HOST_CALL
#endif

extern "C" {
// Array library (libmx).
// Real data in the array's own class (8 bytes an element only for double, int64 and uint64).
// An array without elements may still have an address here, where nothing may be read; a
// sparse array's data hold only its stored nonzero elements.
QV_HOST_CALL double* QV_CDECL mxGetPr(const mxArray* array);
QV_HOST_CALL double QV_CDECL mxGetScalar(const mxArray* array);  // element 0 as a double, whatever the class
QV_HOST_CALL HostTruth QV_CDECL mxIsDouble(const mxArray* array);
QV_HOST_CALL HostTruth QV_CDECL mxIsSparse(const mxArray* array);
QV_HOST_CALL size_t QV_CDECL mxGetM(const mxArray* array);     // rows
QV_HOST_CALL size_t QV_CDECL mxGetN(const mxArray* array);     // columns
QV_HOST_CALL HostTruth QV_CDECL mxIsComplex(const mxArray* array);
QV_HOST_CALL HostTruth QV_CDECL mxIsNumeric(const mxArray* array);
QV_HOST_CALL mxArray* QV_CDECL mxCreateDoubleMatrix(size_t rows, size_t columns, int complexity);
QV_HOST_CALL void* QV_CDECL mxCalloc(size_t count, size_t elementSize);  // zero-filled; owned by the host

// MEX library (libmex). Reports the text as the error of the current call and does not come
// back to the module (the host unwinds by longjmp or by exception). Callers still return
// right after it, so a host that did come back would find nothing further written.
QV_HOST_CALL void QV_CDECL mexErrMsgTxt(const char* message);
}

// The module's only export, `_mexFunction`: left-hand count, left-hand slots, right-hand count,
// right-hand arguments.
typedef void(QV_CDECL* MexEntryPoint)(int leftCount, mxArray* leftSlots[], int rightCount,
                                      const mxArray* rightArgs[]);

// The name under which hosts look the entry point up.
#define QV_ENTRY_POINT_NAME "_mexFunction"
