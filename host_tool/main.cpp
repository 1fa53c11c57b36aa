// qvhost: loads a module file and calls it the way the host does, printing what comes back.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "session/file_system.h"
#include "processes/module_crash.h"
#include "rendering/output.h"
#include "transcripts/transcript_case.h"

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

// Everything the command line says, filled in by the commands' option parsers.
struct CommandLine {
    qvhost::SizesOptions sizes;
    qvhost::HostRecordOptions record;  // run and flags
    qvhost::TranscriptOptions transcript;
    qvhost::CompareOptions compare;
    // parse checks how many there are before a command runs, so the run functions index it
    // directly.
    std::vector<std::string> plain;  // MODULE and PARAMs, or compare's A and B
    std::string self;                // argv[0]
};

// ---- Options -------------------------------------------------------------------------------

// A word that is an option unless it is a number ("-1", "-0.5").
bool isOption(const std::string& arg) { return arg.size() >= 2 && arg[0] == '-' && !qvhost::isNumberText(arg); }

// An option's value: CLI11 checks it with `test` (which may put it in the form CLI11 reads) and
// refuses it with "--steps needs a count from 0 to 1000000, not ...", the first such problem
// kept in `problem` for the usage error.
CLI::Validator needs(std::string& problem, const std::string& option, const std::string& what,
                     std::function<bool(std::string&)> test) {
    return CLI::Validator(
        [&problem, option, what, test](std::string& value) {
            const std::string original = value;
            if (test(value)) return std::string();
            if (problem.empty()) problem = option + " needs " + what + ", not \"" + original + "\"";
            return problem;
        },
        what);
}

// What each option's value must be; its description, for "--steps needs a count ...". CLI11
// keeps the last of an option given twice; parse() refuses that in words of its own.
template <typename Value>
void addValueOption(CLI::App& command, std::string& problem, const std::string& name, Value& into,
                    const std::string& what, std::function<bool(std::string&)> test) {
    command.add_option(name, into, what)
        ->transform(needs(problem, name, what, std::move(test)))  // a transform: it may rewrite the value
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// A count: decimal digits only, from 0 to `largest`. Leading zeros are dropped, for CLI11 would
// read "010" as octal.
void addCount(CLI::App& command, std::string& problem, const std::string& name, int& into, int largest) {
    const auto isCount = [largest](std::string& text) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return CLI::Range(0, largest)(text).empty();
    };
    addValueOption(command, problem, name, into, "a count from 0 to " + std::to_string(largest), isCount);
}
bool isNumber(std::string& text) { return qvhost::isNumberText(text); }
bool isNotEmpty(std::string& text) { return !text.empty(); }
bool isCaseSet(std::string& text) { return qvhost::isCaseSetText(text); }

void addJson(CLI::App& command, bool& json) {
    command.add_flag("--json", json)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}
void addBlockName(CLI::App& command, std::string& problem, std::string& into) {
    addValueOption(command, problem, "--name", into, "a block name", isNotEmpty);
}
void addCases(CLI::App& command, std::string& problem, std::string& into) {
    addValueOption(command, problem, "--cases", into, qvhost::caseSetGrammar, isCaseSet);
}

void sizesOptions(CLI::App& command, CommandLine& line, std::string& problem) {
    addJson(command, line.sizes.json);
    addValueOption(command, problem, "--flag", line.sizes.flag, "a number such as 0, -1 or 101.5", isNumber);
}
void runOptions(CLI::App& command, CommandLine& line, std::string& problem) {
    addJson(command, line.record.json);
    addBlockName(command, problem, line.record.blockName);
    addCount(command, problem, "--steps", line.record.steps, 1000000);
}
void flagsOptions(CLI::App& command, CommandLine& line, std::string& problem) {
    addJson(command, line.record.json);
    addBlockName(command, problem, line.record.blockName);
}
void transcriptOptions(CLI::App& command, CommandLine& line, std::string& problem) {
    addCases(command, problem, line.transcript.cases);
}
void compareOptions(CLI::App& command, CommandLine& line, std::string& problem) {
    addCases(command, problem, line.compare.cases);
    addCount(command, problem, "--show", line.compare.shown, 100000);
    addValueOption(command, problem, "--windows-host", line.compare.windowsHost, "a program's path", isNotEmpty);
    addValueOption(command, problem, "--wine", line.compare.wineRunner, "a program's path", isNotEmpty);
}

// ---- Commands ------------------------------------------------------------------------------

struct Command {
    const char* name;
    void (*addOptions)(CLI::App& command, CommandLine& line, std::string& problem);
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
    {"sizes", sizesOptions, 1, SIZE_MAX, "MODULE [PARAM...]", "the sizes", runSizes},
    {"run", runOptions, 1, 1, "MODULE", "the model run", runRun},
    {"flags", flagsOptions, 1, 1, "MODULE", "the method flags", runFlags},
    {"transcript", transcriptOptions, 1, 1, "MODULE", "the transcript", runTranscript},
    {"compare", compareOptions, 2, 2, "A B (two module files or transcripts)", "the comparison", runCompare},
};

// The question mark at the end makes usageError put a space before its hint instead of a
// semicolon.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& names) {
    const std::string nearest = qvhost::nearestName(typed, names);
    return nearest.empty() ? "" : "; did you mean " + nearest + "?";
}

// Each command's parser, in the order of `commands`: a CLI11 parser of its own rather than one of
// CLI11's subcommands, which (in CLI11 2.1) end at "++", and at "--" once their positionals are
// filled, and hand the words after them to the main parser.
struct Parsers {
    std::vector<std::unique_ptr<CLI::App>> apps;  // as `commands` has them
    std::string problem;                          // the first value refused

    explicit Parsers(CommandLine& line) {
        for (const Command& command : commands) {
            apps.push_back(std::make_unique<CLI::App>("", command.name));
            CLI::App& app = *apps.back();
            app.set_help_flag();  // --help is qvhost's, wherever it stands
            app.allow_extras();   // unknown options come back to be named with what is near
            app.allow_windows_style_options(false);  // /path is a path on Windows too
            command.addOptions(app, line, problem);
            app.add_option("WORDS", line.plain)->expected(0, CLI::detail::expected_max_vector_size);
        }
    }
};

const CLI::Option* optionNamed(const CLI::App& app, const std::string& name) {
    const CLI::Option* option = app.get_option_no_throw(name);
    return option != nullptr && option->nonpositional() ? option : nullptr;
}

// An option that is not one of `command`, in words.
std::string unknownOption(const std::string& arg, size_t command, const Parsers& parsers) {
    std::string takers;
    for (size_t c = 0; c < parsers.apps.size(); ++c) {
        if (optionNamed(*parsers.apps[c], arg) != nullptr) {
            takers += std::string(takers.empty() ? "" : " and ") + commands[c].name;
        }
    }
    if (!takers.empty()) return arg + " is an option of " + takers + ", not of " + commands[command].name;
    std::vector<std::string> own;
    for (const CLI::Option* option : parsers.apps[command]->get_options()) {
        if (option->nonpositional()) own.push_back(option->get_name());
    }
    return "unknown option " + arg + " for " + commands[command].name + didYouMean(arg, own);
}

// Reads the options and plain arguments after the command. Options may come before or after
// MODULE; after "--" (one that is no option's value) every word is plain: those words are split
// off here and never reach CLI11, so that none is taken for an option. Returns a usage problem,
// empty when there is none.
std::string parse(const std::vector<std::string>& args, size_t command, Parsers& parsers, CommandLine& line) {
    CLI::App& app = *parsers.apps[command];
    size_t plainFrom = args.size();
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") {
            plainFrom = i;
            break;
        }
        const CLI::Option* option = optionNamed(app, args[i]);
        if (option != nullptr && option->get_type_size_min() > 0) {
            ++i;  // its value, whatever it looks like
        } else if (option == nullptr && isOption(args[i]) && args[i].find('=') != std::string::npos) {
            return unknownOption(args[i], command, parsers);  // no --steps=3: a value is a word of its own
        }
    }
    // CLI11 takes the words last first.
    std::vector<std::string> words(args.rend() - static_cast<std::ptrdiff_t>(plainFrom), args.rend() - 1);
    try {
        app.parse(words);
    } catch (const CLI::ArgumentMismatch& error) {
        // Only an option at the end can lack its value.
        const CLI::Option* last = optionNamed(app, args[plainFrom - 1]);
        return last != nullptr ? last->get_name() + " needs " + last->get_description() : error.what();
    } catch (const CLI::ParseError& error) {
        return parsers.problem.empty() ? error.what() : parsers.problem;
    }
    const std::vector<std::string> unknown = app.remaining();
    if (!unknown.empty()) return unknownOption(unknown.front(), command, parsers);
    // A word CLI11 took as plain because it starts with a digit ("-1e3") is an option unless it
    // is a number.
    for (const std::string& arg : line.plain) {
        if (isOption(arg)) return unknownOption(arg, command, parsers);
    }
    for (const CLI::Option* option : app.get_options()) {
        if (option->nonpositional() && option->count() > 1) return option->get_name() + " is given twice";
    }
    if (plainFrom < args.size()) {
        line.plain.insert(line.plain.end(), args.begin() + static_cast<std::ptrdiff_t>(plainFrom) + 1, args.end());
    }
    if (line.plain.size() < commands[command].fewestPlain || line.plain.size() > commands[command].mostPlain) {
        return std::string(commands[command].name) + " takes " + commands[command].takes;
    }
    // The first plain arguments are paths (MODULE, or A and B): an empty one names no file (an
    // unset variable, say), which is a slip of the command line, not a missing file.
    const Command& named = commands[command];
    for (size_t i = 0; i < named.fewestPlain; ++i) {
        if (!line.plain[i].empty()) continue;
        const std::string which = named.fewestPlain == 1 ? "the module's path" : std::string("the path of ") + "AB"[i];
        return std::string(named.name) + ": " + which + " is empty";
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
    size_t command = 0;
    while (command < std::size(commands) && args[0] != commands[command].name) ++command;
    if (command == std::size(commands)) {
        // What goes first is a command, or --help or --version.
        std::vector<std::string> names = {"--help", "--version"};
        for (const Command& c : commands) names.push_back(c.name);
        const char* what = isOption(args[0]) ? "unknown option " : "unknown command ";
        return usageError(what + args[0] + didYouMean(args[0], names));
    }

    CommandLine line;
    line.self = self;
    Parsers parsers(line);
    const std::string problem = parse(args, command, parsers, line);
    if (!problem.empty()) return usageError(problem);
    qvhost::output::setSubject(commands[command].writes);
    return commands[command].run(line);
}

}  // namespace

int main(int argc, char** argv) {
    qvhost::output::holdStandardStreams();
    qvhost::reportModuleCrashes();
    const int code = runCommandLine(qvhost::utf8Arguments(argc, argv), argv[0]);
    // A write that fails, even the last one at closing, ends qvhost here with its own exit code.
    qvhost::output::close();
    return code;
}
