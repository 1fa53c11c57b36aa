// The records of what one call of a module did, addresses named: filled by the session's
// recorder (session/call_recorder.h), read by the reports and the transcript.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "naming/transcript_records.h"

namespace qvhost {

// A call with its arguments: mxGetM(argument 4), checkParamsMethod(record 0).
struct NamedCall {
    std::string name;
    std::vector<std::string> arguments;
};

struct FieldWrite {
    std::string record;  // the watched memory's name
    FieldChange change;
};

struct TakenBlock {
    std::string name;    // "block #N"; empty when the host refused it
    size_t count = 0;
    size_t size = 0;
    std::vector<FieldValue> contents;  // its fields that are not zero when the call returned
};

struct RecordedCall {
    std::vector<std::string> arguments;  // the right-hand arguments, as begin() was given them
    std::vector<NamedCall> hostCalls;
    std::vector<NamedCall> hostMethods;
    std::vector<FieldWrite> writes;
    std::vector<TakenBlock> blocks;
};

}  // namespace qvhost
