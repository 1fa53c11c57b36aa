// Runs one benchmarked call N times for valgrind's callgrind, counting only the calls: run under
// --collect-atstart=no, collection is switched on around the calls and off around set-up and
// resets. Two runs with different N give the count of one call as the difference over the
// difference in N, free of loading and set-up.
//
//   callgrind_driver list
//   callgrind_driver run <case> module|floor <N>
//   callgrind_driver blocks <case> [N]     blocks taken per module call, from the stand-in's logs
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_cases.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: callgrind_driver list\n"
                 "       callgrind_driver run <case> module|floor <N>\n"
                 "       callgrind_driver blocks <case> [N]\n");
    return 2;
}

const bench::CaseSpec* caseNamed(const char* name) {
    const bench::CaseSpec* benchCase = bench::findCase(name);
    if (benchCase == nullptr) std::fprintf(stderr, "no case %s (see: callgrind_driver list)\n", name);
    return benchCase;
}

// One checked call first: it also binds the lazily resolved host calls before counting starts.
bool warmUp(const bench::Entries& entries, MexEntryPoint entry, const bench::CaseSpec& benchCase, bool isFloor,
            bench::PreparedCall& call) {
    bench::prepare(entries, benchCase, call);
    const std::string fault = bench::checkCall(entry, benchCase, call, isFloor);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", benchCase.name, fault.c_str());
        return false;
    }
    bench::prepare(entries, benchCase, call);
    return true;
}

int runCase(const bench::Entries& entries, const bench::CaseSpec& benchCase, bool isFloor, size_t count) {
    const MexEntryPoint entry = isFloor ? bench::floorEntry(entries, benchCase) : entries.module;
    bench::PreparedCall call;
    if (!warmUp(entries, entry, benchCase, isFloor, call)) return 1;
    const size_t chunk = bench::allocates(benchCase) ? bench::callsPerReset : count;
    for (size_t done = 0; done < count;) {
        const size_t n = count - done < chunk ? count - done : chunk;
        CALLGRIND_TOGGLE_COLLECT;
        for (size_t i = 0; i < n; ++i) {
            entry(call.leftCount, call.leftSlots, call.rightCount, call.rightArgs.data());
        }
        CALLGRIND_TOGGLE_COLLECT;
        done += n;
        if (bench::allocates(benchCase)) bench::prepare(entries, benchCase, call);
    }
    standin::reset();
    return 0;
}

int countBlocks(const bench::Entries& entries, const bench::CaseSpec& benchCase, size_t count) {
    bench::PreparedCall call;
    if (!warmUp(entries, entries.module, benchCase, false, call)) return 1;
    for (size_t i = 0; i < count; ++i) {
        entries.module(call.leftCount, call.leftSlots, call.rightCount, call.rightArgs.data());
    }
    const double callocs = static_cast<double>(standin::allocationCount()) / static_cast<double>(count);
    const double matrices =
        static_cast<double>(standin::callsOf(standin::HostCall::createDoubleMatrix)) / static_cast<double>(count);
    size_t hostCalls = 0;
    for (int kind = 0; kind < standin::hostCallKinds; ++kind) {
        hostCalls += standin::callsOf(static_cast<standin::HostCall>(kind));
    }
    std::printf("%s blocks %g callocs %g matrices %g host_calls %g\n", benchCase.name, callocs + matrices, callocs,
                matrices, static_cast<double>(hostCalls) / static_cast<double>(count));
    standin::reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "list") {
        for (const bench::CaseSpec& benchCase : bench::cases()) std::printf("%s\n", benchCase.name);
        return 0;
    }
    bench::Entries entries;
    if (mode == "run" && argc == 5) {
        const bench::CaseSpec* benchCase = caseNamed(argv[2]);
        const std::string side = argv[3];
        if (benchCase == nullptr || (side != "module" && side != "floor")) return usage();
        if (!bench::loadEntries(entries)) return 1;
        return runCase(entries, *benchCase, side == "floor", std::strtoul(argv[4], nullptr, 10));
    }
    if (mode == "blocks" && (argc == 3 || argc == 4)) {
        const bench::CaseSpec* benchCase = caseNamed(argv[2]);
        if (benchCase == nullptr) return usage();
        if (!bench::loadEntries(entries)) return 1;
        const size_t count = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 16;
        return countBlocks(entries, *benchCase, count == 0 ? 1 : count);
    }
    return usage();
}
