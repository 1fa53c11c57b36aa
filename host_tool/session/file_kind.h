// What a file named on qvhost's command line is, told by its first bytes, and what to say when
// it is not something this build of qvhost can run.
#pragma once

#include <string>

namespace qvhost {

enum class FileKind {
    missing,
    directory,
    unreadable,     // there, but this process may not read it (or reading it failed)
    stream,         // a pipe, FIFO or device: its bytes can be read only once, so they are not read here
    linuxModule,    // an ELF file: a .mexglx, or any other ELF file the loader will judge
    windowsModule,  // a Windows executable form (MZ): a .mexw32, or a Windows program
    transcript,     // starts with a transcript's header line
    other,
};

// What a transcript's first line starts with.
constexpr char transcriptHeaderStart[] = "# qvhost transcript";

FileKind fileKindOf(const std::string& path);

// The kind of file whose contents start with `start`.
FileKind kindOfContents(const std::string& start);

// Why `path` cannot be read, as the system says it ("Permission denied").
std::string unreadableReason(const std::string& path);

// The module file kind this build of qvhost loads.
FileKind nativeModuleKind();

// Why `path`, of `kind`, is no module this build can load, in one line; empty when it may be one.
std::string notLoadableReason(const std::string& path, FileKind kind);

// The last part of `path`, without its folders ("a/b/x.mexglx" -> "x.mexglx"); either slash
// separates folders, as a path given to either build may use either.
std::string fileNameOf(const std::string& path);

// Whether `path` is a file this process may run as a program.
bool isRunnable(const std::string& path);

}  // namespace qvhost
