// The file system and the command line as qvhost uses them, with every path and argument in
// UTF-8 on each platform: a path is shown as the user gave it, and a file whose name is not
// ASCII is found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvhost {

// The program's arguments after its name, in UTF-8.
std::vector<std::string> utf8Arguments(int argc, char** argv);

std::FILE* openFile(const std::string& path, const char* mode);

// Standard input read as it is, without the line ends that a text mode would change (Windows).
void readStandardInputAsBytes();

struct PathStatus {
    bool found = false;
    int error = 0;           // errno when not found or not readable
    bool directory = false;
    bool regular = false;
    bool runnable = false;   // a regular file this process may run as a program
    uint64_t size = 0;       // of a regular file, in bytes
};
PathStatus pathStatus(const std::string& path);

// A file name as a path in the current folder ("./x"), which no search for it looks past.
std::string inThisFolder(const std::string& fileName);

// The path of `program` found in the folders of the PATH variable; empty when none holds it.
std::string programOnPath(const std::string& program);

}  // namespace qvhost
