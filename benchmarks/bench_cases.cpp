#include "bench_cases.h"

#include <dlfcn.h>

#include <cstdio>

namespace bench {
namespace {

// Methods the host puts in the record's optional slots: empty, like the block's own.
__attribute__((noinline)) void QV_CDECL emptyRecordMethod(BlockRecord*) { __asm__ volatile(""); }
__attribute__((noinline)) void QV_CDECL emptyPortSampleTimeMethod(BlockRecord*, int32_t, double, double) {
    __asm__ volatile("");
}

// The position of a name here is also the position of its function in Entries::floors, which has
// room for 8.
const char* const floorNames[] = {"floorOutputs",         "floorSampleTimes", "floorWorkWidths",
                                  "floorInputSampleTime", "floorMessage",     "floorSizes"};
constexpr size_t floorCount = sizeof floorNames / sizeof floorNames[0];

constexpr const char* invalidFlagText = "Invalid flag encountered in simulink";

std::vector<CaseSpec> makeCases() {
    using K = CaseKind;
    std::vector<CaseSpec> all = {
        {"method_104_outputs", K::methodCall, 104, 0, "floorOutputs", nullptr},
        {"method_101_sample_times", K::methodCall, 101, 0, "floorSampleTimes", nullptr},
        {"method_111_slot_work_widths", K::methodCall, 111, 0, "floorWorkWidths", nullptr},
        {"method_122_slot_input_sample_time", K::methodCall, 122, 0, "floorInputSampleTime", nullptr},
        {"method_112_absent_check_params", K::methodCall, 112, 0, "floorMessage",
         "Unexpected call to mdlCheckParameters"},
        {"method_102_invalid_in_table", K::methodCall, 102, 0, "floorMessage", invalidFlagText},
        {"method_134_invalid_out_of_range", K::methodCall, 134, 0, "floorMessage", invalidFlagText},
        {"sizes_host_record", K::hostSizes, 0, 0, "floorSizes", nullptr},
    };
    const struct { const char* name; int d; } commandLine[] = {
        {"sizes_cmdline_D0", 0},    {"sizes_cmdline_D1", 1},     {"sizes_cmdline_D10", 10},
        {"sizes_cmdline_D100", 100}, {"sizes_cmdline_D1000", 1000},
    };
    // Only the number of dialog parameters varies: D10 becomes a case with flag 0 and dialogParams
    // 10.
    for (const auto& c : commandLine) all.push_back({c.name, K::commandLineSizes, 0, c.d, "floorSizes", nullptr});
    return all;
}

}  // namespace

const std::vector<CaseSpec>& cases() {
    // Built once and never changed afterwards, so pointers to its elements, as findCase returns,
    // stay valid until the program exits.
    static const std::vector<CaseSpec> all = makeCases();
    return all;
}

const CaseSpec* findCase(const std::string& name) {
    for (const CaseSpec& benchCase : cases()) {
        if (name == benchCase.name) return &benchCase;
    }
    return nullptr;
}

bool loadEntries(Entries& entries) {
    standin::LoadedModule module = standin::loadModule(QV_MODULE_FILE);
    if (module.entry == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", QV_MODULE_FILE, module.error);
        return false;
    }
    entries.module = module.entry;
    // The handle is never closed, since the function pointers taken from it are used for the rest
    // of the run. RTLD_NOW binds the floor's host calls at load time, not during a measured call.
    void* floorHandle = dlopen(QV_FLOOR_FILE, RTLD_NOW | RTLD_LOCAL);
    if (floorHandle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", QV_FLOOR_FILE, dlerror());
        return false;
    }
    for (size_t i = 0; i < floorCount; ++i) {
        entries.floors[i] = reinterpret_cast<MexEntryPoint>(dlsym(floorHandle, floorNames[i]));
        if (entries.floors[i] == nullptr) {
            std::fprintf(stderr, "%s has no %s\n", QV_FLOOR_FILE, floorNames[i]);
            return false;
        }
    }
    return true;
}

MexEntryPoint floorEntry(const Entries& entries, const CaseSpec& benchCase) {
    for (size_t i = 0; i < floorCount; ++i) {
        // Compares the text, not the pointers.
        if (std::string(benchCase.floorName) == floorNames[i]) return entries.floors[i];
    }
    return nullptr;
}

void prepare(const Entries& entries, const CaseSpec& benchCase, PreparedCall& call) {
    standin::reset();
    call = PreparedCall{};
    mxArray* empty = standin::makeArray(standin::ArrayClass::doubleClass, 0, 0);
    // The flag is always at index 3, where the floors read it; dialog parameters follow from index
    // 4.
    call.rightArgs = {empty, empty, empty, standin::makeScalar(benchCase.flag)};

    if (benchCase.kind == CaseKind::commandLineSizes) {
        // With dialogParams 10 this appends the scalars 0 to 9, so rightCount ends up as 14.
        for (int i = 0; i < benchCase.dialogParams; ++i) call.rightArgs.push_back(standin::makeScalar(i));
        call.leftCount = 1;
    } else {
        call.host = standin::makeHostRecord();
        BlockRecord* record = call.host.record;
        call.rightArgs[1] = standin::makeRecordCarrier(record);
        call.leftCount = 1;
        if (benchCase.kind == CaseKind::methodCall) {
            // The host first sets the block up with a host sizes call, as in a model run.
            const mxArray* sizesArgs[4] = {empty, call.rightArgs[1], empty, standin::makeScalar(0)};
            mxArray* slots[2] = {};
            // Goes through the module even when the floor is to be measured: the floors call the
            // methods found in the record's slots.
            standin::callModule(entries.module, 1, slots, 4, sizesArgs);
            record->workWidthsMethod = &emptyRecordMethod;
            record->inputSampleTimeMethod = &emptyPortSampleTimeMethod;
            // Index 0 is what the port methods receive; a value of -2 here would change the task
            // index the outputs floor passes.
            record->sizes[sizesWordIndexArg] = 0;
            call.host.modelInfo->sampleTimeArg = 0.5;
            call.host.modelInfo->offsetTimeArg = 0.25;
            call.rightArgs[1] = empty;
            call.leftCount = -1;
            // In a method call the record travels in the second left slot, with a left count of
            // -1, and no longer in the carrier used for set-up.
            call.leftSlots[1] = reinterpret_cast<mxArray*>(record);
        }
    }
    call.rightCount = static_cast<int>(call.rightArgs.size());
    // Done last, so that the allocations and host calls of the set-up are not counted with those
    // of the measured calls.
    standin::clearLogs();
    standin::setCallLogging(false);
}

std::string checkCall(MexEntryPoint entry, const CaseSpec& benchCase, PreparedCall& call, bool isFloor) {
    const standin::CallOutcome outcome =
        standin::callModule(entry, call.leftCount, call.leftSlots, call.rightCount, call.rightArgs.data());
    if (outcome.raisedError) return std::string("the call raised: ") + outcome.message;
    if (benchCase.kind == CaseKind::methodCall) {
        const char* text = call.host.record->errorText;
        // A floor stores a text of its own, so the wording is checked for the module only.
        if (benchCase.expectedText != nullptr && !isFloor &&
            (text == nullptr || std::string(text) != benchCase.expectedText)) {
            return "the module did not store the expected message";
        }
        if (benchCase.expectedText == nullptr && text != nullptr) return "the call stored a message";
        if (benchCase.flag == 101 && call.host.sampleTimes[0] != -1.0) return "no sample time was set";
        return "";
    }
    mxArray* vector = call.leftSlots[0];
    if (vector == nullptr) return "no sizes vector";
    // The floor creates the vector but leaves it unfilled, so only the module's elements are
    // compared.
    if (!isFloor) {
        const double* elements = static_cast<const double*>(standin::realData(vector));
        if (elements[19] != 5200229.0 || elements[23] != 572535072.0) return "wrong sizes vector";
    }
    call.leftSlots[0] = nullptr;
    return "";
}

}  // namespace bench
