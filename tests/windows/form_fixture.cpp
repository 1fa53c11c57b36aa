// One defect added to an otherwise complete module file, so the form check can be seen to catch
// it: built into copies of the module with QV_FORM_FIXTURE naming the defect (or, for the C
// runtime, linked into one).
#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstddef>

#include "host/calling_convention.h"

#if QV_FORM_FIXTURE_EXTRA_EXPORT
// A second export beside the entry point.
extern "C" __declspec(dllexport) int QV_CDECL qvFixtureExtraExport() { return 1; }
#elif QV_FORM_FIXTURE_FOREIGN_IMPORT
// A call into a DLL that a module must not need.
extern "C" int QV_CDECL qvFixtureForeignImport() { return MessageBeep(0) ? 1 : 0; }
#elif QV_FORM_FIXTURE_EXTRA_HOST_CALL
// A host call beyond those the module makes.
extern "C" __declspec(dllimport) void QV_CDECL mxFree(void* block);
extern "C" void QV_CDECL qvFixtureExtraHostCall(void* block) { mxFree(block); }
#elif QV_FORM_FIXTURE_C_LIBRARY_CALL
// A call into the C library, which the Linux module file must not need.
#include <cstring>
extern "C" size_t QV_CDECL qvFixtureLibraryCall(const char* text) { return std::strlen(text); }
#elif QV_FORM_FIXTURE_C_RUNTIME
// Nothing added here: the defect is the C runtime that the fixture is linked with.
#else
#error "name the defect"
#endif
