#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <cwchar>
#include <sys/stat.h>

#include <windows.h>

#include <shellapi.h>

#include "session/file_system.h"
#include "host_standin/wide_text.h"

namespace qvhost {

// The C runtime's argv holds the arguments in the ANSI code page, where a character outside it
// becomes "?": the wide command line holds them as given.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(standin::utf8OfWide(wide[i]));
    LocalFree(wide);
    return arguments;
}

void readStandardInputAsBytes() { _setmode(_fileno(stdin), _O_BINARY); }

std::FILE* openFile(const std::string& path, const char* mode) {
    return _wfopen(standin::wideOfUtf8(path).c_str(), standin::wideOfUtf8(mode).c_str());
}

PathStatus pathStatus(const std::string& path) {
    PathStatus result;
    struct _stat64 status {};
    if (_wstat64(standin::wideOfUtf8(path).c_str(), &status) != 0) {
        result.error = errno;
        return result;
    }
    result.found = true;
    result.directory = (status.st_mode & _S_IFMT) == _S_IFDIR;
    result.regular = (status.st_mode & _S_IFMT) == _S_IFREG;
    result.size = static_cast<uint64_t>(status.st_size);
    result.runnable = result.regular;
    return result;
}

std::string inThisFolder(const std::string& fileName) { return ".\\" + fileName; }

std::string programOnPath(const std::string& program) {
    wchar_t found[MAX_PATH];
    const DWORD n = SearchPathW(nullptr, standin::wideOfUtf8(program).c_str(), L".exe", MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH ? standin::utf8OfWide(found) : "";
}

}  // namespace qvhost
