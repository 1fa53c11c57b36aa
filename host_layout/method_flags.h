// The host method flags 101 to 133 as the tools know them: per flag what the host asks for, what
// the module does with it and the slot it calls through. Held at compile time to the module's
// own table (module/method_table.cpp), row by row.
#pragma once

#include <string>
#include <string_view>

#include "module/method_table.h"

namespace hostlayout {

constexpr int firstFlag = firstMethodFlag;
constexpr int lastFlag = firstMethodFlag + static_cast<int>(methodRowCount) - 1;

struct FlagRow {
    // "sample times", "outputs", "terminate", or the host's method name ("mdlSetWorkWidths");
    // null for a flag that asks for nothing.
    const char* hostMethod;
    MethodAction action;
    // The slot of the BlockRecord, or of the PortMethodTable for the table actions, that the
    // module calls through; null when it calls none.
    const char* slot;
};

namespace flagrows {
using A = MethodAction;
constexpr FlagRow none = {nullptr, A::storeText, nullptr};
}  // namespace flagrows

// Index = flag - 101.
inline constexpr FlagRow flagRows[methodRowCount] = {
    /* 101 */ {"sample times", flagrows::A::sampleTimes, nullptr},
    /* 102 */ flagrows::none,
    /* 103 */ {"mdlGetTimeOfNextVarHit", flagrows::A::varHitFallback, nullptr},
    /* 104 */ {"outputs", flagrows::A::outputs, nullptr},
    /* 105 */ flagrows::none,
    /* 106 */ flagrows::none,
    /* 107 */ {"terminate", flagrows::A::terminate, nullptr},
    /* 108 */ {"mdlZeroCrossings", flagrows::A::zeroCrossingsFallback, nullptr},
    /* 109 */ flagrows::none,
    /* 110 */ flagrows::none,
    /* 111 */ {"mdlSetWorkWidths", flagrows::A::slotRecord, "workWidthsMethod"},
    /* 112 */ {"mdlCheckParameters", flagrows::A::slotRecord, "checkParamsMethod"},
    /* 113 */ {"mdlSetInputPortDataType", flagrows::A::slotPortValue, "inputDataTypeMethod"},
    /* 114 */ {"mdlSetOutputPortDataType", flagrows::A::slotPortValue, "outputDataTypeMethod"},
    /* 115 */ {"mdlSetInputPortWidth", flagrows::A::sharedWidth, "inputWidthMethod"},
    /* 116 */ {"mdlSetOutputPortWidth", flagrows::A::sharedWidth, "outputWidthMethod"},
    /* 117 */ flagrows::none,
    /* 118 */ flagrows::none,
    /* 119 */ flagrows::none,
    /* 120 */ {"mdlSetInputPortComplexSignal", flagrows::A::slotPortValue, "inputComplexMethod"},
    /* 121 */ {"mdlSetOutputPortComplexSignal", flagrows::A::slotPortValue, "outputComplexMethod"},
    /* 122 */ {"mdlSetInputPortSampleTime", flagrows::A::slotPortSampleTime, "inputSampleTimeMethod"},
    /* 123 */ {"mdlSetOutputPortSampleTime", flagrows::A::slotPortSampleTime, "outputSampleTimeMethod"},
    /* 124 */ flagrows::none,
    /* 125 */ flagrows::none,
    /* 126 */ {"mdlSetInputPortDimensionInfo", flagrows::A::sharedDims, "inputWidthMethod"},
    /* 127 */ {"mdlSetOutputPortDimensionInfo", flagrows::A::sharedDims, "outputWidthMethod"},
    /* 128 */ {"mdlSetInputPortFrameData", flagrows::A::tablePortValue, "inputFrameDataMethod"},
    /* 129 */ flagrows::none,
    /* 130 */ flagrows::none,
    /* 131 */ {"mdlSetDefaultPortDimensionInfo", flagrows::A::tableRecord, "defaultDimsMethod"},
    /* 132 */ {"mdlSetDefaultPortDataTypes", flagrows::A::tableRecord, "defaultDataTypesMethod"},
    /* 133 */ {"mdlSetDefaultPortComplexSignals", flagrows::A::tableRecord, "defaultComplexMethod"},
};

// The ModelInfo fields the module hands to the method it calls for an action, after the record
// and indexArg.
constexpr bool passesArgument(MethodAction action, std::string_view modelInfoField) {
    switch (action) {
    case MethodAction::slotPortValue:
    case MethodAction::sharedWidth:
    case MethodAction::tablePortValue: return modelInfoField == "methodArg";
    case MethodAction::slotPortSampleTime: return modelInfoField == "sampleTimeArg" || modelInfoField == "offsetTimeArg";
    case MethodAction::sharedDims: return modelInfoField == "dimsArg";
    case MethodAction::storeText:
    case MethodAction::sampleTimes:
    case MethodAction::outputs:
    case MethodAction::terminate:
    case MethodAction::varHitFallback:
    case MethodAction::zeroCrossingsFallback:
    case MethodAction::slotRecord:
    case MethodAction::tableRecord: return false;
    }
    return false;
}

// The flags at which the module reads the ModelInfo field `modelInfoField`: "read at flag 128",
// "read at flags 122, 123", runs of three or more as "113 to 116"; empty when none.
std::string flagsReading(const char* modelInfoField);

// The flags whose methods the module calls through the slot `slot` of BlockRecord, or of the
// PortMethodTable when `inPortMethodTable`: "flag 113 calls it", "flags 115, 126 call it"; empty
// when none does.
std::string flagsCalling(const char* slot, bool inPortMethodTable);

// The row's host method for a flag from 101 to 133; null for one that asks for nothing, and for
// any other flag.
const char* flagMethod(int flag);

}  // namespace hostlayout
