#include "session/file_kind.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session/file_system.h"
#include "session/module_form.h"

namespace qvhost {
namespace {

// Enough bytes for the longest signature below.
constexpr size_t signatureBytes = sizeof transcriptHeaderStart - 1;

struct Signature {
    const char* bytes;
    size_t size;
    FileKind kind;
};
const Signature signatures[] = {
    {"\x7f" "ELF", 4, FileKind::linuxModule},
    {"MZ", 2, FileKind::windowsModule},
    {transcriptHeaderStart, sizeof transcriptHeaderStart - 1, FileKind::transcript},
};

}  // namespace

FileKind fileKindOf(const std::string& path) {
    const PathStatus status = pathStatus(path);
    if (!status.found) return status.error == ENOENT || status.error == ENOTDIR ? FileKind::missing : FileKind::unreadable;
    if (status.directory) return FileKind::directory;
    if (!status.regular) return FileKind::stream;
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return FileKind::unreadable;
    char start[signatureBytes] = {};
    const size_t got = std::fread(start, 1, sizeof start, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? FileKind::unreadable : kindOfContents(std::string(start, got));
}

FileKind kindOfContents(const std::string& start) {
    for (const Signature& signature : signatures) {
        if (start.size() >= signature.size && std::memcmp(start.data(), signature.bytes, signature.size) == 0) {
            return signature.kind;
        }
    }
    return FileKind::other;
}

std::string unreadableReason(const std::string& path) {
    const PathStatus status = pathStatus(path);
    if (!status.found) return std::strerror(status.error != 0 ? status.error : EIO);
    errno = 0;
    {
        if (std::FILE* file = openFile(path, "rb")) {
            char byte;
            const bool failed = std::fread(&byte, 1, 1, file) == 0 && std::ferror(file) != 0;
            std::fclose(file);
            if (!failed) return "it could not be read";
        }
    }
    return std::strerror(errno != 0 ? errno : EIO);
}

std::string notLoadableReason(const std::string& path, FileKind kind) {
    switch (kind) {
    case FileKind::missing:
        if (path == "-") return "a module is loaded only from a file, not from standard input (-): name the file";
        return "no such file: " + path;
    case FileKind::directory: return path + " is a directory, not a module file";
    case FileKind::transcript: return path + " is a transcript, not a module file";
    case FileKind::unreadable: return "cannot read " + path + ": " + unreadableReason(path);
    case FileKind::stream: return path + " is not a regular file: a module is loaded only from a file";
    case FileKind::linuxModule:
        if (kind == nativeModuleKind()) return formProblemOf(path);
        return path + " is a Linux module file: run it with build/linux32/host_tool/qvhost ...";
    case FileKind::windowsModule:
        if (kind == nativeModuleKind()) return formProblemOf(path);
        return path + " is a Windows module file: run it with tools/wine-run.sh build/windows32/qvhost.exe ...";
    case FileKind::other: return "";  // the loader says what it makes of it
    }
    return "";
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isRunnable(const std::string& path) { return pathStatus(path).runnable; }

}  // namespace qvhost
