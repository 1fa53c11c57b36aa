#include "sizes_call.h"

#include <emmintrin.h>

#include "../block/block_methods.h"
#include "fallbacks.h"
#include "../platform/host_memory.h"
#include "message_format.h"
#include "sfunction_name.h"
#include "standalone_record.h"
#include "truncate_to_int.h"

namespace {

constexpr char moduleBanner[] = "MEX level2 S-function \"" QV_SFUNCTION_NAME "\"";

constexpr char tooFewRightArgsText[] = "%s must be called with at least 4 right hand arguments";
constexpr char tooManyLeftArgsText[] = "%s called with too many left hand arguments";
constexpr char flagNotIntegerText[] = "The 4th right hand argument, FLAG, passed to %s must be an integer";
constexpr char invalidSizesFlagText[] = "Invalid flag passed to %s";
constexpr char nameMismatchText[] =
    "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME %s\", whereas name of the "
    "S-function MEX file is \"%s\". The source needs to be updated";
constexpr char outOfMemoryText[] = "%s could not get memory from the host library for the sizes call";

constexpr size_t messageBufferSize = 256;
// How much of a host record's name the name-mismatch message can show: what the buffer holds
// after the text before the name (the longest name that keeps the whole message is 85 characters).
constexpr size_t textBeforeRecordName() {
    size_t placeholders = 0;
    for (size_t i = 0; nameMismatchText[i] != '\0'; ++i) {
        if (nameMismatchText[i] == '%' && nameMismatchText[i + 1] == 's' && ++placeholders == 2) {
            return i - 2 + (sizeof sfunctionName - 1);
        }
    }
    return 0;
}
constexpr size_t shownNameLimit = messageBufferSize - 1 - textBeforeRecordName();
static_assert(shownNameLimit > 85 && shownNameLimit < messageBufferSize);
// No host record lies below 64 KiB (Windows never maps there, Linux does not by default), and a
// record's fields are 4-byte words.
constexpr uintptr_t lowestRecordAddress = 0x10000;
constexpr uintptr_t recordAlignment = 4;
constexpr int minimumRightCount = 4;
// The record version as a host sizes call carries it.
constexpr double recordVersionTag = recordVersion;
constexpr uint32_t sizesCallOptionBit = 0x2000;

// Formats the message and hands it to the host's error routine, which does not come back.
void failSizesCall(const char* pattern, const char* first = moduleBanner, const char* second = nullptr) {
    char buffer[messageBufferSize];
    formatMessage(buffer, sizeof buffer, pattern, first, second);
    mexErrMsgTxt(buffer);
}

// Exactly one element, real, numeric, holding a whole number in the int32 range. The value is
// asked of the host as a double (mxGetScalar), because the data of a flag of another numeric
// class hold elements of that class, which a read as a double would run past.
bool readSizesFlag(const mxArray* flag, int32_t& value) {
    if (flag == nullptr) return false;
    const size_t rows = mxGetM(flag);
    const size_t columns = mxGetN(flag);
    if (rows != 1 || columns != 1) return false;
    if (mxIsComplex(flag) != 0) return false;
    if (mxIsNumeric(flag) == 0) return false;
    const double v = mxGetScalar(flag);
    value = truncateToInt(v);
    return static_cast<double>(value) == v;
}

// The host sends its record as a dense double array of two rows whose first column is
// (address, record version). Any other class or storage holds no such doubles: a sparse array's
// data are its nonzeros only, and another class's elements are narrower than a double.
// `process` is asked for only here, so that a call without a host record makes no system call.
BlockRecord* findHostRecord(const mxArray* carrier, OwnProcess& process) {
    if (carrier == nullptr || mxGetM(carrier) != 2 || mxGetN(carrier) == 0) return nullptr;
    if (mxIsDouble(carrier) == 0 || mxIsSparse(carrier) != 0) return nullptr;
    const double* data = mxGetPr(carrier);
    if (data == nullptr || !(data[1] == recordVersionTag)) return nullptr;
    // The host sends the address as the double of its signed 32-bit reading. An address typed
    // at the command line may be anything: only one that can hold a record, and whose bytes the
    // operating system reports readable and writable, is taken for one.
    const uintptr_t address = static_cast<uint32_t>(truncateToInt(data[0]));
    if (address % recordAlignment != 0 || address < lowestRecordAddress) return nullptr;
    process = ownProcess();
    if (!isReadWritable(process, address, sizeof(BlockRecord))) return nullptr;
    return reinterpret_cast<BlockRecord*>(address);
}

// The host record's name as far as the name-mismatch message can show it, and no further than
// its bytes can be read.
struct RecordName {
    char text[shownNameLimit + 1];
    bool matches;  // the name is the module's own, its NUL included
};

void readRecordName(const OwnProcess& process, const char* name, RecordName& result) {
    size_t copied = 0;
    if (name != nullptr) copied = copyReadableText(process, reinterpret_cast<uintptr_t>(name), result.text, shownNameLimit);
    size_t length = 0;
    while (length < copied && result.text[length] != '\0') ++length;
    result.text[length] = '\0';
    // Byte for byte against the constant name: the name's own NUL must have been read.
    result.matches = length == sizeof sfunctionName - 1 && copied > length;
    for (size_t i = 0; result.matches && i < length; ++i) result.matches = result.text[i] == sfunctionName[i];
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
    for (unsigned word = sizesWordFirstUnsigned; word <= sizesWordLastUnsigned; ++word) elements[word] = static_cast<double>(words[word]);
    elements[sizesWordOptions] = static_cast<double>(words[sizesWordOptions]);
}

}  // namespace

void processSizesCall(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
    if (rightCount < minimumRightCount) return failSizesCall(tooFewRightArgsText);
    if (leftCount > 1) return failSizesCall(tooManyLeftArgsText);

    int32_t flag = 0;
    if (rightArgs == nullptr || !readSizesFlag(rightArgs[3], flag)) return failSizesCall(flagNotIntegerText);
    if (flag != 0) return failSizesCall(invalidSizesFlagText);

    OwnProcess process{};
    BlockRecord* hostRecord = findHostRecord(rightArgs[1], process);
    if (hostRecord != nullptr) {
        RecordName name;
        readRecordName(process, hostRecord->blockName, name);
        if (!name.matches) return failSizesCall(nameMismatchText, sfunctionName, name.text);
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
