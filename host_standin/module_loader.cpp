#include "module_loader.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace standin {

LoadedModule loadModule(const char* path) {
    LoadedModule module{};
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(path);
    if (handle == nullptr) {
        std::snprintf(module.error, sizeof module.error, "cannot load %s as a module (Windows error %lu)", path,
                      static_cast<unsigned long>(GetLastError()));
        return module;
    }
    module.handle = handle;
    module.entry = reinterpret_cast<MexEntryPoint>(reinterpret_cast<void*>(GetProcAddress(handle, QV_ENTRY_POINT_NAME)));
#else
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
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
    if (module.handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module.handle));
#else
    dlclose(module.handle);
#endif
    module.handle = nullptr;
    module.entry = nullptr;
}

}  // namespace standin
