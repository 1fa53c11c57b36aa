// Windows only: a module file that imports a call from nothere.dll, a DLL that is nowhere, so that
// the system's loader refuses it before any of its code runs.
extern "C" __declspec(dllimport) int notHere(int value);

extern "C" void mexFunction(int leftCount, void**, int, const void**) { notHere(leftCount); }
