// Times host method calls of .mexw32 files against their floor, as a Windows program (under Wine
// here): every flag from 101 to 133 with the host's optional methods present, and the absent and
// invalid cases, each file and the floor measured in turn in one process, round after round, so
// that all of them share the machine's conditions. The Linux file is measured by call_benchmarks
// and callgrind; Wine offers neither, so these are times, not instructions.
//
//   windows_method_timing.exe [--calls N] [--rounds R] [--standin-library] [--tsv]
//                             FLOOR.dll NAME=MODULE.mexw32...
//
// FLOOR.dll is benchmarks/floor_module.cpp built like the module (the clang-cl tree builds it).
// Each module file must have a path of its own (Windows gives a second file of the same name the
// first); files given under one NAME are timed as one (copies of one file, loaded at other
// addresses, so that its figures hold wherever it lies). The host library here is one whose
// mxGetPr is a single load, so that the figures are the modules' own: the timing program points
// every loaded file's import of mxGetPr at it once the records are set up (--standin-library
// keeps the stand-in's own, which keeps books on every call). Prints, per case, the median over R rounds of N calls each in ns per call, the
// interquartile range, and the ratio to the floor; --tsv prints one line per case and subject
// instead (case, subject, median, first quartile, third quartile), for benchmarks/report.sh.
// A file that carries the control-flow guard is timed twice, in turn: with its own check, as
// Wine leaves it, and as "NAME enforcing" with the test host's enforcing check
// (host_standin/guard_enforcement.h), as a process that enforces the guard has the system's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_standin/guard_enforcement.h"
#include "host_standin/image_imports.h"
#include "host_standin/module_loader.h"
#include "host_standin/standin.h"
#include "windows_timed_cases.h"

namespace {

using windowstiming::TimedCase;
using windowstiming::timedCases;
constexpr size_t shapeCount = windowstiming::floorShapeCount;

// The light host library: an array handle is the address of its data pointer, and mxGetPr one
// load. Only the timed calls see it; the records are set up through the stand-in first.
struct LightArray {
    double* data;
};
double* QV_CDECL lightGetPr(const mxArray* array) { return reinterpret_cast<const LightArray*>(array)->data; }

// Points the image's import of `name` from libmx.dll at `target`, as a loader binding another
// library would. False when the image imports no such call.
bool bindImport(HMODULE image, const char* name, void* target) {
    void** slot = standin::importSlotOf(image, "libmx.dll", name);
    DWORD previous = 0;
    if (slot == nullptr || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return false;
    *slot = target;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    return true;
}

struct Subject {
    std::string name;
    HMODULE image;
    MexEntryPoint entries[shapeCount];  // a module: its entry point in every one
    bool guarded = false;               // timed with the check this subject names put in place
    bool enforcing = false;             // that check: the enforcing one, or the module's own
};

void useGuardCheckOf(const Subject& subject) {
    if (subject.guarded) standin::useEnforcingGuardCheck(subject.image, subject.enforcing);
}

// A host record as a model run has it: set up by a host sizes call through the module (for the
// floor, through the first module file, so that its slots hold the block's methods too), with
// the host's optional methods in their slots.
BlockRecord* preparedRecord(MexEntryPoint setUp, const TimedCase& timed) {
    standin::HostRecord host = standin::makeHostRecord();
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    const mxArray* rightArgs[4] = {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0)};
    mxArray* leftSlots[1] = {nullptr};
    if (standin::callModule(setUp, 1, leftSlots, 4, rightArgs).raisedError) return nullptr;
    windowstiming::fillHostMethods(host, timed);
    return host.record;
}

__attribute__((noinline)) double timeCalls(MexEntryPoint entry, BlockRecord* record, const mxArray* flag, long calls) {
    mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
    const mxArray* empty = flag;  // arguments 1 to 3 are never read by a method call
    const mxArray* rightArgs[4] = {empty, empty, empty, flag};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long i = 0; i < calls; ++i) entry(-1, leftSlots, 4, rightArgs);
    QueryPerformanceCounter(&end);
    return 1e9 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) /
           static_cast<double>(calls);
}

// The calls of one round, made with the stack `stackOffset` words deeper: a host calls with the
// stack on any 4-byte boundary, and a method's arguments stored across a cache line's end cost
// more than those within one, so each round of a case takes the next of the 16 places in a line.
double nanosecondsPerCall(MexEntryPoint entry, BlockRecord* record, const mxArray* flag, long calls, int stackOffset) {
    volatile char* deeper = static_cast<volatile char*>(__builtin_alloca(4 * static_cast<size_t>(stackOffset) + 4));
    deeper[0] = 0;
    return timeCalls(entry, record, flag, calls);
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

int usage() {
    std::fprintf(stderr, "usage: windows_method_timing.exe [--calls N] [--rounds R] [--standin-library] [--tsv] "
                         "FLOOR.dll NAME=MODULE.mexw32...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long calls = 200000;
    int rounds = 15;
    bool lightLibrary = true, tsv = false;
    const char* floorPath = nullptr;
    std::vector<Subject> subjects;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: windows_method_timing.exe [--calls N] [--rounds R] [--standin-library] [--tsv] "
                        "FLOOR.dll NAME=MODULE.mexw32...\n");
            return 0;
        } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            calls = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--standin-library") == 0) {
            lightLibrary = false;
        } else if (std::strcmp(argv[i], "--tsv") == 0) {
            tsv = true;
        } else if (argv[i][0] == '-') {
            return usage();
        } else if (floorPath == nullptr) {
            floorPath = argv[i];
        } else {
            const char* equals = std::strchr(argv[i], '=');
            if (equals == nullptr || equals == argv[i]) return usage();
            standin::LoadedModule module = standin::loadModule(equals + 1);
            if (module.entry == nullptr) {
                std::fprintf(stderr, "%s\n", module.error);
                return 3;
            }
            Subject subject{std::string(argv[i], static_cast<size_t>(equals - argv[i])), static_cast<HMODULE>(module.handle), {}};
            for (MexEntryPoint& entry : subject.entries) entry = module.entry;
            subject.guarded = standin::useEnforcingGuardCheck(module.handle, false);
            subjects.push_back(subject);
            if (subject.guarded) {
                subject.name += " enforcing";
                subject.enforcing = true;
                subjects.push_back(subject);
            }
        }
    }
    if (floorPath == nullptr || subjects.empty() || calls <= 0 || rounds <= 0) return usage();
    HMODULE floorImage = LoadLibraryA(floorPath);
    if (floorImage == nullptr) {
        std::fprintf(stderr, "cannot load the floor %s (error %lu)\n", floorPath, GetLastError());
        return 3;
    }
    Subject floor{"floor", floorImage, {}};
    for (size_t i = 0; i < shapeCount; ++i) {
        const char* name = windowstiming::floorEntryNames[i];
        floor.entries[i] = reinterpret_cast<MexEntryPoint>(reinterpret_cast<void*>(GetProcAddress(floorImage, name)));
        if (floor.entries[i] == nullptr) {
            std::fprintf(stderr, "the floor %s has no %s\n", floorPath, name);
            return 3;
        }
    }
    subjects.insert(subjects.begin(), floor);
    standin::setCallLogging(false);

    // Every record first, through the stand-in; then the light library, if asked for.
    constexpr size_t caseCount = windowstiming::timedCaseCount;
    std::vector<std::vector<BlockRecord*>> records(caseCount);
    for (size_t c = 0; c < caseCount; ++c) {
        for (size_t s = 0; s < subjects.size(); ++s) {
            const Subject& setUp = s == 0 ? subjects[1] : subjects[s];
            useGuardCheckOf(setUp);
            records[c].push_back(preparedRecord(setUp.entries[0], timedCases[c]));
        }
    }
    std::vector<double> flagValues(caseCount);
    std::vector<LightArray> lightFlags(caseCount);
    std::vector<const mxArray*> flags(caseCount);
    for (size_t c = 0; c < caseCount; ++c) {
        flagValues[c] = timedCases[c].flag;
        lightFlags[c].data = &flagValues[c];
        flags[c] = lightLibrary ? reinterpret_cast<const mxArray*>(&lightFlags[c]) : standin::makeScalar(timedCases[c].flag);
    }
    if (lightLibrary) {
        for (const Subject& subject : subjects) {
            if (!bindImport(subject.image, "mxGetPr", reinterpret_cast<void*>(&lightGetPr))) {
                std::fprintf(stderr, "%s imports no mxGetPr from libmx.dll\n", subject.name.c_str());
                return 3;
            }
        }
    }

    std::vector<std::vector<std::vector<double>>> samples(caseCount, std::vector<std::vector<double>>(subjects.size()));
    // Round after round, every case, every subject in turn, each round starting with the next
    // subject, so that none is always the one timed after the same other.
    for (int round = 0; round < rounds; ++round) {
        for (size_t c = 0; c < caseCount; ++c) {
            const auto shape = static_cast<size_t>(timedCases[c].floor);
            for (size_t turn = 0; turn < subjects.size(); ++turn) {
                const size_t s = (turn + static_cast<size_t>(round)) % subjects.size();
                if (records[c][s] == nullptr) continue;
                useGuardCheckOf(subjects[s]);
                samples[c][s].push_back(
                    nanosecondsPerCall(subjects[s].entries[shape], records[c][s], flags[c], calls, round % 16));
            }
        }
    }

    // Subjects of one name are one file loaded more than once: their rounds are one series, so
    // that a figure holds for the file wherever it lies, not for one place.
    std::vector<std::string> names;
    std::vector<size_t> seriesOf(subjects.size());
    for (size_t s = 0; s < subjects.size(); ++s) {
        const auto found = std::find(names.begin(), names.end(), subjects[s].name);
        seriesOf[s] = static_cast<size_t>(found - names.begin());
        if (found == names.end()) names.push_back(subjects[s].name);
    }
    if (!tsv) {
        std::printf("ns per method call: median of %d rounds of %ld calls [interquartile range] (ratio to the floor)\n",
                    rounds, calls);
        std::printf("host library: %s\n", lightLibrary ? "mxGetPr one load" : "the stand-in's");
        std::printf("%-30s", "case");
        for (const std::string& name : names) std::printf(" | %-26s", name.c_str());
        std::printf("\n");
    }
    for (size_t c = 0; c < caseCount; ++c) {
        std::vector<std::vector<double>> series(names.size());
        for (size_t s = 0; s < subjects.size(); ++s) {
            series[seriesOf[s]].insert(series[seriesOf[s]].end(), samples[c][s].begin(), samples[c][s].end());
        }
        if (!tsv) std::printf("%-30s", timedCases[c].name);
        const double floorMedian = series[0].empty() ? 0 : quantile(series[0], 0.5);
        for (size_t n = 0; n < names.size(); ++n) {
            if (series[n].empty()) {
                if (tsv) std::printf("%s\t%s\tfailed\n", timedCases[c].name, names[n].c_str());
                else std::printf(" | %-26s", "failed");
                continue;
            }
            const double median = quantile(series[n], 0.5), low = quantile(series[n], 0.25),
                         high = quantile(series[n], 0.75);
            if (tsv) {
                std::printf("%s\t%s\t%.3f\t%.3f\t%.3f\n", timedCases[c].name, names[n].c_str(), median, low, high);
            } else {
                char cell[64];
                std::snprintf(cell, sizeof cell, "%.2f [%.2f-%.2f] (%.2f)", median, low, high, median / floorMedian);
                std::printf(" | %-26s", cell);
            }
        }
        if (!tsv) std::printf("\n");
    }
    // That the enforcing check was the one timed: it counts the calls it lets through.
    if (!tsv && standin::enforcingGuardChecksPassed() > 0) {
        std::printf("the enforcing guard check let %lu calls through\n", standin::enforcingGuardChecksPassed());
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
