// qvhost: loads a module file and calls it the way the host does, printing what comes back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "module_crash.h"
#include "output.h"
#include "transcript_case.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

const char usageText[] =
    "usage: qvhost COMMAND [OPTIONS] MODULE [PARAM...]\n"
    "\n"
    "  qvhost sizes [--json] [--flag F] MODULE [PARAM...]\n"
    "      a command-line sizes query: right-hand arguments (empty, empty, empty, flag F [0]),\n"
    "      then each PARAM as a dialog parameter (a number: 1x1 double; other text: char array);\n"
    "      prints the 38 sizes words as a table, or with --json as JSON with the call's steps\n"
    "  qvhost run [--json] [--name NAME] [--steps N] MODULE\n"
    "      a model run: host sizes call, sample times (flag 101), N output steps (flag 104;\n"
    "      N from 0 to 1000000, 3 when not given), terminate (flag 107), on a host record\n"
    "      named after the module file (its name without folders and extension) or NAME;\n"
    "      --json: as JSON, with each call's steps\n"
    "  qvhost flags [--json] [--name NAME] MODULE\n"
    "      each method flag 101 to 133 on a fresh host record, named as for run, without\n"
    "      optional methods: the method it asks for and the text or effect it leaves (--json)\n"
    "  qvhost transcript [--cases SET] MODULE\n"
    "      a case set on MODULE: per case the call and everything the module\n"
    "      answered, as text that is the same run after run and on every platform\n"
    "  qvhost compare [--cases SET] [--show N] [--windows-host EXE] [--wine RUNNER] A B\n"
    "      the case set on two module files, each in a process of its own (a .mexw32\n"
    "      through the Windows qvhost under Wine), or two saved transcripts (a file, a pipe,\n"
    "      or - for standard input); shows the first N differing cases\n"
    "      (N from 0 to 100000, 5 when not given) and counts the rest\n"
    "      SET: fixed (the default), random:SEED:N (N cases made from SEED, from 0 to\n"
    "      18446744073709551615; N from 1 to 10000000), or a folder of byte strings (the\n"
    "      fuzzer's corpus) or one file of one, each decoded into a call as the fuzzer does\n"
    "  qvhost --help\n"
    "  qvhost --version\n"
    "\n"
    "numbers: N is decimal digits only; F and a PARAM that is a number are decimal digits with\n"
    "an optional sign and fraction (-1, 101.5); no spaces, hex or exponents. An argument that\n"
    "starts with - is an option unless it is such a number; after -- none is.\n"
    "\n"
    "exit codes: 0 done (compare: every case answers the same); 1 the module reported an error\n"
    "(compare: cases differ, or a transcript stops early); 2 usage; 3 the module (or the case\n"
    "set) could not be loaded (compare: the two could not be compared); 4 standard output could\n"
    "not be written; 5 the module crashed (a signal, or on Windows an exception; said on stderr\n"
    "with where)\n";

// The project's version, from CMake's project().
const char versionText[] = "qvhost " QV_VERSION " (quorvane_sfun_autodoc)\n";

int usageError(const std::string& problem) {
    // "did you mean sizes? see qvhost --help"; otherwise a semicolon between.
    const char* between = !problem.empty() && problem.back() == '?' ? " " : "; ";
    std::fprintf(stderr, "qvhost: %s%ssee qvhost --help\n", problem.c_str(), between);
    return qvhost::exitUsage;
}

// Everything the command line says, filled in by the option table.
struct CommandLine {
    qvhost::SizesOptions sizes;
    qvhost::HostRecordOptions record;  // run and flags
    qvhost::TranscriptOptions transcript;
    qvhost::CompareOptions compare;
    std::vector<std::string> plain;  // MODULE and PARAMs, or compare's A and B
    std::string self;                // argv[0]
};

enum CommandBit : unsigned { sizesBit = 1, runBit = 2, flagsBit = 4, transcriptBit = 8, compareBit = 16 };

// ---- Options -------------------------------------------------------------------------------

struct Option {
    const char* name;
    unsigned commands;   // the CommandBits of the commands that take it
    const char* value;   // what its value must be; null for an option without a value
    bool (*read)(const std::string& value, CommandLine& line);
};

bool readCountInto(const std::string& value, long largest, int& into) {
    long count = 0;
    if (!qvhost::readCount(value, largest, count)) return false;
    into = static_cast<int>(count);
    return true;
}

bool setJson(const std::string&, CommandLine& line) {
    line.sizes.json = line.record.json = true;
    return true;
}
bool readBlockName(const std::string& value, CommandLine& line) {
    line.record.blockName = value;
    return !value.empty();
}
bool readFlag(const std::string& value, CommandLine& line) { return qvhost::readNumber(value, line.sizes.flag); }
bool readSteps(const std::string& value, CommandLine& line) { return readCountInto(value, 1000000, line.record.steps); }
bool readShown(const std::string& value, CommandLine& line) { return readCountInto(value, 100000, line.compare.shown); }
bool readCases(const std::string& value, CommandLine& line) {
    line.transcript.cases = line.compare.cases = value;
    return qvhost::isCaseSetText(value);
}
bool readWindowsHost(const std::string& value, CommandLine& line) {
    line.compare.windowsHost = value;
    return !value.empty();
}
bool readWineRunner(const std::string& value, CommandLine& line) {
    line.compare.wineRunner = value;
    return !value.empty();
}

const Option options[] = {
    {"--json", sizesBit | runBit | flagsBit, nullptr, setJson},
    {"--name", runBit | flagsBit, "a block name", readBlockName},
    {"--flag", sizesBit, "a number such as 0, -1 or 101.5", readFlag},
    {"--steps", runBit, "a count from 0 to 1000000", readSteps},
    {"--show", compareBit, "a count from 0 to 100000", readShown},
    {"--cases", transcriptBit | compareBit, qvhost::caseSetGrammar, readCases},
    {"--windows-host", compareBit, "a program's path", readWindowsHost},
    {"--wine", compareBit, "a program's path", readWineRunner},
};

// ---- Commands ------------------------------------------------------------------------------

struct Command {
    const char* name;
    CommandBit bit;
    size_t fewestPlain, mostPlain;
    const char* takes;  // its plain arguments, for the usage error
    const char* writes; // what it writes on stdout, for the message when that fails
    int (*run)(const CommandLine& line);
};

int runSizes(const CommandLine& line) {
    const std::vector<std::string> params(line.plain.begin() + 1, line.plain.end());
    return qvhost::sizesCommand(line.plain[0], params, line.sizes);
}
int runRun(const CommandLine& line) { return qvhost::runCommand(line.plain[0], line.record); }
int runFlags(const CommandLine& line) { return qvhost::flagsCommand(line.plain[0], line.record); }
int runTranscript(const CommandLine& line) { return qvhost::transcriptCommand(line.plain[0], line.transcript); }
int runCompare(const CommandLine& line) {
    return qvhost::compareCommand(line.plain[0], line.plain[1], line.compare, line.self);
}

const Command commands[] = {
    {"sizes", sizesBit, 1, SIZE_MAX, "MODULE [PARAM...]", "the sizes", runSizes},
    {"run", runBit, 1, 1, "MODULE", "the model run", runRun},
    {"flags", flagsBit, 1, 1, "MODULE", "the method flags", runFlags},
    {"transcript", transcriptBit, 1, 1, "MODULE", "the transcript", runTranscript},
    {"compare", compareBit, 2, 2, "A B (two module files or transcripts)", "the comparison", runCompare},
};

template <typename Entry, size_t count>
const Entry* named(const Entry (&table)[count], const std::string& name) {
    for (const Entry& entry : table) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& names) {
    const std::string nearest = qvhost::nearestName(typed, names);
    return nearest.empty() ? "" : "; did you mean " + nearest + "?";
}

bool isOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-' && !qvhost::isNumberText(arg); }

// An option that is not one of `command`, in words.
std::string unknownOption(const std::string& arg, const Command& command) {
    if (const Option* other = named(options, arg)) {
        std::string takers;
        for (const Command& c : commands) {
            if ((other->commands & c.bit) != 0) takers += std::string(takers.empty() ? "" : " and ") + c.name;
        }
        return arg + " is an option of " + takers + ", not of " + command.name;
    }
    std::vector<std::string> own;
    for (const Option& option : options) {
        if ((option.commands & command.bit) != 0) own.push_back(option.name);
    }
    return "unknown option " + arg + " for " + command.name + didYouMean(arg, own);
}

// Reads options and plain arguments after the command. Options may come before or after
// MODULE; "--" makes the rest plain. Returns a usage problem, empty when there is none.
std::string parse(const std::vector<std::string>& args, const Command& command, CommandLine& line) {
    bool optionsDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsDone || !isOption(arg)) {
            line.plain.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        const Option* option = named(options, arg);
        if (option == nullptr || (option->commands & command.bit) == 0) return unknownOption(arg, command);
        std::string value;
        if (option->value != nullptr) {
            if (i + 1 >= args.size()) return arg + " needs " + option->value;
            value = args[++i];
        }
        if (!option->read(value, line)) return arg + " needs " + option->value + ", not \"" + value + "\"";
    }
    if (line.plain.size() < command.fewestPlain || line.plain.size() > command.mostPlain) {
        return std::string(command.name) + " takes " + command.takes;
    }
    return "";
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The whole command line; returns the exit code.
int runCommandLine(const std::vector<std::string>& args, const char* self) {
    if (args.empty()) return usageError("no command given");
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (isHelp(arg)) {
            qvhost::output::setSubject("the usage");
            qvhost::output::write(usageText, sizeof usageText - 1);
            return qvhost::exitOk;
        }
    }
    if (args[0] == "--version") {
        if (args.size() > 1) return usageError("--version takes no arguments");
        qvhost::output::setSubject("the version");
        qvhost::output::write(versionText, sizeof versionText - 1);
        return qvhost::exitOk;
    }
    const Command* command = named(commands, args[0]);
    if (command == nullptr) {
        // What goes first is a command, or --help or --version.
        std::vector<std::string> names = {"--help", "--version"};
        for (const Command& c : commands) names.push_back(c.name);
        const char* what = isOption(args[0]) ? "unknown option " : "unknown command ";
        return usageError(what + args[0] + didYouMean(args[0], names));
    }

    CommandLine line;
    line.self = self;
#if defined(QV_WINDOWS_QVHOST)
    line.compare.windowsHost = QV_WINDOWS_QVHOST;
    line.compare.wineRunner = QV_WINE_RUNNER;
#endif
    const std::string problem = parse(args, *command, line);
    if (!problem.empty()) return usageError(problem);
    qvhost::output::setSubject(command->writes);
    return command->run(line);
}

}  // namespace

int main(int argc, char** argv) {
    qvhost::output::holdStandardStreams();
#if defined(_WIN32)
    // A file that is not a module must give a message, not a dialog box; a module that crashes,
    // a message and no debugger.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
#endif
    qvhost::reportModuleCrashes();
    const int code = runCommandLine(std::vector<std::string>(argv + 1, argv + argc), argv[0]);
    // A write that fails, even the last one at closing, ends qvhost here with its own exit code.
    qvhost::output::close();
    return code;
}
