#include "processes/windows_exceptions.h"

#include <cstdio>

#include <windows.h>

namespace qvhost {
namespace {

struct ExceptionName {
    DWORD code;
    const char* meaning;
};
const ExceptionName exceptionNames[] = {
    {0xC0000005, "access violation"},          {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},  {0xC00000FD, "stack overflow"},
    {0xC0000409, "stack buffer overrun"},      {0xC0000374, "heap corruption"},
    {0x80000003, "breakpoint"},
};

}  // namespace

std::string exceptionName(unsigned long code) {
    char text[64];
    std::snprintf(text, sizeof text, "exception 0x%08lX", code);
    for (const ExceptionName& name : exceptionNames) {
        if (name.code == code) return std::string(text) + ", " + name.meaning;
    }
    return text;
}

std::string processEndingOf(unsigned long exitCode) {
    if (exitCode < 0x80000000ul) return "exited with status " + std::to_string(exitCode);
    return "ended with " + exceptionName(exitCode);
}

}  // namespace qvhost
