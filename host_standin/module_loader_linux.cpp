/*
 * Opens a module with dlopen and looks up its entry point, returning failures as text in the
 * record that unloadModule later closes and clears.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "module_loader.h"

namespace standin {

LoadedModule loadModule(const char* path) {
    LoadedModule module{};
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        struct stat status {};
        if (stat(path, &status) != 0 && errno == ENOENT) {
            std::snprintf(module.error, sizeof module.error, "no such file: %s", path);
            return module;
        }
        std::snprintf(module.error, sizeof module.error, "cannot load %s as a module: %s", path, why ? why : "unknown");
        return module;
    }
    module.handle = handle;
    module.entry = reinterpret_cast<MexEntryPoint>(dlsym(handle, QV_ENTRY_POINT_NAME));
    // The handle stays set beside this error, so the caller still has to unload the module.
    if (module.entry == nullptr) {
        std::snprintf(module.error, sizeof module.error, "%s has no entry point %s", path, QV_ENTRY_POINT_NAME);
    }
    return module;
}

void unloadModule(LoadedModule& module) {
    // Makes a failed load or a second unload harmless.
    if (module.handle == nullptr) return;
    dlclose(module.handle);
    module.handle = nullptr;
    module.entry = nullptr;
    module.guardEnforced = false;
}

}  // namespace standin
