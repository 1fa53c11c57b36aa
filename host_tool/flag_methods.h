// What the host asks for with each method flag, as qvhost names it in run and flags.
#pragma once

namespace qvhost {

constexpr int firstFlag = 101;
constexpr int lastFlag = 133;

// "sample times", "outputs", "terminate", or the host's method name ("mdlSetWorkWidths");
// null for a flag from 101 to 133 that asks for nothing, and for any other flag.
const char* flagMethod(int flag);

}  // namespace qvhost
