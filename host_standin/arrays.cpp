// The stand-in's arrays and the array calls the module makes on them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state.h"

struct mxArray_tag {
    uint32_t magic;
    standin::ArrayClass cls;
    size_t rows;
    size_t columns;
    void* real;  // exactly rows*columns elements of the class; null when there are none
    void* imag;  // likewise, for a complex array; null otherwise
    bool complex;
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

// Data blocks are exactly as large as the elements need, so a read past them is a real fault
// that the sanitizers and valgrind see.
void* makeData(size_t elements, size_t bytesEach) {
    if (elements == 0) return nullptr;
    if (elements > SIZE_MAX / bytesEach) std::abort();
    void* data = std::calloc(elements, bytesEach);
    if (data == nullptr) std::abort();
    return data;
}

mxArray* newArray(ArrayClass cls, size_t rows, size_t columns, bool complex, bool withData) {
    auto* array = static_cast<mxArray*>(std::calloc(1, sizeof(mxArray)));
    if (array == nullptr) std::abort();
    array->magic = arrayMagic;
    array->cls = cls;
    array->rows = rows;
    array->columns = columns;
    array->complex = complex;
    const bool hasElements = rows != 0 && columns != 0;
    if (withData && hasElements) {
        if (rows > SIZE_MAX / columns) std::abort();
        array->real = makeData(rows * columns, elementBytes(cls));
        if (complex) array->imag = makeData(rows * columns, elementBytes(cls));
    }
    arrays().push_back(array);
    return array;
}

}  // namespace

void resetArrays() {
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

void* realData(const mxArray* array) { return array->real; }
void* imagData(const mxArray* array) { return array->imag; }
size_t realDataBytes(const mxArray* array) {
    return array->real == nullptr ? 0 : array->rows * array->columns * elementBytes(array->cls);
}
ArrayClass arrayClass(const mxArray* array) { return array->cls; }

bool isStandinArray(const mxArray* array) {
    if (array == nullptr) return false;
    for (const mxArray* known : arrays()) {
        if (known == array) return array->magic == arrayMagic;
    }
    return false;
}

}  // namespace standin

using standin::HostCall;
using standin::detail::logCall;
using standin::detail::takeFailure;

extern "C" {

double* QV_CDECL mxGetPr(const mxArray* array) {
    logCall(HostCall::getPr, array);
    if (takeFailure(HostCall::getPr)) return nullptr;
    return array->cls == standin::ArrayClass::doubleClass ? static_cast<double*>(array->real) : nullptr;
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
