// Time per call of the module's host method calls and sizes calls, each beside its floor, with
// the ratio to the floor added to every module result (on the console, as a table or as JSON with
// --benchmark_format=json, and in --benchmark_out files).
// --table=<file> also writes one line per result, "name ns_per_call ratio", for the report.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench_cases.h"

namespace {

bench::Entries entries;

void runCall(benchmark::State& state, const bench::CaseSpec* benchCase, bool isFloor) {
    const MexEntryPoint entry = isFloor ? bench::floorEntry(entries, *benchCase) : entries.module;
    bench::PreparedCall call;
    bench::prepare(entries, *benchCase, call);
    const std::string fault = bench::checkCall(entry, *benchCase, call, isFloor);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    bench::prepare(entries, *benchCase, call);
    const bool resets = bench::allocates(*benchCase);
    size_t sinceReset = 0;
    for (auto _ : state) {
        entry(call.leftCount, call.leftSlots, call.rightCount, call.rightArgs.data());
        benchmark::ClobberMemory();
        if (resets && ++sinceReset == bench::callsPerReset) {
            // Sizes calls allocate; free it all outside the timed region to keep memory bounded.
            state.PauseTiming();
            bench::prepare(entries, *benchCase, call);
            sinceReset = 0;
            state.ResumeTiming();
        }
    }
    standin::reset();
}

// Adds ratio_to_floor to each module result, from the floor result reported just before it.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    explicit RatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, std::ostream* table = nullptr)
        : inner_(std::move(inner)), table_(table) {}

    bool ReportContext(const Context& context) override {
        inner_->SetOutputStream(&GetOutputStream());
        inner_->SetErrorStream(&GetErrorStream());
        return inner_->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> annotated = runs;
        for (Run& run : annotated) {
            if (run.error_occurred || run.iterations == 0) continue;
            // A ratio means something for single runs and for the mean and median of repetitions.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median") {
                continue;
            }
            const std::string name = run.benchmark_name();
            const double perCall = run.GetAdjustedRealTime();
            double ratio = 1.0;
            if (name.rfind("floor/", 0) == 0) {
                floors_[name.substr(6)] = perCall;
                run.counters["ratio_to_floor"] = benchmark::Counter(1.0);  // keeps one set of columns
            } else if (name.rfind("module/", 0) == 0) {
                auto floor = floors_.find(name.substr(7));
                if (floor == floors_.end() || floor->second <= 0) continue;
                ratio = perCall / floor->second;
                run.counters["ratio_to_floor"] = benchmark::Counter(ratio);
            }
            if (table_ != nullptr) *table_ << name << ' ' << perCall << ' ' << ratio << '\n';
        }
        inner_->ReportRuns(annotated);
    }

    void Finalize() override { inner_->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> inner_;
    std::ostream* table_;
    std::map<std::string, double> floors_;
};

// The value of --name=value among the arguments, or empty.
std::string flagValue(int argc, char** argv, const char* name) {
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return argv[i] + length + 1;
    }
    return "";
}

// Like flagValue, and removes the argument so the library does not see it.
std::string takeFlag(int& argc, char** argv, const char* name) {
    const std::string value = flagValue(argc, argv, name);
    const size_t length = std::strlen(name);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const bool isIt = std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=';
        if (!isIt) argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench::loadEntries(entries)) return 1;
    for (const bench::CaseSpec& benchCase : bench::cases()) {
        benchmark::RegisterBenchmark((std::string("floor/") + benchCase.name).c_str(), runCall, &benchCase, true);
        benchmark::RegisterBenchmark((std::string("module/") + benchCase.name).c_str(), runCall, &benchCase, false);
    }
    const std::string outFile = flagValue(argc, argv, "--benchmark_out");
    const std::string tableFile = takeFlag(argc, argv, "--table");
    const std::string color = flagValue(argc, argv, "--benchmark_color");
    const std::string format = flagValue(argc, argv, "--benchmark_format");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!format.empty() && format != "console" && format != "json") {
        std::fprintf(stderr, "--benchmark_format=%s: only console and json are offered (the library's csv is deprecated)\n",
                     format.c_str());
        return 1;
    }

    std::ofstream table;
    if (!tableFile.empty()) {
        table.open(tableFile);
        if (!table) {
            std::fprintf(stderr, "cannot write %s\n", tableFile.c_str());
            return 1;
        }
    }
    // The library applies --benchmark_format and --benchmark_color only to a display reporter of
    // its own making; this one is ours, so it follows both here.
    std::unique_ptr<benchmark::BenchmarkReporter> shown;
    if (format == "json") {
        shown = std::make_unique<benchmark::JSONReporter>();
    } else {
        const bool colored = color == "true" || color == "yes" || ((color.empty() || color == "auto") && isatty(1));
        shown = std::make_unique<benchmark::ConsoleReporter>(colored ? benchmark::ConsoleReporter::OO_ColorTabular
                                                                     : benchmark::ConsoleReporter::OO_Tabular);
    }
    RatioReporter display(std::move(shown), table.is_open() ? &table : nullptr);
    if (outFile.empty()) {
        benchmark::RunSpecifiedBenchmarks(&display);
    } else {
        // The file gets the same ratios; only JSON is offered, the library's CSV being deprecated.
        RatioReporter file(std::make_unique<benchmark::JSONReporter>());
        benchmark::RunSpecifiedBenchmarks(&display, &file);
    }
    benchmark::Shutdown();
    return 0;
}
