// The parts of a crash report that both platforms' handlers share (module_crash_linux.cpp,
// module_crash_windows.cpp): what it needs, kept where a handler reads it without allocating,
// and the line it is written in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rendering/output.h"

namespace qvhost {

constexpr char crashReportStart[] = "qvhost: the module crashed in ";
// The report as the JSON document being written ends with it.
constexpr const char* crashInDocument = crashReportStart + sizeof "qvhost: " - 1;

// What the report needs, kept where a signal handler can read it without allocating: the place
// and the module's name as given, and as the contents of a JSON string for the document the
// command is writing (escaped: at most six bytes for one).
struct CrashState {
    volatile int running = 0;
    volatile int loading = 0;  // the module is being loaded (running is set too)
    char place[256] = {};
    char placeInJson[6 * 256] = {};
    char moduleName[128] = "the module";
    char moduleNameInJson[6 * 128] = "the module";
    uintptr_t moduleStart = 0, moduleEnd = 0;
};
extern CrashState crashState;

// The names a report gives, as given or in JSON.
struct CrashNames {
    const char* place;
    const char* moduleName;
};
extern const CrashNames crashNames, crashNamesInJson;

// A line put together without allocating or formatting through the C library.
struct CrashLine {
    char text[4096];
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
    void addCodeAddress(uintptr_t address, const CrashNames& names) {
        if (address >= crashState.moduleStart && address < crashState.moduleEnd) {
            add(names.moduleName);
            add("+");
            addHex(address - crashState.moduleStart, 4);
        } else {
            addHex(address, 2 * static_cast<int>(sizeof address));
        }
    }
    const char* terminated() {
        text[used] = '\0';
        return text;
    }
};

// Writes out what was printed and ends the document being written with the crash, then puts
// the report's line into `line`. `describe(line, names)` adds the place and the crash.
template <typename Describe>
void writeCrashReport(const Describe& describe, CrashLine& line) {
    CrashLine inJson;
    inJson.add(crashInDocument);
    describe(inJson, crashNamesInJson);
    output::flushAfterCrash(inJson.terminated());
    line.add(crashReportStart);
    describe(line, crashNames);
    line.add("\n");
}

// The extent of the loaded module file whose entry point is `entry`, for the report to give code
// addresses in it as offsets: false when it is not found.
bool moduleExtentOf(const void* entry, uintptr_t& start, uintptr_t& end);

}  // namespace qvhost
