// What one call of a module did, as qvhost sees it from the host's side: the host library calls
// the module made, in order, the host methods it called through slots, every field of the
// watched host memory that changed, and the blocks it took from mxCalloc with their contents.
// Addresses are named (AddressNamer), never printed. The transcript and the JSON of run, sizes
// and flags are written from it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "naming/recorded_call.h"
#include "naming/transcript_names.h"
#include "naming/transcript_records.h"

namespace qvhost {

// A call with its arguments as text: mxGetM(argument 4), checkParamsMethod(record 0).
std::string callText(const NamedCall& call);

class CallRecorder {
public:
    explicit CallRecorder(AddressNamer& names) : names_(names) {}

    // Forgets the watched memory, the blocks taken and the names of arrays (a new case).
    void clear();
    void watch(const std::string& name, void* start, size_t bytes, Layout layout);
    // Watches a host record with its side records and sample-time arrays, and names them.
    void watchHostRecord(const standin::HostRecord& host, const std::string& suffix);

    // An array the host passes: named `name`, its data "data of `name`".
    void nameArray(const mxArray* array, const std::string& name);
    bool isNamed(const mxArray* array) const { return arrays_.count(array) != 0; }
    // The right-hand arguments of a call not named yet: "argument N", counted from 1.
    void nameArguments(const std::vector<const mxArray*>& arguments);
    // An array of the host's that the module made: "new array #N".
    void nameNewArray(const mxArray* array);
    std::string handleName(const mxArray* array);
    // An array with its class, size and values: "double 2x1 [addr(record 0) 5200229]".
    std::string arrayText(const mxArray* array);

    // Just before the call: what the watched memory holds, logs cleared; the right-hand
    // arguments as they are now, when given.
    void begin(const std::vector<const mxArray*>& rightArgs = {});
    // Just after it, before qvhost makes host calls of its own: reads the logs and names the
    // blocks taken, so that what qvhost then writes down names them. finish() does it if not done.
    void takeLogs();
    // The record of the call, kept as last(). Blocks taken are watched from here on.
    const RecordedCall& finish();
    const RecordedCall& last() const { return last_; }
    // The blocks the last call took (refused ones included), in order.
    const std::vector<standin::Allocation>& lastAllocations() const { return allocations_; }

private:
    struct Watched {
        std::string name;
        unsigned char* start;
        size_t bytes;
        Layout layout;
    };

    AddressNamer& names_;
    std::vector<Watched> watched_;
    std::vector<std::vector<unsigned char>> before_;
    size_t blocksTaken_ = 0;
    std::map<const mxArray*, std::string> arrays_;
    int newArrays_ = 0;
    std::string elementsText(const mxArray* array, const void* data, size_t count);

    std::vector<std::string> arguments_;
    std::vector<standin::Allocation> allocations_;
    std::vector<standin::CallEntry> log_;
    bool logsTaken_ = false;
    RecordedCall last_;
};

}  // namespace qvhost
