// A loadable library that exports a function, but not the module entry point.
#if defined(_WIN32)
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

FIXTURE_EXPORT int notTheEntryPoint(int value) { return value + 1; }
