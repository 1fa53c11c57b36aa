#include "method_dispatch.h"

#include "../block/block_methods.h"
#include "error_text.h"
#include "fallbacks.h"
#include "method_table.h"
#include "truncate_to_int.h"

namespace {

// The host always sends the flag as a dense real double array with one element in argument 4,
// and one host call is all the flag costs: the module does not ask its class or size. Only what
// can be seen without asking is refused as an invalid flag: too few arguments, no argument
// array or argument, or a library that gives no data. (Method calls come from the host alone:
// a negative left-hand count cannot be typed at the command line.)
int32_t readMethodFlag(int rightCount, const mxArray* rightArgs[]) {
    if (rightCount < 4 || rightArgs == nullptr) return INT32_MIN;
    const mxArray* flagArray = rightArgs[3];
    if (flagArray == nullptr) return INT32_MIN;
    const double* data = mxGetPr(flagArray);
    if (data == nullptr) return INT32_MIN;
    return truncateToInt(data[0]);
}

// The method in the slot at `offset` of `base`; null when the slot is empty.
template <typename Method>
Method slotAt(const void* base, uint16_t offset) {
    Method method;
    __builtin_memcpy(&method, static_cast<const unsigned char*>(base) + offset, sizeof method);
    return method;
}

bool slotsHoldDimsMethods(const BlockRecord* record) {
    return (record->sizes[sizesWordPortFlags] & portFlagDimensionInfoSlots) != 0;
}

int32_t portIndexOf(const BlockRecord* record) { return static_cast<int32_t>(record->sizes[sizesWordIndexArg]); }

// The host's methods that take a port and more besides the record. A call through a slot is
// preceded by the control-flow guard's check, across which the method's arguments are kept in
// registers that a function saves on entry and restores on return: out here, only these calls
// pay for that, not every method call. Each takes its two arguments in registers and none on the
// stack, so that the dispatcher reaches it by a jump even where the compiler makes a tail call
// only with the stack arguments already in place (clang). The dispatcher has found the method,
// and the record's ModelInfo, present.
#define QV_NOINLINE_REGPARM2 __attribute__((noinline, regparm(2)))

QV_NOINLINE_REGPARM2 void callPortValueMethod(PortValueMethod method, BlockRecord* record) {
    method(record, portIndexOf(record), record->modelInfo->methodArg);
}

QV_NOINLINE_REGPARM2 void callPortSampleTimeMethod(PortSampleTimeMethod method, BlockRecord* record) {
    const ModelInfo* info = record->modelInfo;
    method(record, portIndexOf(record), info->sampleTimeArg, info->offsetTimeArg);
}

QV_NOINLINE_REGPARM2 void callPortDimsMethod(PortDimsMethod method, BlockRecord* record) {
    method(record, portIndexOf(record), record->modelInfo->dimsArg);
}

}  // namespace

// The entry point is the dispatcher's one caller. Optimised across files, the entry point takes
// the dispatcher in, and a method call reaches it without a jump: g++ does so of its own accord,
// clang when told. The entry point lies in another file, so the attribute takes effect only in
// a build optimised across files (the clang-cl module file, thin link-time optimisation); in
// clang's other builds (sanitized, fuzzing) it changes nothing.
#if defined(__clang__)
#define QV_ALWAYS_INLINE __attribute__((always_inline))
#else
#define QV_ALWAYS_INLINE
#endif

// The one value of indexArg that the output method receives as its task index; any other
// value gives it task 0.
constexpr int32_t passedOnTaskIndex = -2;

QV_ALWAYS_INLINE void dispatchMethodCall(int /*leftCount*/, mxArray* leftSlots[], int rightCount,
                                         const mxArray* rightArgs[]) {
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
    // Every row is decided by one switch. A row whose method is absent (an empty slot, a shared
    // slot of the other kind, or a side record the row needs that the record does not have)
    // stores its text.
    switch (row.action) {
    case MethodAction::storeText:
        break;
    case MethodAction::sampleTimes:
        blockSampleTimes(record);
        return;
    case MethodAction::outputs:
        blockOutputs(record, portIndexOf(record) == passedOnTaskIndex ? passedOnTaskIndex : 0);
        return;
    case MethodAction::terminate:
        blockTerminate(record);
        return;
    case MethodAction::varHitFallback:
        varHitFallback(record);
        return;
    case MethodAction::zeroCrossingsFallback:
        zeroCrossingsFallback(record);
        return;
    case MethodAction::slotRecord:
        if (auto method = slotAt<RecordMethod>(record, row.slotOffset)) {
            method(record);
            return;
        }
        break;
    case MethodAction::tableRecord:
        if (const PortMethodTable* table = record->portMethods) {
            if (auto method = slotAt<RecordMethod>(table, row.slotOffset)) {
                method(record);
                return;
            }
        }
        break;
    case MethodAction::slotPortValue:
        if (auto method = slotAt<PortValueMethod>(record, row.slotOffset); method && record->modelInfo) {
            callPortValueMethod(method, record);
            return;
        }
        break;
    case MethodAction::sharedWidth:
        if (auto method = slotAt<PortValueMethod>(record, row.slotOffset);
            method && record->modelInfo && !slotsHoldDimsMethods(record)) {
            callPortValueMethod(method, record);
            return;
        }
        break;
    case MethodAction::tablePortValue:
        if (const PortMethodTable* table = record->portMethods) {
            if (auto method = slotAt<PortValueMethod>(table, row.slotOffset); method && record->modelInfo) {
                callPortValueMethod(method, record);
                return;
            }
        }
        break;
    case MethodAction::slotPortSampleTime:
        if (auto method = slotAt<PortSampleTimeMethod>(record, row.slotOffset); method && record->modelInfo) {
            callPortSampleTimeMethod(method, record);
            return;
        }
        break;
    case MethodAction::sharedDims:
        if (auto method = slotAt<PortDimsMethod>(record, row.slotOffset);
            method && record->modelInfo && slotsHoldDimsMethods(record)) {
            callPortDimsMethod(method, record);
            return;
        }
        break;
    default:
        // Every row holds one of the actions above, so the switch needs no range test of its own:
        // methodTable is constant data, fixed when the module is compiled (a constexpr definition,
        // read-only once the module is loaded), whose rows method_table.cpp checks at compile time, so no row can
        // come to hold another value at run time. The module is built with -Wswitch-enum, so an
        // action without its case fails the build.
        __builtin_unreachable();
    }
    reportToRoot(record, row.absentText);
}
