// A call of the module as a step of the JSON that run, sizes and flags write: who called, the
// call, and what the module did in it (host library calls, host methods, fields written, blocks
// taken, outcome). The sequence pictures are drawn from these steps.
#pragma once

#include <string>

#include "call_recorder.h"
#include "json_text.h"

namespace qvhost {

// {"caller": "host", "call": KIND, "leftCount": N, "flag": F, "method": ...}; the method is the
// one the flag asks for ("sizes" for flag 0 of a sizes call).
Json stepJson(const std::string& kind, int leftCount, double flag);

// Appends "arguments", "hostCalls", "hostMethods", "writes", "blocks", "outcome" and "message" to `step`.
void addRecorded(Json& step, const RecordedCall& recorded, bool raisedError, const std::string& message);

}  // namespace qvhost
