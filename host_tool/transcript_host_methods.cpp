// The methods qvhost's host puts into a record's slots: one function per slot, so a transcript
// shows which slot the module called through, and with which arguments.
#include "transcript_case.h"

namespace qvhost {
namespace {

// One log for all the methods, in the order of the calls: they get no context but the record, so
// they leave their entries in this shared vector. Nothing here empties it; whoever wants the calls
// of one step alone has to clear it first through the reference from hostMethodLog.
std::vector<HostMethodCall> calls;
using Shape = HostMethodCall::Shape;

// The slot text is fixed by the function, so an entry names the function that ran, wherever in the
// record its pointer lay. Arguments a shape lacks are stored as 0 or null, and shape tells these
// from real zeros.
#define QV_RECORD_METHOD(fn, slot) \
    void QV_CDECL fn(BlockRecord* r) { calls.push_back({Shape::record, slot, r, 0, 0, nullptr, 0, 0}); }
#define QV_PORT_VALUE_METHOD(fn, slot)                                       \
    void QV_CDECL fn(BlockRecord* r, int32_t port, int32_t value) {          \
        calls.push_back({Shape::portValue, slot, r, port, value, nullptr, 0, 0}); \
    }
// Only the pointer dims is kept, not what it points to.
#define QV_PORT_DIMS_METHOD(fn, slot)                                        \
    void QV_CDECL fn(BlockRecord* r, int32_t port, void* dims) {             \
        calls.push_back({Shape::portDims, slot, r, port, 0, dims, 0, 0});    \
    }
#define QV_PORT_SAMPLE_TIME_METHOD(fn, slot)                                          \
    void QV_CDECL fn(BlockRecord* r, int32_t port, double sampleTime, double offsetTime) { \
        calls.push_back({Shape::portSampleTime, slot, r, port, 0, nullptr, sampleTime, offsetTime}); \
    }

QV_RECORD_METHOD(workWidths, "workWidthsMethod")
QV_RECORD_METHOD(checkParams, "checkParamsMethod")
QV_PORT_VALUE_METHOD(inputDataType, "inputDataTypeMethod")
QV_PORT_VALUE_METHOD(outputDataType, "outputDataTypeMethod")
QV_PORT_VALUE_METHOD(inputComplex, "inputComplexMethod")
QV_PORT_VALUE_METHOD(outputComplex, "outputComplexMethod")
QV_PORT_SAMPLE_TIME_METHOD(inputSampleTime, "inputSampleTimeMethod")
QV_PORT_SAMPLE_TIME_METHOD(outputSampleTime, "outputSampleTimeMethod")
QV_PORT_VALUE_METHOD(inputWidth, "inputWidthMethod/width")
QV_PORT_VALUE_METHOD(outputWidth, "outputWidthMethod/width")
QV_PORT_DIMS_METHOD(inputDims, "inputWidthMethod/dims")
QV_PORT_DIMS_METHOD(outputDims, "outputWidthMethod/dims")
QV_PORT_VALUE_METHOD(inputFrameData, "inputFrameDataMethod")
QV_RECORD_METHOD(defaultDims, "defaultDimsMethod")
QV_RECORD_METHOD(defaultDataTypes, "defaultDataTypesMethod")
QV_RECORD_METHOD(defaultComplex, "defaultComplexMethod")

}  // namespace

// The list goes by position, and methods with the same signature can be swapped without a compile
// error, so its order must follow the members of callinput::HostMethods.
const callinput::HostMethods& transcriptHostMethods() {
    static const callinput::HostMethods methods = {
        workWidths,      checkParams,      inputDataType, outputDataType, inputComplex, outputComplex,
        inputSampleTime, outputSampleTime, inputWidth,    outputWidth,    inputDims,    outputDims,
        inputFrameData,  defaultDims,      defaultDataTypes, defaultComplex};
    return methods;
}

std::vector<HostMethodCall>& hostMethodLog() { return calls; }

// Each name starts with the record field's name: addDifferences in transcript_records.cpp finds a
// slot filled with its own method by that beginning. The part after a slash tells the two
// signatures of a width slot apart.
std::vector<std::pair<const void*, std::string>> hostMethodNames() {
    // A generic lambda, since the methods have four different signatures.
    auto entry = [](auto method, const char* name) {
        return std::pair<const void*, std::string>(reinterpret_cast<const void*>(method), name);
    };
    return {entry(workWidths, "workWidthsMethod"),
            entry(checkParams, "checkParamsMethod"),
            entry(inputDataType, "inputDataTypeMethod"),
            entry(outputDataType, "outputDataTypeMethod"),
            entry(inputComplex, "inputComplexMethod"),
            entry(outputComplex, "outputComplexMethod"),
            entry(inputSampleTime, "inputSampleTimeMethod"),
            entry(outputSampleTime, "outputSampleTimeMethod"),
            entry(inputWidth, "inputWidthMethod/width"),
            entry(outputWidth, "outputWidthMethod/width"),
            entry(inputDims, "inputWidthMethod/dims"),
            entry(outputDims, "outputWidthMethod/dims"),
            entry(inputFrameData, "inputFrameDataMethod"),
            entry(defaultDims, "defaultDimsMethod"),
            entry(defaultDataTypes, "defaultDataTypesMethod"),
            entry(defaultComplex, "defaultComplexMethod")};
}

}  // namespace qvhost
