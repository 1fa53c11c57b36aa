/*
 * Looks up a method flag's name in a constant table that has one entry for each flag from
 * firstFlag to lastFlag, with null marking the flags that have no name.
 */
#include "flag_methods.h"

namespace qvhost {
namespace {

// Index = flag - 101.
const char* const methods[lastFlag - firstFlag + 1] = {
    /* 101 */ "sample times",
    /* 102 */ nullptr,
    /* 103 */ "mdlGetTimeOfNextVarHit",
    /* 104 */ "outputs",
    /* 105 */ nullptr,
    /* 106 */ nullptr,
    /* 107 */ "terminate",
    /* 108 */ "mdlZeroCrossings",
    /* 109 */ nullptr,
    /* 110 */ nullptr,
    /* 111 */ "mdlSetWorkWidths",
    /* 112 */ "mdlCheckParameters",
    /* 113 */ "mdlSetInputPortDataType",
    /* 114 */ "mdlSetOutputPortDataType",
    /* 115 */ "mdlSetInputPortWidth",
    /* 116 */ "mdlSetOutputPortWidth",
    /* 117 */ nullptr,
    /* 118 */ nullptr,
    /* 119 */ nullptr,
    /* 120 */ "mdlSetInputPortComplexSignal",
    /* 121 */ "mdlSetOutputPortComplexSignal",
    /* 122 */ "mdlSetInputPortSampleTime",
    /* 123 */ "mdlSetOutputPortSampleTime",
    /* 124 */ nullptr,
    /* 125 */ nullptr,
    /* 126 */ "mdlSetInputPortDimensionInfo",
    /* 127 */ "mdlSetOutputPortDimensionInfo",
    /* 128 */ "mdlSetInputPortFrameData",
    /* 129 */ nullptr,
    /* 130 */ nullptr,
    /* 131 */ "mdlSetDefaultPortDimensionInfo",
    /* 132 */ "mdlSetDefaultPortDataTypes",
    /* 133 */ "mdlSetDefaultPortComplexSignals",
};

}  // namespace

// The range test guards the array index: flag 111 reads entry 10, "mdlSetWorkWidths", while 100
// and 134 give null without touching the table. Callers must test for null before printing, since
// 102, inside the range, gives it too. The names are string literals, so the pointer stays valid
// and is not freed.
const char* flagMethod(int flag) { return flag < firstFlag || flag > lastFlag ? nullptr : methods[flag - firstFlag]; }

}  // namespace qvhost
