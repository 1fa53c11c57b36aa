// qvhost: loads a module file and calls it the way the host does, printing what comes back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "commands.h"

namespace {

const char usageText[] =
    "usage: qvhost COMMAND [OPTIONS] MODULE [PARAM...]\n"
    "\n"
    "  qvhost sizes [--json] [--flag F] MODULE [PARAM...]\n"
    "      a command-line sizes query: right-hand arguments (empty, empty, empty, flag F [0]),\n"
    "      then each PARAM as a dialog parameter (a number: 1x1 double; other text: char array);\n"
    "      prints the 38 sizes words as a table, or with --json as JSON with the call's steps\n"
    "  qvhost run [--json] [--name NAME] [--steps N] MODULE\n"
    "      a model run: host sizes call, sample times (flag 101), N output steps (flag 104,\n"
    "      N = 3), terminate (flag 107), on a host record named after the module file (its\n"
    "      name without folders and extension) or NAME; --json: as JSON, with each call's steps\n"
    "  qvhost flags [--json] [--name NAME] MODULE\n"
    "      each method flag 101 to 133 on a fresh host record, named as for run, without\n"
    "      optional methods: the method it asks for and the text or effect it leaves (--json)\n"
    "  qvhost transcript MODULE\n"
    "      the fixed case set on MODULE: per case the call and everything the module\n"
    "      answered, as text that is the same run after run and on every platform\n"
    "  qvhost compare [--show N] [--windows-host EXE] [--wine RUNNER] A B\n"
    "      the case set on two module files, each in a process of its own (a .mexw32\n"
    "      through the Windows qvhost under Wine), or two saved transcripts; shows the\n"
    "      first N differing cases (5) and counts the rest; exit 0 only when none differs\n"
    "  qvhost --help\n"
    "  qvhost --version\n"
    "\n"
    "exit codes: 0 done; 1 the module reported an error; 2 usage; 3 the module could not be loaded\n";

int usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "qvhost: %s\n", problem);
    std::fputs(usageText, stderr);
    return qvhost::exitUsage;
}

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *text != '\0' && end != nullptr && *end == '\0';
}

bool isHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The project's version, from CMake's project().
const char versionText[] = "qvhost " QV_VERSION " (quorvane_sfun_autodoc)\n";

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // A file that is not a module must give a message, not a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage("no command given");
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (isHelp(arg)) {
            std::fputs(usageText, stdout);
            return qvhost::exitOk;
        }
        if (arg == "--version") {
            std::fputs(versionText, stdout);
            return qvhost::exitOk;
        }
    }
    const std::string command = args[0];
    if (command != "sizes" && command != "run" && command != "flags" && command != "transcript" &&
        command != "compare") {
        return usage(("unknown command: " + command).c_str());
    }

    // Options may come before or after MODULE; "--" makes the rest plain parameters.
    qvhost::SizesOptions sizesOptions;
    qvhost::HostRecordOptions recordOptions;
    qvhost::CompareOptions compareOptions;
#if defined(QV_WINDOWS_QVHOST)
    compareOptions.windowsHost = QV_WINDOWS_QVHOST;
    compareOptions.wineRunner = QV_WINE_RUNNER;
#endif
    std::vector<std::string> plain;
    bool optionsDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            plain.push_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "--json" && (command == "sizes" || command == "run" || command == "flags")) {
            sizesOptions.json = recordOptions.json = true;
        } else if (arg == "--name" && (command == "run" || command == "flags")) {
            if (i + 1 >= args.size() || args[i + 1].empty()) return usage("--name needs a block name");
            recordOptions.blockName = args[++i];
        } else if (command == "sizes" && arg == "--flag") {
            if (i + 1 >= args.size() || !parseNumber(args[i + 1].c_str(), sizesOptions.flag)) {
                return usage("--flag needs a number");
            }
            ++i;
        } else if (command == "run" && arg == "--steps") {
            double value = 0;
            if (i + 1 >= args.size() || !parseNumber(args[i + 1].c_str(), value) || value < 0 || value > 1000000 ||
                value != static_cast<double>(static_cast<int>(value))) {
                return usage("--steps needs a whole number from 0 to 1000000");
            }
            recordOptions.steps = static_cast<int>(value);
            ++i;
        } else if (command == "compare" && (arg == "--windows-host" || arg == "--wine" || arg == "--show")) {
            if (i + 1 >= args.size()) return usage((arg + " needs a value").c_str());
            const std::string& value = args[++i];
            if (arg == "--windows-host") compareOptions.windowsHost = value;
            if (arg == "--wine") compareOptions.wineRunner = value;
            double shown = 0;
            if (arg == "--show" && (!parseNumber(value.c_str(), shown) || shown < 0 || shown > 100000)) {
                return usage("--show needs a number of cases");
            }
            if (arg == "--show") compareOptions.shown = static_cast<int>(shown);
        } else {
            return usage(("unknown option for " + command + ": " + arg).c_str());
        }
    }
    if (plain.empty()) return usage("no MODULE given");
    const std::string modulePath = plain[0];
    const std::vector<std::string> params(plain.begin() + 1, plain.end());
    if (command == "compare") {
        if (plain.size() != 2) return usage("compare takes two module files or transcripts");
        return qvhost::compareCommand(plain[0], plain[1], compareOptions, argv[0]);
    }
    if (command != "sizes" && !params.empty()) return usage((command + " takes only MODULE").c_str());
    if (command == "transcript") return qvhost::transcriptCommand(modulePath);

    if (command == "sizes") return qvhost::sizesCommand(modulePath, params, sizesOptions);
    if (command == "run") return qvhost::runCommand(modulePath, recordOptions);
    return qvhost::flagsCommand(modulePath, recordOptions);
}
