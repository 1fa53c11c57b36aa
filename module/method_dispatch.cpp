#include "method_dispatch.h"

#include <cstring>

#include "error_text.h"
#include "method_table.h"
#include "truncate_to_int.h"

namespace {

// The host always sends the flag as a real array in argument 4. A call whose flag cannot be read
// (too few arguments, no array, no double data, no elements) answers as an invalid flag.
// An array of another class than double gives no double data, so it is invalid too.
int32_t readMethodFlag(int rightCount, const mxArray* rightArgs[]) {
    if (rightCount < 4 || rightArgs == nullptr) return INT32_MIN;
    const mxArray* flagArray = rightArgs[3];
    if (flagArray == nullptr) return INT32_MIN;
    const double* data = mxGetPr(flagArray);
    if (data == nullptr || mxGetM(flagArray) == 0 || mxGetN(flagArray) == 0) return INT32_MIN;
    return truncateToInt(data[0]);
}

bool rowNeedsModelInfo(ArgumentShape shape) {
    return shape == ArgumentShape::portValue || shape == ArgumentShape::portDims ||
           shape == ArgumentShape::portSampleTime;
}

// The method the row asks for, or false when it is absent: an empty slot, a shared slot of the
// other kind, or a side record the row needs that the record does not have.
bool findMethod(const MethodRow& row, const BlockRecord* record, MethodPointer& method) {
    const unsigned char* slotBase = nullptr;
    switch (row.source) {
    case MethodSource::none:
        return false;
    case MethodSource::blockMethod:
        method = row.blockMethod;
        return true;
    case MethodSource::recordSlot:
        slotBase = reinterpret_cast<const unsigned char*>(record);
        break;
    case MethodSource::portTableSlot:
        slotBase = reinterpret_cast<const unsigned char*>(record->portMethods);
        if (slotBase == nullptr) return false;
        break;
    }
    if (row.shared != SharedSlot::notShared) {
        const bool holdsDims = (record->sizes[sizesWordPortFlags] & portFlagDimensionInfoSlots) != 0;
        if (holdsDims != (row.shared == SharedSlot::dimsWhenBitSet)) return false;
    }
    if (rowNeedsModelInfo(row.shape) && record->modelInfo == nullptr) return false;
    std::memcpy(&method, slotBase + row.slotOffset, sizeof method);
    return method.record != nullptr;
}

void callMethod(ArgumentShape shape, MethodPointer method, BlockRecord* record) {
    const int32_t portIndex = static_cast<int32_t>(record->sizes[sizesWordIndexArg]);
    switch (shape) {
    case ArgumentShape::record:
        method.record(record);
        return;
    case ArgumentShape::taskIndex:
        method.taskIndex(record, portIndex == -2 ? -2 : 0);
        return;
    case ArgumentShape::portValue:
        method.portValue(record, portIndex, record->modelInfo->methodArg);
        return;
    case ArgumentShape::portDims:
        method.portDims(record, portIndex, record->modelInfo->dimsArg);
        return;
    case ArgumentShape::portSampleTime:
        method.portSampleTime(record, portIndex, record->modelInfo->sampleTimeArg,
                              record->modelInfo->offsetTimeArg);
        return;
    }
}

}  // namespace

void dispatchMethodCall(mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    // Slot 2 holds the record's address itself, not an array handle. Without a record there is
    // nowhere to report anything, so the call does nothing.
    if (leftSlots == nullptr) return;
    BlockRecord* record = reinterpret_cast<BlockRecord*>(leftSlots[1]);
    if (record == nullptr) return;

    const uint32_t rowIndex = static_cast<uint32_t>(readMethodFlag(rightCount, rightArgs)) -
                              static_cast<uint32_t>(firstMethodFlag);
    if (rowIndex >= methodRowCount) {
        reportToRoot(record, invalidFlagText);
        return;
    }
    const MethodRow& row = methodTable[rowIndex];
    MethodPointer method;
    if (!findMethod(row, record, method)) {
        reportToRoot(record, row.absentText);
        return;
    }
    callMethod(row.shape, method, record);
}
