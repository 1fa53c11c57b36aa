#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "session/file_system.h"

namespace qvhost {

// Linux hands a program its arguments and takes its paths as bytes, UTF-8 by convention.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

// A Linux stream has no text mode.
void readStandardInputAsBytes() {}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

PathStatus pathStatus(const std::string& path) {
    PathStatus result;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        result.error = errno;
        return result;
    }
    result.found = true;
    result.directory = S_ISDIR(status.st_mode);
    result.regular = S_ISREG(status.st_mode);
    result.size = static_cast<uint64_t>(status.st_size);
    result.runnable = result.regular && access(path.c_str(), X_OK) == 0;
    return result;
}

std::string inThisFolder(const std::string& fileName) { return "./" + fileName; }

std::string programOnPath(const std::string& program) {
    const char* folders = std::getenv("PATH");
    if (folders == nullptr) return "";
    const std::string list = folders;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        // An empty entry is the current folder.
        const std::string folder = end > start ? list.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (pathStatus(candidate).runnable) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace qvhost
