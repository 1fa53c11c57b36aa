// The host method calls the Windows measurements make of a .mexw32 file and of its floor: every
// flag from 101 to 133 with the host's optional methods in their slots, then the absent and the
// invalid cases; the floor entry of each case's shape (benchmarks/floor_module.def); and the host
// record each runs on. Shared by the timing program under Wine and the instruction counts under
// callgrind, so that both measure the same calls.
#pragma once

#include <cstring>

#include "host_standin/standin.h"

namespace windowstiming {

enum class FloorShape { sampleTimes, outputs, terminate, record, portValue, portDims, sampleTime, tableRecord,
                        tablePortValue, message };
constexpr const char* floorEntryNames[] = {"floorSampleTimes", "floorOutputs",     "floorTerminate",
                                           "floorRecordSlot",  "floorPortValue",   "floorPortDims",
                                           "floorSampleTimeSlot", "floorTableRecord", "floorTablePortValue",
                                           "floorMessage"};
constexpr size_t floorShapeCount = sizeof floorEntryNames / sizeof floorEntryNames[0];
inline const char* floorEntryName(FloorShape shape) { return floorEntryNames[static_cast<size_t>(shape)]; }

struct TimedCase {
    const char* name;
    double flag;
    FloorShape floor;  // the least any module does for this call
    bool slotsFilled;  // the host's optional methods are in their slots
    bool dimsSlots;    // portFlags bit 0: the shared port slots hold dimension-info methods
};

using F = FloorShape;
constexpr TimedCase timedCases[] = {
    {"101_sample_times", 101, F::sampleTimes, true, false},
    {"102_invalid", 102, F::message, true, false},
    {"103_var_hit_fallback", 103, F::message, true, false},
    {"104_outputs", 104, F::outputs, true, false},
    {"105_invalid", 105, F::message, true, false},
    {"106_invalid", 106, F::message, true, false},
    {"107_terminate", 107, F::terminate, true, false},
    {"108_zero_crossings_fallback", 108, F::message, true, false},
    {"109_invalid", 109, F::message, true, false},
    {"110_invalid", 110, F::message, true, false},
    {"111_work_widths", 111, F::record, true, false},
    {"112_check_params", 112, F::record, true, false},
    {"113_input_data_type", 113, F::portValue, true, false},
    {"114_output_data_type", 114, F::portValue, true, false},
    {"115_input_width", 115, F::portValue, true, false},
    {"116_output_width", 116, F::portValue, true, false},
    {"117_invalid", 117, F::message, true, false},
    {"118_invalid", 118, F::message, true, false},
    {"119_invalid", 119, F::message, true, false},
    {"120_input_complex", 120, F::portValue, true, false},
    {"121_output_complex", 121, F::portValue, true, false},
    {"122_input_sample_time", 122, F::sampleTime, true, false},
    {"123_output_sample_time", 123, F::sampleTime, true, false},
    {"124_invalid", 124, F::message, true, false},
    {"125_invalid", 125, F::message, true, false},
    {"126_input_dims", 126, F::portDims, true, true},
    {"127_output_dims", 127, F::portDims, true, true},
    {"128_input_frame_data", 128, F::tablePortValue, true, false},
    {"129_invalid", 129, F::message, true, false},
    {"130_invalid", 130, F::message, true, false},
    {"131_default_dims", 131, F::tableRecord, true, false},
    {"132_default_data_types", 132, F::tableRecord, true, false},
    {"133_default_complex", 133, F::tableRecord, true, false},
    {"112_absent", 112, F::message, false, false},
    {"115_absent_dims_slots", 115, F::message, true, true},
    {"134_out_of_range", 134, F::message, true, false},
};
constexpr size_t timedCaseCount = sizeof timedCases / sizeof timedCases[0];

inline const TimedCase* caseNamed(const char* name) {
    for (const TimedCase& timed : timedCases) {
        if (std::strcmp(timed.name, name) == 0) return &timed;
    }
    return nullptr;
}

// The host's optional methods: empty, like the block's own.
inline void QV_CDECL emptyRecordMethod(BlockRecord*) {}
inline void QV_CDECL emptyPortValueMethod(BlockRecord*, int32_t, int32_t) {}
inline void QV_CDECL emptyPortDimsMethod(BlockRecord*, int32_t, void*) {}
inline void QV_CDECL emptySampleTimeMethod(BlockRecord*, int32_t, double, double) {}

// A host record as the case has it, once a host sizes call has set it up: portFlags bit 0 and
// the host's optional methods as the case says.
inline void fillHostMethods(standin::HostRecord& host, const TimedCase& timed) {
    BlockRecord* record = host.record;
    if (timed.dimsSlots) record->sizes[sizesWordPortFlags] |= portFlagDimensionInfoSlots;
    if (!timed.slotsFilled) return;
    if (timed.dimsSlots) {
        record->inputWidthMethod.dimsMethod = &emptyPortDimsMethod;
        record->outputWidthMethod.dimsMethod = &emptyPortDimsMethod;
    } else {
        record->inputWidthMethod.widthMethod = &emptyPortValueMethod;
        record->outputWidthMethod.widthMethod = &emptyPortValueMethod;
    }
    record->inputDataTypeMethod = record->outputDataTypeMethod = &emptyPortValueMethod;
    record->inputComplexMethod = record->outputComplexMethod = &emptyPortValueMethod;
    record->inputSampleTimeMethod = record->outputSampleTimeMethod = &emptySampleTimeMethod;
    record->workWidthsMethod = record->checkParamsMethod = &emptyRecordMethod;
    host.portMethods->inputFrameDataMethod = &emptyPortValueMethod;
    host.portMethods->defaultDimsMethod = host.portMethods->defaultDataTypesMethod =
        host.portMethods->defaultComplexMethod = &emptyRecordMethod;
}

}  // namespace windowstiming
