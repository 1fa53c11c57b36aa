/*
 * Sorts a path into a kind in two stages: the file system's answer settles missing paths,
 * directories and streams, and only a regular file is opened and matched against a table of
 * leading bytes. The kind then picks the sentence that refuses a file this build cannot load,
 * where an empty sentence means the loader may try it. Nothing is kept between calls, so each
 * question looks at the disk again.
 */
#include "file_kind.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "transcript_header.h"

namespace qvhost {
namespace {

// Enough bytes for the longest signature below.
constexpr size_t signatureBytes = sizeof transcriptHeaderStart - 1;

struct Signature {
    const char* bytes;
    size_t size;
    FileKind kind;
};
// The ELF literal is split because a hex escape takes every hex digit after it, and E is one.
// Sizes leave out the terminating null.
const Signature signatures[] = {
    {"\x7f" "ELF", 4, FileKind::linuxModule},
    {"MZ", 2, FileKind::windowsModule},
    {transcriptHeaderStart, sizeof transcriptHeaderStart - 1, FileKind::transcript},
};

}  // namespace

FileKind fileKindOf(const std::string& path) {
    struct stat status {};
    // ENOTDIR counts as missing too: in "a.mexglx/b" a plain file stands where a folder is needed.
    if (stat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::unreadable;
    if ((status.st_mode & S_IFMT) == S_IFDIR) return FileKind::directory;
    // This must come before fopen, which on a FIFO would wait for a writer.
    if ((status.st_mode & S_IFMT) != S_IFREG) return FileKind::stream;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return FileKind::unreadable;
    char start[signatureBytes] = {};
    // A short read is no failure: an empty file gives 0 bytes, matches no signature and ends as
    // other.
    const size_t got = std::fread(start, 1, sizeof start, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? FileKind::unreadable : kindOfContents(std::string(start, got));
}

FileKind kindOfContents(const std::string& start) {
    for (const Signature& signature : signatures) {
        // The size test comes first so that memcmp stays inside short contents; a lone "M" is
        // other.
        if (start.size() >= signature.size && std::memcmp(start.data(), signature.bytes, signature.size) == 0) {
            return signature.kind;
        }
    }
    return FileKind::other;
}

std::string unreadableReason(const std::string& path) {
    // Cleared so that an error left by an earlier call is not reported as this one's.
    errno = 0;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char byte;
            // Opening can succeed where reading fails, so one byte is tried; end of file alone is
            // not a failure.
            const bool failed = std::fread(&byte, 1, 1, file) == 0 && std::ferror(file) != 0;
            std::fclose(file);
            if (!failed) return "it could not be read";
        }
    }
    return std::strerror(errno != 0 ? errno : EIO);
}

FileKind nativeModuleKind() {
#if defined(_WIN32)
    return FileKind::windowsModule;
#else
    return FileKind::linuxModule;
#endif
}

std::string notLoadableReason(const std::string& path, FileKind kind) {
    switch (kind) {
    case FileKind::missing: return "no such file: " + path;
    case FileKind::directory: return path + " is a directory, not a module file";
    case FileKind::transcript: return path + " is a transcript, not a module file";
    case FileKind::unreadable: return "cannot read " + path + ": " + unreadableReason(path);
    case FileKind::stream: return path + " is not a regular file: a module is loaded only from a file";
    case FileKind::linuxModule:
        if (kind == nativeModuleKind()) return "";
        return path + " is a Linux module file: run it with build/linux32/host_tool/qvhost ...";
    case FileKind::windowsModule:
        if (kind == nativeModuleKind()) return "";
        return path + " is a Windows module file: run it with tools/wine-run.sh build/windows32/qvhost.exe ...";
    case FileKind::other: return "";  // the loader says what it makes of it
    }
    return "";
}

bool isRunnable(const std::string& path) {
    struct stat status {};
    // Directories often carry the execute permission, so access alone would accept them.
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IFMT) != S_IFREG) return false;
#if defined(_WIN32)
    return true;
#else
    return access(path.c_str(), X_OK) == 0;
#endif
}

}  // namespace qvhost
