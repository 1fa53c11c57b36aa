// clang-cl, like the platform compiler, marks every object that uses floating point with a
// reference to _fltused, which the C runtime defines to pull in its floating-point set-up. The
// module's floating point is SSE2 code that needs no set-up, so the marker is all it defines.
extern "C" {
extern const int _fltused;
const int _fltused = 0;
}
