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
    "      prints the 38 sizes words as a table, or as JSON with --json\n"
    "  qvhost run [--steps N] MODULE\n"
    "      a model run on a host record named after the module file: host sizes call,\n"
    "      sample times (flag 101), N output steps (flag 104, N = 3), terminate (flag 107)\n"
    "  qvhost flags MODULE\n"
    "      each method flag 101 to 133 on a fresh host record without optional methods,\n"
    "      with the error text or the effect it leaves\n"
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
    if (command != "sizes" && command != "run" && command != "flags") {
        return usage(("unknown command: " + command).c_str());
    }

    // Options may come before or after MODULE; "--" makes the rest plain parameters.
    qvhost::SizesOptions sizesOptions;
    int steps = 3;
    std::vector<std::string> plain;
    bool optionsDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            plain.push_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (command == "sizes" && arg == "--json") {
            sizesOptions.json = true;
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
            steps = static_cast<int>(value);
            ++i;
        } else {
            return usage(("unknown option for " + command + ": " + arg).c_str());
        }
    }
    if (plain.empty()) return usage("no MODULE given");
    const std::string modulePath = plain[0];
    const std::vector<std::string> params(plain.begin() + 1, plain.end());
    if (command != "sizes" && !params.empty()) return usage((command + " takes only MODULE").c_str());

    if (command == "sizes") return qvhost::sizesCommand(modulePath, params, sizesOptions);
    if (command == "run") return qvhost::runCommand(modulePath, steps);
    return qvhost::flagsCommand(modulePath);
}
