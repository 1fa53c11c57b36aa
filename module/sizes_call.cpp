#include "sizes_call.h"

#include <emmintrin.h>

#include "../block/block_methods.h"
#include "fallbacks.h"
#include "message_format.h"
#include "sfunction_name.h"
#include "standalone_record.h"
#include "truncate_to_int.h"

namespace {

constexpr char moduleBanner[] = "MEX level2 S-function \"quorvane_sfun_autodoc\"";

constexpr char tooFewRightArgsText[] = "%s must be called with at least 4 right hand arguments";
constexpr char tooManyLeftArgsText[] = "%s called with too many left hand arguments";
constexpr char flagNotIntegerText[] = "The 4th right hand argument, FLAG, passed to %s must be an integer";
constexpr char invalidSizesFlagText[] = "Invalid flag passed to %s";
constexpr char nameMismatchText[] =
    "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", whereas name of the "
    "S-function MEX file is \"%s\". The source needs to be updated";
constexpr char outOfMemoryText[] = "%s could not get memory from the host library for the sizes call";

constexpr size_t messageBufferSize = 256;
constexpr int minimumRightCount = 4;
constexpr double recordVersionTag = 5200229.0;
constexpr uint32_t sizesCallOptionBit = 0x2000;

// Formats the message and hands it to the host's error routine, which does not come back.
void failSizesCall(const char* pattern, const char* first = moduleBanner, const char* second = nullptr) {
    char buffer[messageBufferSize];
    formatMessage(buffer, sizeof buffer, pattern, first, second);
    mexErrMsgTxt(buffer);
}

// Exactly one element, real, numeric, holding a whole number in the int32 range. The module
// relies on the host's mxGetPr giving null for an array without double data (another class
// than double, single and integer classes included): with the host calls it has, it cannot see
// the class itself. Such a flag is refused as not an integer rather than read as a double.
bool readSizesFlag(const mxArray* flag, int32_t& value) {
    if (flag == nullptr) return false;
    const size_t rows = mxGetM(flag);
    const size_t columns = mxGetN(flag);
    if (rows != 1 || columns != 1) return false;
    if (mxIsComplex(flag) != 0) return false;
    if (mxIsNumeric(flag) == 0) return false;
    const double* data = mxGetPr(flag);
    if (data == nullptr) return false;
    const double v = data[0];
    value = truncateToInt(v);
    return static_cast<double>(value) == v;
}

// A host record comes as two rows whose first column is (address, record version). Neither the
// class nor the columns are tested beyond what a safe read needs: an array without columns or
// without double data (another class) carries no record. A null address carries none either.
BlockRecord* findHostRecord(const mxArray* carrier) {
    if (carrier == nullptr || mxGetM(carrier) != 2 || mxGetN(carrier) == 0) return nullptr;
    const double* data = mxGetPr(carrier);
    if (data == nullptr || !(data[1] == recordVersionTag)) return nullptr;
    // The host sends the address as the double of its signed 32-bit reading.
    const uint32_t address = static_cast<uint32_t>(truncateToInt(data[0]));
    return reinterpret_cast<BlockRecord*>(static_cast<uintptr_t>(address));
}

// Byte for byte against the constant name, its NUL included. Unrolled, each byte is one compare
// with an immediate; a byte of the host's name is read only while all before it matched a
// nonzero byte of ours, so nothing past the host name's NUL is read.
bool namesMatch(const char* name) {
    if (name == nullptr) return false;
#pragma GCC unroll 32
    for (size_t i = 0; i < sizeof sfunctionName; ++i) {
        if (name[i] != sfunctionName[i]) return false;
    }
    return true;
}

void installBlockMethods(BlockRecord* record) {
    record->sizesMethod = &mdlInitializeSizes;
    record->sampleTimesMethod = &blockSampleTimes;
    record->varHitMethod = &varHitFallback;
    record->outputsMethod = &blockOutputs;
    record->zeroCrossingsMethod = &zeroCrossingsFallback;
    record->terminateMethod = &blockTerminate;
}

// Every word as signed first, two at a time (SSE2 converts pairs); then the unsigned words
// again, as unsigned. Every conversion is exact.
void copySizesWords(const uint32_t* words, double* elements) {
    static_assert(sizesWordCount % 2 == 0);
    for (unsigned word = 0; word < sizesWordCount; word += 2) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + word));
        _mm_storeu_pd(elements + word, _mm_cvtepi32_pd(pair));
    }
    for (unsigned word = 15; word <= 18; ++word) elements[word] = static_cast<double>(words[word]);
    elements[sizesWordOptions] = static_cast<double>(words[sizesWordOptions]);
}

}  // namespace

void processSizesCall(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    if (rightCount < minimumRightCount) return failSizesCall(tooFewRightArgsText);
    if (leftCount > 1) return failSizesCall(tooManyLeftArgsText);

    int32_t flag = 0;
    if (rightArgs == nullptr || !readSizesFlag(rightArgs[3], flag)) return failSizesCall(flagNotIntegerText);
    if (flag != 0) return failSizesCall(invalidSizesFlagText);

    BlockRecord* hostRecord = findHostRecord(rightArgs[1]);
    if (hostRecord != nullptr && !namesMatch(hostRecord->blockName)) {
        return failSizesCall(nameMismatchText, sfunctionName, hostRecord->blockName);
    }

    // All checks have passed. The vector is made before any record is touched, so a host
    // library that cannot supply it leaves a host record as it found it.
    mxArray* vector = mxCreateDoubleMatrix(sizesWordCount, 1, mxREAL);
    double* elements = vector != nullptr ? mxGetPr(vector) : nullptr;
    if (elements == nullptr) return failSizesCall(outOfMemoryText);

    BlockRecord* record = hostRecord;
    if (record != nullptr) {
        installBlockMethods(record);
    } else {
        record = createStandaloneRecord(rightCount, rightArgs);
        if (record == nullptr) return failSizesCall(outOfMemoryText);
    }

    record->sizes[sizesWordRecordVersion] = static_cast<uint32_t>(recordVersion);
    mdlInitializeSizes(record);
    record->sizes[sizesWordOptions] |= sizesCallOptionBit;

    copySizesWords(record->sizes, elements);
    // A host that offers no left-hand slots has asked for no vector; the record is still set up.
    if (leftSlots != nullptr) leftSlots[0] = vector;
}
