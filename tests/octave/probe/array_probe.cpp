// A MEX module that reports what the host's array library says about its first right-hand
// argument, for comparing our stand-in with a real host (GNU Octave). Built from our own
// declarations of the host calls; the host resolves them when it loads the module.
//
//   probe(x)            one line: rows, columns, data address, class tests, scalar, first bytes
//   probe(x, 'read16')  the same, then reads 16 bytes of data as two doubles (for memcheck)
//                       and, under memcheck, says how many of those 16 bytes are addressable
//   probe()             ends the call through mexErrMsgTxt("some text")
//   probe(x, 'slot')    puts a 1-by-1 matrix holding 42 into left-hand slot 1, whatever nargout
#include <cstddef>
#include <cstdio>
#include <cstring>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

struct mxArray_tag;
typedef struct mxArray_tag mxArray;

extern "C" {
double* mxGetPr(const mxArray* array);
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNzmax(const mxArray* array);
size_t mxGetElementSize(const mxArray* array);
const char* mxGetClassName(const mxArray* array);
unsigned char mxIsComplex(const mxArray* array);
unsigned char mxIsNumeric(const mxArray* array);
unsigned char mxIsDouble(const mxArray* array);
unsigned char mxIsSparse(const mxArray* array);
unsigned char mxIsLogical(const mxArray* array);
unsigned char mxIsChar(const mxArray* array);
double mxGetScalar(const mxArray* array);
mxArray* mxCreateDoubleMatrix(size_t rows, size_t columns, int complexity);
void mexErrMsgTxt(const char* message);

__attribute__((visibility("default"))) void mexFunction(int leftCount, mxArray* leftSlots[],
                                                        int rightCount, const mxArray* rightArgs[]);
}

static bool secondArgIs(int rightCount, const mxArray* rightArgs[], const char* word) {
  if (rightCount < 2 || !mxIsChar(rightArgs[1])) return false;
  const char* text = reinterpret_cast<const char*>(mxGetPr(rightArgs[1]));
  // Octave keeps char data as one byte per character.
  size_t length = mxGetM(rightArgs[1]) * mxGetN(rightArgs[1]);
  return text && length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

void mexFunction(int leftCount, mxArray* leftSlots[], int rightCount, const mxArray* rightArgs[]) {
  std::printf("probe: nlhs=%d nrhs=%d plhs=%p\n", leftCount, rightCount, static_cast<void*>(leftSlots));
  std::fflush(stdout);
  if (rightCount == 0) mexErrMsgTxt("some text");
  if (secondArgIs(rightCount, rightArgs, "slot")) {
    mxArray* answer = mxCreateDoubleMatrix(1, 1, 0);
    mxGetPr(answer)[0] = 42.0;
    leftSlots[0] = answer;
    return;
  }
  const mxArray* a = rightArgs[0];
  const unsigned char* data = reinterpret_cast<const unsigned char*>(mxGetPr(a));
  size_t rows = mxGetM(a), columns = mxGetN(a);
  size_t elementSize = mxGetElementSize(a);
  bool sparse = mxIsSparse(a) & 0xff;
  size_t elements = sparse ? mxGetNzmax(a) : rows * columns;
  std::printf("class=%s M=%zu N=%zu pr=%s elsize=%zu %s=%zu numeric=%d complex=%d double=%d "
              "sparse=%d logical=%d char=%d bytes=",
              mxGetClassName(a), rows, columns, data ? "set" : "null", elementSize,
              sparse ? "nzmax" : "elements", elements, mxIsNumeric(a) & 0xff,
              mxIsComplex(a) & 0xff, mxIsDouble(a) & 0xff, sparse, mxIsLogical(a) & 0xff,
              mxIsChar(a) & 0xff);
  size_t shown = elements * elementSize;
  if (shown > 16) shown = 16;
  for (size_t i = 0; data && i < shown; ++i) std::printf("%02x", data[i]);
  std::printf("\n");
  std::fflush(stdout);
  if (data && secondArgIs(rightCount, rightArgs, "read16")) {
    double pair[2];
    std::memcpy(pair, data, sizeof pair);
    std::printf("read16: %.17g %.17g\n", pair[0], pair[1]);
#ifdef VALGRIND_CHECK_MEM_IS_ADDRESSABLE
    if (RUNNING_ON_VALGRIND) {
      const unsigned char* bad = reinterpret_cast<const unsigned char*>(
          VALGRIND_CHECK_MEM_IS_ADDRESSABLE(data, sizeof pair));
      std::printf("addressable: %d of 16 bytes\n", bad ? static_cast<int>(bad - data) : 16);
    }
#endif
    std::fflush(stdout);
  }
  // Last, since some hosts end the call here for arrays that are not one number.
  std::printf("scalar=%.17g\n", mxGetScalar(a));
  std::fflush(stdout);
}
