// The parts of a crash report that both platforms' handlers share (module_crash_linux.cpp,
// module_crash_windows.cpp): what it needs, kept where a handler reads it without allocating,
// and the line it is written in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvhost {

constexpr char crashReportStart[] = "qvhost: the module crashed in ";

// What the report needs, kept where a signal handler can read it without allocating.
struct CrashState {
    volatile int running = 0;
    volatile int loading = 0;  // the module is being loaded (running is set too)
    char place[256] = "a call of the module";
    char moduleName[128] = "the module";
    uintptr_t moduleStart = 0, moduleEnd = 0;
};
extern CrashState crashState;

// A line put together without allocating or formatting through the C library.
struct CrashLine {
    char text[768];
    size_t used = 0;
    void add(const char* s) {
        while (*s != '\0' && used < sizeof text - 1) text[used++] = *s++;
    }
    void addHex(uintptr_t value, int digits) {
        static const char hex[] = "0123456789abcdef";
        add("0x");
        for (int i = digits - 1; i >= 0; --i) {
            if (used < sizeof text - 1) text[used++] = hex[(value >> (4 * i)) & 0xF];
        }
    }
    // "x.so+0x11a9" inside the module, the address itself elsewhere.
    void addCodeAddress(uintptr_t address) {
        if (address >= crashState.moduleStart && address < crashState.moduleEnd) {
            add(crashState.moduleName);
            add("+");
            addHex(address - crashState.moduleStart, 4);
        } else {
            addHex(address, 2 * static_cast<int>(sizeof address));
        }
    }
};

// The extent of the loaded module file whose entry point is `entry`, for the report to give code
// addresses in it as offsets: false when it is not found.
bool moduleExtentOf(const void* entry, uintptr_t& start, uintptr_t& end);

}  // namespace qvhost
