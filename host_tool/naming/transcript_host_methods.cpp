// The methods qvhost's host puts into a record's slots: one function per slot, so a transcript
// shows which slot the module called through, and with which arguments.
#include "naming/transcript_host_methods.h"

#include "host_layout/shared_records.h"

namespace qvhost {
namespace {

std::vector<HostMethodCall> calls;
using Shape = HostMethodCall::Shape;

// The name of a method the host put in `slot` of `table` in the records' description, with the
// kind of method a shared port slot holds after it ("inputWidthMethod/width"); the slot must be
// one the description names.
constexpr bool describedSlot(const hostlayout::RecordTable& table, const char* slot) {
    const hostlayout::Field* row = hostlayout::fieldNamed(table, slot);
    return row != nullptr && row->role == hostlayout::Role::methodSlot;
}
#define QV_SLOT_NAME(fn, table, slot, kind)                                                      \
    constexpr char fn##Slot[] = #slot kind;                                                      \
    static_assert(describedSlot(hostlayout::table, #slot), "no method slot " #slot " in " #table);

#define QV_RECORD_METHOD(fn, table, slot)                                                        \
    QV_SLOT_NAME(fn, table, slot, "")                                                            \
    void QV_CDECL fn(BlockRecord* r) { calls.push_back({Shape::record, fn##Slot, r, 0, 0, nullptr, 0, 0}); }
#define QV_PORT_VALUE_METHOD(fn, table, slot, kind)                               \
    QV_SLOT_NAME(fn, table, slot, kind)                                           \
    void QV_CDECL fn(BlockRecord* r, int32_t port, int32_t value) {               \
        calls.push_back({Shape::portValue, fn##Slot, r, port, value, nullptr, 0, 0}); \
    }
#define QV_PORT_DIMS_METHOD(fn, table, slot, kind)                             \
    QV_SLOT_NAME(fn, table, slot, kind)                                        \
    void QV_CDECL fn(BlockRecord* r, int32_t port, void* dims) {               \
        calls.push_back({Shape::portDims, fn##Slot, r, port, 0, dims, 0, 0});  \
    }
#define QV_PORT_SAMPLE_TIME_METHOD(fn, table, slot)                                                 \
    QV_SLOT_NAME(fn, table, slot, "")                                                              \
    void QV_CDECL fn(BlockRecord* r, int32_t port, double sampleTime, double offsetTime) {         \
        calls.push_back({Shape::portSampleTime, fn##Slot, r, port, 0, nullptr, sampleTime, offsetTime}); \
    }

QV_RECORD_METHOD(workWidths, blockRecordTable, workWidthsMethod)
QV_RECORD_METHOD(checkParams, blockRecordTable, checkParamsMethod)
QV_PORT_VALUE_METHOD(inputDataType, blockRecordTable, inputDataTypeMethod, "")
QV_PORT_VALUE_METHOD(outputDataType, blockRecordTable, outputDataTypeMethod, "")
QV_PORT_VALUE_METHOD(inputComplex, blockRecordTable, inputComplexMethod, "")
QV_PORT_VALUE_METHOD(outputComplex, blockRecordTable, outputComplexMethod, "")
QV_PORT_SAMPLE_TIME_METHOD(inputSampleTime, blockRecordTable, inputSampleTimeMethod)
QV_PORT_SAMPLE_TIME_METHOD(outputSampleTime, blockRecordTable, outputSampleTimeMethod)
QV_PORT_VALUE_METHOD(inputWidth, blockRecordTable, inputWidthMethod, "/width")
QV_PORT_VALUE_METHOD(outputWidth, blockRecordTable, outputWidthMethod, "/width")
QV_PORT_DIMS_METHOD(inputDims, blockRecordTable, inputWidthMethod, "/dims")
QV_PORT_DIMS_METHOD(outputDims, blockRecordTable, outputWidthMethod, "/dims")
QV_PORT_VALUE_METHOD(inputFrameData, portMethodTableTable, inputFrameDataMethod, "")
QV_RECORD_METHOD(defaultDims, portMethodTableTable, defaultDimsMethod)
QV_RECORD_METHOD(defaultDataTypes, portMethodTableTable, defaultDataTypesMethod)
QV_RECORD_METHOD(defaultComplex, portMethodTableTable, defaultComplexMethod)

#undef QV_RECORD_METHOD
#undef QV_PORT_VALUE_METHOD
#undef QV_PORT_DIMS_METHOD
#undef QV_PORT_SAMPLE_TIME_METHOD
#undef QV_SLOT_NAME

}  // namespace

const callinput::HostMethods& transcriptHostMethods() {
    static const callinput::HostMethods methods = {
        workWidths,      checkParams,      inputDataType, outputDataType, inputComplex, outputComplex,
        inputSampleTime, outputSampleTime, inputWidth,    outputWidth,    inputDims,    outputDims,
        inputFrameData,  defaultDims,      defaultDataTypes, defaultComplex};
    return methods;
}

std::vector<HostMethodCall>& hostMethodLog() { return calls; }

std::vector<std::pair<const void*, std::string>> hostMethodNames() {
    auto entry = [](auto method, const char* name) {
        return std::pair<const void*, std::string>(reinterpret_cast<const void*>(method), name);
    };
#define QV_ENTRY(fn) entry(fn, fn##Slot)
    return {QV_ENTRY(workWidths),       QV_ENTRY(checkParams),      QV_ENTRY(inputDataType),   QV_ENTRY(outputDataType),
            QV_ENTRY(inputComplex),     QV_ENTRY(outputComplex),    QV_ENTRY(inputSampleTime), QV_ENTRY(outputSampleTime),
            QV_ENTRY(inputWidth),       QV_ENTRY(outputWidth),      QV_ENTRY(inputDims),       QV_ENTRY(outputDims),
            QV_ENTRY(inputFrameData),   QV_ENTRY(defaultDims),      QV_ENTRY(defaultDataTypes), QV_ENTRY(defaultComplex)};
#undef QV_ENTRY
}

}  // namespace qvhost
