// The check the compiled code makes before a function that holds a buffer returns: the cookie it
// saved on entry (mixed with the stack pointer) must still match. A mismatch means the frame was
// overwritten; the process ends at once, through the system's fast-fail, which no exception
// handler can intercept.
#include <stdint.h>

#include "../../host/calling_convention.h"

extern "C" {

extern uintptr_t __security_cookie;

constexpr unsigned fastFailStackCookieCheck = 2;

void QV_FASTCALL __security_check_cookie(uintptr_t cookie) {
    if (cookie != __security_cookie) __fastfail(fastFailStackCookieCheck);
}

}
