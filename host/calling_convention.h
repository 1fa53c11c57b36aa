// The one calling convention every function that crosses the host/module boundary uses:
// the entry point, the eleven host library calls, the count hooks and every method slot.
#pragma once

#if defined(_MSC_VER) || defined(__MINGW32__)
#define QV_CDECL __cdecl
#elif defined(__i386__)
#define QV_CDECL __attribute__((cdecl))
#else
#define QV_CDECL
#endif

// The register convention of the two routines the Windows module offers its loader and its own
// compiled code: the control-flow guard's check and the stack cookie's check, each handed its
// one argument in ECX.
#if defined(_WIN32)
#define QV_FASTCALL __fastcall
#endif

// The records are laid out for a 32-bit little-endian process; refuse anything else.
static_assert(sizeof(void*) == 4, "the host-shared records are defined for a 32-bit process");
static_assert(sizeof(int) == 4 && sizeof(double) == 8, "the host-shared records need 4-byte int, 8-byte double");
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the host-shared records are little-endian");
#endif
