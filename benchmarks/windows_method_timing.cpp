// Times host method calls of one or more .mexw32 files, as a Windows program (under Wine here):
// what a method call costs in each file, the files side by side in one process and measured in
// turn, so that they share the machine's conditions. The Linux file is measured by
// call_benchmarks and callgrind; Wine offers neither, so these are times, not instructions.
//   windows_method_timing.exe [--calls N] [--rounds R] MODULE.mexw32...
// Each file must have a name of its own (Windows gives a second file of the same name the first).
// Prints, per case, the median over R rounds of N calls each, in ns per call, with the middle half
// of the rounds in brackets, and the floor: an indirect call of an empty function with the entry
// point's arguments, plus the one mxGetPr. A file that carries the control-flow guard is timed
// twice, in turn: with its own check, as Wine leaves it, and with the test host's enforcing check
// (host_standin/guard_enforcement.h), as a process that enforces the guard has the system's.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_standin/guard_enforcement.h"
#include "host_standin/module_loader.h"
#include "host_standin/standin.h"

namespace {

struct TimedCase {
    const char* name;
    double flag;
};
// The method calls of benchmarks/bench_cases.cpp, and one through the port-method table.
const TimedCase timedCases[] = {
    {"method_104_outputs", 104},
    {"method_101_sample_times", 101},
    {"method_111_slot_work_widths", 111},
    {"method_122_slot_input_sample_time", 122},
    {"method_131_table_default_dims", 131},
    {"method_112_absent_check_params", 112},
    {"method_102_invalid_in_table", 102},
    {"method_134_invalid_out_of_range", 134},
};

void QV_CDECL emptyRecordMethod(BlockRecord*) {}
void QV_CDECL emptySampleTimeMethod(BlockRecord*, int32_t, double, double) {}

// The least any module does for a method call: reach the flag, and call.
void QV_CDECL floorEntry(int, mxArray* leftSlots[], int, const mxArray* rightArgs[]) {
    volatile double flag = mxGetPr(rightArgs[3])[0];
    (void)flag;
    emptyRecordMethod(reinterpret_cast<BlockRecord*>(leftSlots[1]));
}

struct Subject {
    std::string name;
    MexEntryPoint entry;
    void* guarded;   // the module whose guard check this subject is timed with, or null
    bool enforcing;  // that check: the enforcing one, or the module's own
};

// The subject's guard check put in place, before its calls are timed.
void useGuardCheckOf(const Subject& subject) {
    if (subject.guarded != nullptr) standin::useEnforcingGuardCheck(subject.guarded, subject.enforcing);
}

// A host record as a model run has it: set up by a host sizes call through the module, with
// host methods in the slots the timed cases call through.
BlockRecord* preparedRecord(MexEntryPoint entry) {
    standin::HostRecord host = standin::makeHostRecord();
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    const mxArray* rightArgs[4] = {empty, standin::makeRecordCarrier(host.record), empty, standin::makeScalar(0)};
    mxArray* leftSlots[1] = {nullptr};
    if (entry != &floorEntry && standin::callModule(entry, 1, leftSlots, 4, rightArgs).raisedError) return nullptr;
    host.record->workWidthsMethod = &emptyRecordMethod;
    host.record->inputSampleTimeMethod = &emptySampleTimeMethod;
    host.portMethods->defaultDimsMethod = &emptyRecordMethod;
    return host.record;
}

double nanosecondsPerCall(MexEntryPoint entry, BlockRecord* record, double flag, long calls) {
    mxArray* leftSlots[3] = {nullptr, reinterpret_cast<mxArray*>(record), nullptr};
    const mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    const mxArray* rightArgs[4] = {empty, empty, empty, standin::makeScalar(flag)};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long i = 0; i < calls; ++i) entry(-1, leftSlots, 4, rightArgs);
    QueryPerformanceCounter(&end);
    return 1e9 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) /
           static_cast<double>(calls);
}

// The median, and the first and third quartiles.
struct Spread {
    double median, lower, upper;
};
Spread spreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() / 4], values[values.size() * 3 / 4]};
}

}  // namespace

int main(int argc, char** argv) {
    long calls = 200000;
    int rounds = 15;
    std::vector<Subject> subjects = {{"floor", &floorEntry, nullptr, false}};
    std::vector<standin::LoadedModule> modules;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
            calls = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            standin::LoadedModule module = standin::loadModule(argv[i]);
            if (module.entry == nullptr) {
                std::fprintf(stderr, "%s\n", module.error);
                return 3;
            }
            modules.push_back(module);
            const bool guarded = standin::useEnforcingGuardCheck(module.handle, false);
            subjects.push_back({argv[i], module.entry, guarded ? module.handle : nullptr, false});
            if (guarded) subjects.push_back({std::string(argv[i]) + " enforcing", module.entry, module.handle, true});
        }
    }
    if (subjects.size() < 2 || calls <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: windows_method_timing.exe [--calls N] [--rounds R] MODULE.mexw32...\n");
        return 2;
    }
    standin::setCallLogging(false);

    std::printf("ns per method call, median [first and third quartiles] of %d rounds of %ld calls\n", rounds, calls);
    std::printf("%-36s", "case");
    for (const Subject& subject : subjects) std::printf(" | %s", subject.name.c_str());
    std::printf("\n");
    for (const TimedCase& timed : timedCases) {
        std::vector<BlockRecord*> records;
        for (const Subject& subject : subjects) {
            useGuardCheckOf(subject);
            records.push_back(preparedRecord(subject.entry));
        }
        std::vector<std::vector<double>> samples(subjects.size());
        for (int round = 0; round < rounds; ++round) {
            for (size_t s = 0; s < subjects.size(); ++s) {
                if (records[s] == nullptr) continue;
                useGuardCheckOf(subjects[s]);
                samples[s].push_back(nanosecondsPerCall(subjects[s].entry, records[s], timed.flag, calls));
            }
        }
        std::printf("%-36s", timed.name);
        for (size_t s = 0; s < subjects.size(); ++s) {
            if (samples[s].empty()) {
                std::printf(" | failed");
            } else {
                const Spread spread = spreadOf(samples[s]);
                std::printf(" | %.2f [%.2f %.2f]", spread.median, spread.lower, spread.upper);
            }
        }
        std::printf("\n");
        standin::reset();
        standin::setCallLogging(false);
    }
    // That the enforcing check was the one timed: it counts the calls it lets through.
    if (standin::enforcingGuardChecksPassed() > 0) {
        std::printf("the enforcing guard check let %lu calls through\n", standin::enforcingGuardChecksPassed());
    }
    return 0;
}
