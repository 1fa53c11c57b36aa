// The commands of qvhost. Each returns the process exit code.
#pragma once

#include <string>
#include <vector>

#include "exit_codes.h"

namespace qvhost {

struct SizesOptions {
    bool json = false;
    double flag = 0.0;
};

// run and flags: the host record is named after the module file (its name without folders and
// extension) unless blockName is given.
struct HostRecordOptions {
    bool json = false;
    std::string blockName;
    int steps = 3;  // output steps of a run
};

int sizesCommand(const std::string& modulePath, const std::vector<std::string>& params, const SizesOptions& options);
int runCommand(const std::string& modulePath, const HostRecordOptions& options);
int flagsCommand(const std::string& modulePath, const HostRecordOptions& options);

// The case set on one module file, as a transcript on stdout.
struct TranscriptOptions {
    std::string cases = "fixed";  // the case set, by name
};
int transcriptCommand(const std::string& modulePath, const TranscriptOptions& options);

struct CompareOptions {
    std::string cases = "fixed";  // the case set run on module files, by name
    std::string windowsHost;  // qvhost.exe of the Windows build, for .mexw32 files; empty: as configured
    std::string wineRunner;   // what runs it under Wine; empty: as configured (tools/wine-run.sh)
    int shown = 5;            // differing cases shown in full
};
// The case set on two module files (or saved transcripts), each in a process of its own; exit
// code 0 only when every case answers the same.
int compareCommand(const std::string& first, const std::string& second, const CompareOptions& options,
                   const std::string& self);

}  // namespace qvhost
