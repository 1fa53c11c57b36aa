// Our stand-in for the host: the eleven host library calls, with logs and failure injection for
// tests, a way to call a module as the host does (its error routine unwinding back to the call
// site), and host records built the way the host builds them. Written for tests and tools only;
// it is never linked into the module.
//
// Only plain types cross this interface, so it can sit in its own shared library or DLL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../host/block_record.h"
#include "../host/host_library.h"
#include "../module/sfunction_name.h"
#include "error_routine.h"
#include "exports.h"

namespace standin {

// ---- Arrays ------------------------------------------------------------------------------
// Classes of the host's arrays. Numeric: double to uint64. Not numeric: char, logical, cell.
enum class ArrayClass : int {
    doubleClass, singleClass, int8Class, uint8Class, int16Class, uint16Class,
    int32Class, uint32Class, int64Class, uint64Class, charClass, logicalClass, cellClass,
};

// Arrays belong to the stand-in and live until reset(). Their data are exactly rows*columns
// elements of their class (a zero-byte block when there are none), as a real host lays them out, and
// mxGetPr gives those data whatever the class: 8 bytes an element for double, int64 and uint64,
// 4 for single, int32 and uint32, 2 for int16, uint16 and char, 1 for int8, uint8 and logical.
QV_STANDIN_API mxArray* makeArray(ArrayClass cls, size_t rows, size_t columns, bool complex = false);
QV_STANDIN_API mxArray* makeScalar(double value);
QV_STANDIN_API mxArray* makeComplexScalar(double real, double imag);
QV_STANDIN_API mxArray* makeColumn(const double* values, size_t count);
QV_STANDIN_API mxArray* makeRow(const double* values, size_t count);
// A sparse double or logical array of the given column-major values: its data hold only the
// nonzero elements, in column-major order, with room for one when all are zero.
QV_STANDIN_API mxArray* makeSparse(ArrayClass cls, size_t rows, size_t columns, const double* values,
                                   bool complex = false);
// A double array that claims rows x columns but has no data at all (a malformed array).
QV_STANDIN_API mxArray* makeArrayWithoutData(size_t rows, size_t columns);
// Raw access for tests: real and imaginary data, byte size of the real data.
QV_STANDIN_API void* realData(const mxArray* array);
QV_STANDIN_API void* imagData(const mxArray* array);
QV_STANDIN_API size_t realDataBytes(const mxArray* array);
QV_STANDIN_API bool isSparse(const mxArray* array);
QV_STANDIN_API ArrayClass arrayClass(const mxArray* array);
QV_STANDIN_API bool isStandinArray(const mxArray* array);
// Each data block is followed by guard bytes that no call may touch (under AddressSanitizer and
// valgrind they cannot be touched at all). False when those of a live array have changed;
// reset() stops the process loudly if they have.
QV_STANDIN_API bool dataGuardsIntact();

// ---- Logs ------------------------------------------------------------------------------------
enum class HostCall : int {
    getPr, getM, getN, isComplex, isNumeric, createDoubleMatrix, calloc, errMsgTxt, getScalar, isDouble, isSparse,
};
constexpr int hostCallKinds = 11;
QV_STANDIN_API const char* hostCallName(HostCall call);

struct CallEntry {
    HostCall call;
    const void* argument;  // the array handle, the block returned by mxCalloc, or null
    size_t values[3];      // mxCreateDoubleMatrix: rows, columns, complexity; otherwise 0
};
// Every host call since the last reset or clearLogs(), in order (while logging is on).
QV_STANDIN_API size_t callCount();
QV_STANDIN_API CallEntry callAt(size_t index);
QV_STANDIN_API size_t callsOf(HostCall call);
QV_STANDIN_API void setCallLogging(bool on);  // off for benchmarks; counts are kept either way

struct Allocation {
    void* block;  // null when the call was made to fail
    size_t count;
    size_t size;
};
// Every mxCalloc since the last reset or clearLogs(), in order.
QV_STANDIN_API size_t allocationCount();
QV_STANDIN_API Allocation allocationAt(size_t index);

QV_STANDIN_API void clearLogs();

// ---- Failure injection -------------------------------------------------------------------
// The call of this kind after `successesFirst` more successful ones returns null (mxCalloc,
// mxCreateDoubleMatrix, mxGetPr). Cleared by reset().
QV_STANDIN_API void failCall(HostCall call, size_t successesFirst = 0);
// mxCalloc refuses blocks larger than this (and any count*size that overflows); default 64 MiB.
QV_STANDIN_API void setAllocationLimit(size_t bytes);

// ---- Calling a module ------------------------------------------------------------------------
// The error routine and the call site it unwinds to (setErrorMode, callModuleInto) are in
// error_routine.h. A call of the module's entry point as the host makes it:
inline CallOutcome callModule(MexEntryPoint entry, int leftCount, mxArray* leftSlots[], int rightCount,
                              const mxArray* rightArgs[]) {
    CallOutcome outcome;
    callModuleInto(&outcome, entry, leftCount, leftSlots, rightCount, rightArgs);
    return outcome;
}

namespace detail {
// reset() without the error routine, which the Windows build keeps in the other DLL.
QV_STANDIN_API void resetBookkeeping();
}  // namespace detail

// Frees every array, allocated block and host record; clears logs and failures; puts the error
// routine back to its own way out.
inline void reset() {
    detail::resetBookkeeping();
    resetErrorRoutine();
}

// ---- Memory of chosen access -----------------------------------------------------------------
// guard (Windows only): read-write with PAGE_GUARD, as the page below a thread's stack is; its
// first touch raises a guard-page exception, and the system reports the page as guarded until then.
enum class PageAccess : int { none, readOnly, readWrite, guard };
constexpr size_t pageBytes = 4096;
// `count` adjacent zero-filled pages, readable and writable until setPageAccess changes one;
// released by reset().
QV_STANDIN_API unsigned char* makePages(size_t count);
// The same at exactly `address` (a multiple of the page size; on Windows of 64 KiB), where
// nothing is mapped yet; null where the system maps nothing there for this process.
QV_STANDIN_API unsigned char* makePagesAt(uintptr_t address, size_t count);
QV_STANDIN_API void setPageAccess(unsigned char* page, PageAccess access);

// ---- Host records --------------------------------------------------------------------------
// Byte the host's unused record bytes are filled with, so tests can see the module left them.
constexpr unsigned char hostFillByte = 0xA5;
constexpr double sampleTimeSentinel = 7.5;
constexpr size_t sampleTimeElements = 2;

struct HostRecord {
    BlockRecord* record;
    const char* name;      // the host's copy of the block name, where blockName and blockPath point
    ModelInfo* modelInfo;
    PortMethodTable* portMethods;
    double* sampleTimes;   // sampleTimeElements doubles, each sampleTimeSentinel
    double* offsetTimes;   // likewise
};
// A record as the host builds one: every byte filled with hostFillByte except blockName and
// blockPath (a copy of `blockName`), root (the record itself), errorText (null), the sizes words
// (0), portMethods, modelInfo, sampleTimes, offsetTimes (allocated), and all method slots (null).
// ModelInfo: filled but for simMode, dimsArg, methodArg, sampleTimeArg, offsetTimeArg (0);
// PortMethodTable: filled but for its four slots (null).
QV_STANDIN_API HostRecord makeHostRecord(const char* blockName = sfunctionName);
// The second right-hand argument of a host sizes call: [address as signed 32-bit; 5200229].
QV_STANDIN_API mxArray* makeRecordCarrier(const BlockRecord* record);

}  // namespace standin
