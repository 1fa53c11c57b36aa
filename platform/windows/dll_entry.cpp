// The Windows module file's entry point, which Windows calls when it loads or unloads the file
// and when a thread of the process starts or ends. The module keeps no state and needs nothing
// set up, so it only answers success; it stands where the C runtime's start-up code would be.
extern "C" int __stdcall dllEntry(void* /*instance*/, unsigned long /*reason*/, void* /*reserved*/) {
    return 1;
}
