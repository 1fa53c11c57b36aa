// What the C runtime would give the Windows loader, for a module file without one: the load
// configuration directory (`_load_config_used`, which the linker points the file's header at),
// the stack cookie it names, and the control-flow guard's check pointer. The linker fills in the
// tables and counts through its own symbols; the loader randomises the cookie when it maps the
// file and, in a process that enforces the guard, points the check at its own. Nothing here runs
// at load.
#include "load_configuration.h"

extern "C" {

// The linker's symbols: tables of the image, and numbers written as the address of a symbol.
extern const char __guard_fids_table;
extern const char __guard_fids_count;
extern const char __guard_flags;
extern const char __guard_iat_table;
extern const char __guard_iat_count;
extern const char __guard_longjmp_table;
extern const char __guard_longjmp_count;
extern const char __safe_se_handler_table;
extern const char __safe_se_handler_count;

// The compiled code's stack cookie: the default until the loader replaces it.
uintptr_t __security_cookie = defaultSecurityCookie;

// Where the guard is not enforced, every call may be made: the check returns at once, and keeps
// every register.
void QV_FASTCALL guardCheckNothing(uintptr_t) {}

// Every checked call goes through this pointer. It lies among the read-only data, which the
// loader alone makes writable for as long as it takes to replace it.
#pragma section(".00cfg", read)
__declspec(allocate(".00cfg")) GuardCheckRoutine __guard_check_icall_fptr = &guardCheckNothing;

extern const LoadConfiguration _load_config_used;
const LoadConfiguration _load_config_used = {
    .Size = sizeof(LoadConfiguration),
    .SecurityCookie = &__security_cookie,
    .SEHandlerTable = &__safe_se_handler_table,
    .SEHandlerCount = {&__safe_se_handler_count},
    .GuardCFCheckFunctionPointer = &__guard_check_icall_fptr,
    .GuardCFFunctionTable = &__guard_fids_table,
    .GuardCFFunctionCount = {&__guard_fids_count},
    .GuardFlags = {&__guard_flags},
    .GuardAddressTakenIatEntryTable = &__guard_iat_table,
    .GuardAddressTakenIatEntryCount = {&__guard_iat_count},
    .GuardLongJumpTargetTable = &__guard_longjmp_table,
    .GuardLongJumpTargetCount = {&__guard_longjmp_count},
};

}
