// qvhost's host methods, declared apart from the case set that puts them into the records:
// the session's recorder reads their log, and the namer their names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "call_inputs/call_decoder.h"

namespace qvhost {

// The methods qvhost's host puts into slots: one per slot, each logging its call.
const callinput::HostMethods& transcriptHostMethods();
struct HostMethodCall {
    enum Shape { record, portValue, portDims, portSampleTime } shape;
    const char* slot;
    const BlockRecord* target;
    int32_t port, value;
    const void* dims;
    double sampleTime, offsetTime;
};
std::vector<HostMethodCall>& hostMethodLog();
// Each of them with the name the transcript gives it.
std::vector<std::pair<const void*, std::string>> hostMethodNames();

}  // namespace qvhost
