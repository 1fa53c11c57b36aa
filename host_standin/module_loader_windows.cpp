#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "guard_enforcement.h"
#include "image_imports.h"
#include "module_loader.h"
#include "wide_text.h"

namespace standin {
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

const char* loadErrorMeaning(DWORD code) {
    for (const LoadError& error : loadErrors) {
        if (error.code == code) return error.meaning;
    }
    return "see the Windows error codes";
}

// A DLL deeper than this in the chain of imports is not looked for.
constexpr int deepestImport = 6;

std::string lowerCase(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The DLL, imported by `image` or by a DLL it imports, that the loader does not find, as
// "nothere.dll" or "nothere.dll, which other.dll needs"; empty when each is found. Each is
// mapped without its imports bound or its entry point run, and searched for as the loader
// searches for the imports of a module this process loads.
std::string missingImport(HMODULE image, std::vector<std::string>& seen, int depth) {
    std::string missing;
    forEachImportedDll(image, [&](const char* dll) {
        if (!missing.empty() || depth > deepestImport) return;
        const std::string name = lowerCase(dll);
        for (const std::string& known : seen) {
            if (known == name) return;
        }
        seen.push_back(name);
        const HMODULE found = LoadLibraryExA(dll, nullptr, DONT_RESOLVE_DLL_REFERENCES);
        if (found == nullptr) {
            missing = dll;
            return;
        }
        const std::string deeper = missingImport(found, seen, depth + 1);
        if (!deeper.empty()) missing = deeper + (deeper.find(", which") == std::string::npos ? ", which " + std::string(dll) + " needs" : "");
        FreeLibrary(found);
    });
    return missing;
}

bool fileIsMissing(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD why = GetLastError();
    return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
}

// One line saying why LoadLibrary refused `path` with `code`.
void describeLoadFailure(const char* path, const std::wstring& widePath, DWORD code, char* into, size_t size) {
    // The loader answers a missing file as it answers a missing DLL that a file needs.
    if (fileIsMissing(widePath)) {
        std::snprintf(into, size, "no such file: %s", path);
        return;
    }
    std::string meaning = loadErrorMeaning(code);
    if (code == ERROR_MOD_NOT_FOUND) {
        if (const HMODULE image = LoadLibraryExW(widePath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {
            std::vector<std::string> seen;
            const std::string missing = missingImport(image, seen, 1);
            if (!missing.empty()) meaning += ": " + missing;
            FreeLibrary(image);
        }
    }
    std::snprintf(into, size, "cannot load %s as a module (Windows error %lu: %s)", path, static_cast<unsigned long>(code),
                  meaning.c_str());
}

}  // namespace

LoadedModule loadModule(const char* path) {
    LoadedModule module{};
    bool enforceGuard = false;
    if (!guardEnforcementAsked(enforceGuard, module.error, sizeof module.error)) return module;
    // The path is UTF-8; the wide call takes any name the file system holds.
    const std::wstring widePath = wideOfUtf8(path);
    HMODULE handle = LoadLibraryW(widePath.c_str());
    if (handle == nullptr) {
        describeLoadFailure(path, widePath, GetLastError(), module.error, sizeof module.error);
        return module;
    }
    module.handle = handle;
    module.entry = reinterpret_cast<MexEntryPoint>(reinterpret_cast<void*>(GetProcAddress(handle, QV_ENTRY_POINT_NAME)));
    // Before any of its code runs, as the loader does; a file without the guard has no check to replace.
    module.guardEnforced = enforceGuard && useEnforcingGuardCheck(handle, true);
    if (module.entry == nullptr) {
        std::snprintf(module.error, sizeof module.error, "%s has no entry point %s", path, QV_ENTRY_POINT_NAME);
    }
    return module;
}

void unloadModule(LoadedModule& module) {
    if (module.handle == nullptr) return;
    if (module.guardEnforced) {
        std::fprintf(stderr, "standin: the enforcing guard check let %lu calls through\n",
                     enforcingGuardChecksPassed());
    }
    FreeLibrary(static_cast<HMODULE>(module.handle));
    module.handle = nullptr;
    module.entry = nullptr;
    module.guardEnforced = false;
}

}  // namespace standin
