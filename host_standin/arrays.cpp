// The stand-in's arrays and the array calls the module makes on them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_STANDIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_STANDIN_ASAN 1
#endif
#if defined(QV_STANDIN_ASAN)
#include <sanitizer/asan_interface.h>
#endif
#if !defined(_WIN32)
#include <valgrind/memcheck.h>
#endif

struct mxArray_tag {
    uint32_t magic;
    standin::ArrayClass cls;
    size_t rows;
    size_t columns;
    void* real;  // dense: exactly rows*columns elements of the class; sparse: the nonzero elements;
                 // null only for an array made without data
    void* imag;  // likewise, for a complex array; null otherwise
    bool complex;
    bool sparse;
    size_t nonzeros;  // sparse only: stored elements in real (and imag)
};

namespace standin {
namespace {

constexpr uint32_t arrayMagic = 0x41525259;  // "ARRY"

std::vector<mxArray*>& arrays() {
    static std::vector<mxArray*> all;
    return all;
}

size_t elementBytes(ArrayClass cls) {
    switch (cls) {
    case ArrayClass::doubleClass: case ArrayClass::int64Class: case ArrayClass::uint64Class: return 8;
    case ArrayClass::singleClass: case ArrayClass::int32Class: case ArrayClass::uint32Class: return 4;
    case ArrayClass::int16Class: case ArrayClass::uint16Class: case ArrayClass::charClass: return 2;
    case ArrayClass::int8Class: case ArrayClass::uint8Class: case ArrayClass::logicalClass: return 1;
    case ArrayClass::cellClass: return sizeof(void*);
    }
    return 1;
}

bool isNumericClass(ArrayClass cls) {
    return cls != ArrayClass::charClass && cls != ArrayClass::logicalClass && cls != ArrayClass::cellClass;
}

// Guard bytes after every data block. A write past an array's data changes them, which shows
// natively and under Wine; AddressSanitizer and valgrind are told that they cannot be touched,
// so for them the block ends with the data and a read past it is a fault they report.
constexpr size_t guardBytes = 32;
constexpr unsigned char guardByte = 0xDB;

void hideGuard(unsigned char* guard) {
#if defined(QV_STANDIN_ASAN)
    ASAN_POISON_MEMORY_REGION(guard, guardBytes);
#endif
#if !defined(_WIN32)
    VALGRIND_MAKE_MEM_NOACCESS(guard, guardBytes);
#endif
    (void)guard;
}

bool guardIntact(const void* data, size_t dataBytes) {
    if (data == nullptr) return true;
    unsigned char* guard = static_cast<unsigned char*>(const_cast<void*>(data)) + dataBytes;
#if defined(QV_STANDIN_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(guard, guardBytes);
#endif
#if !defined(_WIN32)
    VALGRIND_MAKE_MEM_DEFINED(guard, guardBytes);
#endif
    bool intact = true;
    for (size_t i = 0; i < guardBytes; ++i) intact = intact && guard[i] == guardByte;
    hideGuard(guard);
    return intact;
}

// Data blocks are exactly as large as the elements need, then the guard, so a read past them
// is a real fault that the sanitizers and valgrind see. An array without elements still has a
// data address, as in a real host, but not one byte may be read there.
void* makeData(size_t elements, size_t bytesEach) {
    if (elements != 0 && elements > (SIZE_MAX - guardBytes) / bytesEach) std::abort();
    const size_t bytes = elements * bytesEach;
    auto* data = static_cast<unsigned char*>(std::calloc(bytes + guardBytes, 1));
    if (data == nullptr) std::abort();
    std::memset(data + bytes, guardByte, guardBytes);
    hideGuard(data + bytes);
    return data;
}

bool guardsOfArrayIntact(const mxArray* array) {
    const size_t bytes = realDataBytes(array);
    return guardIntact(array->real, bytes) && guardIntact(array->imag, bytes);
}

mxArray* newArray(ArrayClass cls, size_t rows, size_t columns, bool complex, bool withData) {
    auto* array = static_cast<mxArray*>(std::calloc(1, sizeof(mxArray)));
    if (array == nullptr) std::abort();
    array->magic = arrayMagic;
    array->cls = cls;
    array->rows = rows;
    array->columns = columns;
    array->complex = complex;
    if (withData) {
        if (columns != 0 && rows > SIZE_MAX / columns) std::abort();
        array->real = makeData(rows * columns, elementBytes(cls));
        if (complex) array->imag = makeData(rows * columns, elementBytes(cls));
    }
    arrays().push_back(array);
    return array;
}

}  // namespace

void resetArrays() {
    if (!dataGuardsIntact()) {
        std::fputs("host stand-in: a call wrote past the data of an array\n", stderr);
        std::abort();
    }
    for (mxArray* array : arrays()) {
        std::free(array->real);
        std::free(array->imag);
        array->magic = 0;
        std::free(array);
    }
    arrays().clear();
}

mxArray* makeArray(ArrayClass cls, size_t rows, size_t columns, bool complex) {
    return newArray(cls, rows, columns, complex, true);
}

mxArray* makeScalar(double value) {
    mxArray* array = makeArray(ArrayClass::doubleClass, 1, 1);
    static_cast<double*>(array->real)[0] = value;
    return array;
}

mxArray* makeComplexScalar(double real, double imag) {
    mxArray* array = makeArray(ArrayClass::doubleClass, 1, 1, true);
    static_cast<double*>(array->real)[0] = real;
    static_cast<double*>(array->imag)[0] = imag;
    return array;
}

mxArray* makeColumn(const double* values, size_t count) {
    mxArray* array = makeArray(ArrayClass::doubleClass, count, 1);
    if (count != 0) std::memcpy(array->real, values, count * sizeof(double));
    return array;
}

mxArray* makeRow(const double* values, size_t count) {
    mxArray* array = makeArray(ArrayClass::doubleClass, 1, count);
    if (count != 0) std::memcpy(array->real, values, count * sizeof(double));
    return array;
}

mxArray* makeArrayWithoutData(size_t rows, size_t columns) {
    return newArray(ArrayClass::doubleClass, rows, columns, false, false);
}

mxArray* makeSparse(ArrayClass cls, size_t rows, size_t columns, const double* values, bool complex) {
    if (cls != ArrayClass::doubleClass && cls != ArrayClass::logicalClass) std::abort();
    mxArray* array = newArray(cls, rows, columns, complex, false);
    array->sparse = true;
    const size_t elements = rows * columns;
    for (size_t i = 0; i < elements; ++i) array->nonzeros += values[i] != 0.0 ? 1 : 0;
    // A host keeps room for at least one nonzero, so even an all-zero sparse array has data.
    const size_t room = array->nonzeros == 0 ? 1 : array->nonzeros;
    array->real = makeData(room, elementBytes(cls));
    if (complex) array->imag = makeData(room, elementBytes(cls));
    size_t next = 0;
    for (size_t i = 0; i < elements; ++i) {
        if (values[i] == 0.0) continue;
        if (cls == ArrayClass::doubleClass) static_cast<double*>(array->real)[next] = values[i];
        else static_cast<unsigned char*>(array->real)[next] = 1;
        ++next;
    }
    return array;
}

void* realData(const mxArray* array) { return array->real; }
void* imagData(const mxArray* array) { return array->imag; }
size_t realDataBytes(const mxArray* array) {
    if (array->real == nullptr) return 0;
    const size_t elements = array->sparse ? (array->nonzeros == 0 ? 1 : array->nonzeros) : array->rows * array->columns;
    return elements * elementBytes(array->cls);
}
bool isSparse(const mxArray* array) { return array->sparse; }
ArrayClass arrayClass(const mxArray* array) { return array->cls; }

bool dataGuardsIntact() {
    bool intact = true;
    for (const mxArray* array : arrays()) intact = guardsOfArrayIntact(array) && intact;
    return intact;
}

bool isStandinArray(const mxArray* array) {
    if (array == nullptr) return false;
    for (const mxArray* known : arrays()) {
        if (known == array) return array->magic == arrayMagic;
    }
    return false;
}

// Element 0 of a dense array as a double, read in its own class.
double firstElement(const mxArray* array) {
    const void* data = array->real;
    switch (array->cls) {
    case ArrayClass::doubleClass: return *static_cast<const double*>(data);
    case ArrayClass::singleClass: return *static_cast<const float*>(data);
    case ArrayClass::int8Class: return *static_cast<const int8_t*>(data);
    case ArrayClass::uint8Class: return *static_cast<const uint8_t*>(data);
    case ArrayClass::int16Class: return *static_cast<const int16_t*>(data);
    case ArrayClass::uint16Class: return *static_cast<const uint16_t*>(data);
    case ArrayClass::int32Class: return *static_cast<const int32_t*>(data);
    case ArrayClass::uint32Class: return *static_cast<const uint32_t*>(data);
    case ArrayClass::int64Class: return static_cast<double>(*static_cast<const int64_t*>(data));
    case ArrayClass::uint64Class: return static_cast<double>(*static_cast<const uint64_t*>(data));
    case ArrayClass::charClass: return *static_cast<const uint16_t*>(data);
    case ArrayClass::logicalClass: return *static_cast<const uint8_t*>(data);
    case ArrayClass::cellClass: return 0.0;
    }
    return 0.0;
}

}  // namespace standin

using standin::HostCall;
using standin::detail::logCall;
using standin::detail::takeFailure;

extern "C" {

double* QV_CDECL mxGetPr(const mxArray* array) {
    logCall(HostCall::getPr, array);
    if (takeFailure(HostCall::getPr)) return nullptr;
    // The data of an array of any class, in that class's own element size; for an array
    // without elements an address where nothing may be read. A sparse array's data are its
    // stored nonzeros, with room for one when there are none.
    return static_cast<double*>(array->real);
}

// The first stored element as a double, whatever the class (of a sparse array: its first
// nonzero, or 0 when there is none; of an array made without data: 0). A real host ends the call
// with an error of its own for an array without elements, a cell or a complex sparse array; no
// module of ours may ask that, so the stand-in stops the process loudly.
double QV_CDECL mxGetScalar(const mxArray* array) {
    logCall(HostCall::getScalar, array);
    if (array->real == nullptr) return 0.0;
    const bool elementless = !array->sparse && (array->rows == 0 || array->columns == 0);
    if (elementless || array->cls == standin::ArrayClass::cellClass || (array->sparse && array->complex)) {
        std::fputs("host stand-in: mxGetScalar of an array it cannot convert to a scalar\n", stderr);
        std::abort();
    }
    return standin::firstElement(array);
}

HostTruth QV_CDECL mxIsDouble(const mxArray* array) {
    logCall(HostCall::isDouble, array);
    return array->cls == standin::ArrayClass::doubleClass ? 1 : 0;
}

HostTruth QV_CDECL mxIsSparse(const mxArray* array) {
    logCall(HostCall::isSparse, array);
    return array->sparse ? 1 : 0;
}

size_t QV_CDECL mxGetM(const mxArray* array) {
    logCall(HostCall::getM, array);
    return array->rows;
}

size_t QV_CDECL mxGetN(const mxArray* array) {
    logCall(HostCall::getN, array);
    return array->columns;
}

HostTruth QV_CDECL mxIsComplex(const mxArray* array) {
    logCall(HostCall::isComplex, array);
    return array->complex ? 1 : 0;
}

HostTruth QV_CDECL mxIsNumeric(const mxArray* array) {
    logCall(HostCall::isNumeric, array);
    return standin::isNumericClass(array->cls) ? 1 : 0;
}

mxArray* QV_CDECL mxCreateDoubleMatrix(size_t rows, size_t columns, int complexity) {
    standin::detail::logCallValues(HostCall::createDoubleMatrix, rows, columns, static_cast<size_t>(complexity));
    if (takeFailure(HostCall::createDoubleMatrix)) return nullptr;
    return standin::makeArray(standin::ArrayClass::doubleClass, rows, columns, complexity == mxCOMPLEX);
}

}  // extern "C"
