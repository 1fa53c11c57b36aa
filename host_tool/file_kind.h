// What a file named on qvhost's command line is, told by its first bytes, and what to say when
// it is not something this build of qvhost can run.
#pragma once

#include <string>

namespace qvhost {

enum class FileKind {
    missing,
    directory,
    linuxModule,    // an ELF file: a .mexglx, or any other ELF file the loader will judge
    windowsModule,  // a Windows executable form (MZ): a .mexw32, or a Windows program
    transcript,     // starts with a transcript's header line
    other,
};

FileKind fileKindOf(const std::string& path);

// The module file kind this build of qvhost loads.
FileKind nativeModuleKind();

// Why `path`, of `kind`, is no module this build can load, in one line; empty when it may be one.
std::string notLoadableReason(const std::string& path, FileKind kind);

// Whether `path` is a file this process may run as a program.
bool isRunnable(const std::string& path);

}  // namespace qvhost
