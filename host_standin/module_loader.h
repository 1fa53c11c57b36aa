// Loads a module file the way the host does and finds its entry point.
#pragma once

#include "standin.h"

namespace standin {

struct LoadedModule {
    void* handle;          // null when loading failed
    MexEntryPoint entry;   // null when loading failed or the file has no entry point
    char error[512];       // one line saying what went wrong
    bool guardEnforced;    // Windows: QV_GUARD=enforce put the enforcing guard check in place
};

QV_STANDIN_API LoadedModule loadModule(const char* path);
QV_STANDIN_API void unloadModule(LoadedModule& module);

}  // namespace standin
