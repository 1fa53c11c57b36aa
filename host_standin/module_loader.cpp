/*
 * Loads a module file with the platform's own loader, finds its entry point by name and reports
 * failure as text in the returned LoadedModule instead of stopping. A handle can come back with a
 * null entry, so a caller tests the entry before calling it and still hands the module to
 * unloadModule. On Windows the guard setting is read before the file is loaded and applied once it
 * is mapped.
 */
#include "module_loader.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include "guard_enforcement.h"
#else
#include <dlfcn.h>
#endif

namespace standin {

#if defined(_WIN32)
namespace {

// What the errors of LoadLibrary that a module file meets mean, in words.
struct LoadError {
    DWORD code;
    const char* meaning;
};
const LoadError loadErrors[] = {
    {ERROR_FILE_NOT_FOUND, "no such file"},
    {ERROR_PATH_NOT_FOUND, "no such folder"},
    {ERROR_ACCESS_DENIED, "access denied"},
    {ERROR_MOD_NOT_FOUND, "a DLL it needs was not found"},
    {ERROR_PROC_NOT_FOUND, "a call it imports is missing from its DLL"},
    {ERROR_BAD_EXE_FORMAT, "not a 32-bit Windows DLL"},
    {ERROR_DLL_INIT_FAILED, "its entry point refused to load it"},
};

// A code outside the table gets a general hint; the caller prints the number beside it.
const char* loadErrorMeaning(DWORD code) {
    for (const LoadError& error : loadErrors) {
        if (error.code == code) return error.meaning;
    }
    return "see the Windows error codes";
}

}  // namespace
#endif

LoadedModule loadModule(const char* path) {
    LoadedModule module{};
#if defined(_WIN32)
    bool enforceGuard = false;
    // A bad QV_GUARD value ends here, with nothing loaded and the handle null.
    if (!guardEnforcementAsked(enforceGuard, module.error, sizeof module.error)) return module;
    HMODULE handle = LoadLibraryA(path);
    if (handle == nullptr) {
        // Read at once, as a later system call may replace the thread's last error.
        const DWORD code = GetLastError();
        std::snprintf(module.error, sizeof module.error, "cannot load %s as a module (Windows error %lu: %s)", path,
                      static_cast<unsigned long>(code), loadErrorMeaning(code));
        return module;
    }
    module.handle = handle;
    module.entry = reinterpret_cast<MexEntryPoint>(reinterpret_cast<void*>(GetProcAddress(handle, QV_ENTRY_POINT_NAME)));
    // Before any of its code runs, as the loader does; a file without the guard has no check to replace.
    module.guardEnforced = enforceGuard && useEnforcingGuardCheck(handle, true);
#else
    // RTLD_NOW makes a missing function fail here instead of at its first call.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror forgets its message once read, so it is called once and kept.
        const char* why = dlerror();
        std::snprintf(module.error, sizeof module.error, "cannot load %s as a module: %s", path, why ? why : "unknown");
        return module;
    }
    module.handle = handle;
    module.entry = reinterpret_cast<MexEntryPoint>(dlsym(handle, QV_ENTRY_POINT_NAME));
#endif
    if (module.entry == nullptr) {
        std::snprintf(module.error, sizeof module.error, "%s has no entry point %s", path, QV_ENTRY_POINT_NAME);
    }
    return module;
}

void unloadModule(LoadedModule& module) {
    // The handle is nulled below, so a second unload does nothing.
    if (module.handle == nullptr) return;
#if defined(_WIN32)
    if (module.guardEnforced) {
        std::fprintf(stderr, "standin: the enforcing guard check let %lu calls through\n",
                     enforcingGuardChecksPassed());
    }
    FreeLibrary(static_cast<HMODULE>(module.handle));
#else
    dlclose(module.handle);
#endif
    module.handle = nullptr;
    module.entry = nullptr;
    module.guardEnforced = false;
}

}  // namespace standin
