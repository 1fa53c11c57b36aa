// qvhost compare: the transcripts of two module files (or saved transcripts) case by case. Each
// module runs in a process of its own, a .mexw32 through the Windows build of qvhost under Wine,
// so that neither can disturb the other. Everything that could keep the comparison from being
// made is checked before any module runs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <tuple>

#include "processes/child_process.h"
#include "commands/commands.h"
#include "session/file_kind.h"
#include "session/file_system.h"
#include "processes/module_crash.h"
#include "rendering/output.h"
#include "transcripts/foreign_modules.h"
#include "transcripts/transcript_case.h"
#include "transcripts/transcript_header.h"


namespace qvhost {
namespace {

struct Transcript {
    std::string source;
    std::string headerLine;
    TranscriptHeader header;
    std::vector<std::vector<std::string>> blocks;  // each case's lines, its "case N: ..." line first
    std::string ending;                            // how the process that wrote it ended, when early
    std::string crash;                             // how the module crashed, when it did
    bool cutInCase = false;                        // it ends inside the case after its last block
    bool cutUnseen = false;                        // ... or maybe just after it: nothing shows which
    bool cutInLine = false;                        // its text ends inside a line
    bool saved = false;                            // read from a file, not written just now
};

void reportProblem(const std::string& problem) {
    output::flush();
    std::fprintf(stderr, "qvhost: %s\n", problem.c_str());
}

std::vector<std::string> linesOf(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void split(Transcript& t, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.compare(0, 5, "case ") == 0) {
            t.blocks.push_back({line});
        } else if (!t.blocks.empty()) {
            t.blocks.back().push_back(line);
        } else if (t.headerLine.empty()) {
            t.headerLine = line;
        }
    }
    t.header = parseTranscriptHeader(t.headerLine);
}

// A case is known whole once the next case's header line follows it. The last one is whole
// when the transcript holds every case, or was written just now by a process that stopped (it
// writes each case whole), and ends with a line end after an outcome. Any other last case may
// have lost calls (a case may make several) or part of a line: it is set aside, not compared.
void setAsideCutCase(Transcript& t) {
    if (t.blocks.empty()) return;
    const std::string& last = t.blocks.back().back();
    const size_t indent = last.find_first_not_of(' ');
    const bool endsWithOutcome = !t.cutInLine && indent != std::string::npos && last.compare(indent, 9, "outcome: ") == 0;
    const bool writtenWhole = t.blocks.size() >= t.header.cases || !t.saved;
    if (endsWithOutcome && writtenWhole) return;
    t.blocks.pop_back();
    t.cutInCase = true;
    t.cutUnseen = endsWithOutcome;
}

// A file named on the command line. One that can be read only once (a pipe, a FIFO, "-" for
// standard input) is read in full here and told by its contents; a transcript is all it can be.
struct Source {
    std::string name;
    FileKind kind = FileKind::missing;
    bool readOnce = false;
    std::string contents;  // when readOnce
};

bool readAll(std::FILE* file, std::string& into) {
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) into.append(chunk, got);
    return std::ferror(file) == 0;
}

// Why `name` cannot be compared, before anything runs; empty when it can.
std::string examine(const std::string& name, const CompareOptions& options, const std::string& self,
                    Source& source) {
    source.name = name;
    source.kind = name == "-" ? FileKind::stream : fileKindOf(name);
    if (source.kind == FileKind::stream) {
        source.readOnce = true;
        std::FILE* file = stdin;
        if (name == "-") {
            readStandardInputAsBytes();
        } else {
            file = openFile(name, "rb");
            if (file == nullptr) return "cannot read " + name + ": " + std::strerror(errno);
        }
        const bool read = readAll(file, source.contents);
        const int error = errno;
        if (file != stdin) std::fclose(file);
        if (!read) return "cannot read " + name + ": " + std::strerror(error);
        const std::string shown = name == "-" ? "standard input" : name;
        if (source.contents.empty()) return shown + " is empty, not a transcript";
        source.kind = kindOfContents(source.contents);
        if (source.kind == FileKind::transcript) return "";
        if (source.kind == FileKind::linuxModule || source.kind == FileKind::windowsModule) {
            return shown + " holds a module file: compare loads a module only from a file, so name the file itself";
        }
        return shown + " is not a transcript";
    }
    switch (source.kind) {
    case FileKind::transcript: return "";
    case FileKind::missing: return "no such file: " + name;
    case FileKind::directory: return name + " is a directory, not a module file or transcript";
    case FileKind::unreadable: return "cannot read " + name + ": " + unreadableReason(name);
    case FileKind::other: return name + " is neither a module file nor a transcript";
    case FileKind::stream:
    case FileKind::linuxModule:
    case FileKind::windowsModule: break;
    }
    // A module file of this build's own kind is checked as the command that loads it checks it.
    if (source.kind == nativeModuleKind()) return notLoadableReason(name, source.kind);
    return foreignModuleProblem(name, source.kind, options, self);
}

// How the process that wrote a transcript ended, when not at its end: a crash of the module in
// the words of the qvhost that saw it (the Windows one names the exception), or how it exited.
std::string endingOf(const ChildRun& run, const std::string& crash) {
    if (run.exited && run.exitCode == exitModuleCrashed) {
        return "the module crashed (" + (crash.empty() ? "it " + run.ending : crash) + ")";
    }
    return "it " + run.ending;
}

// The transcript of `source`: as read, or written by a process of its own. False, having said
// why, when there is none to compare.
bool obtain(const Source& source, const CompareOptions& options, const std::string& self, Transcript& t) {
    t.source = source.name;
    if (source.kind == FileKind::transcript) {
        std::string contents = source.contents;
        if (!source.readOnce) {
            std::FILE* file = openFile(source.name, "rb");
            if (file == nullptr || !readAll(file, contents)) {
                const int error = errno;
                if (file != nullptr) std::fclose(file);
                reportProblem("cannot read " + source.name + ": " + std::strerror(error != 0 ? error : EIO));
                return false;
            }
            std::fclose(file);
        }
        t.cutInLine = !contents.empty() && contents.back() != '\n';
        std::istringstream in(contents);
        split(t, linesOf(in));
        t.saved = true;
        return true;
    }
    std::vector<std::string> command = {selfPath(self), "transcript", "--cases", options.cases, source.name};
    std::string runner = "qvhost transcript";
    foreignTranscriptCommand(source.name, source.kind, options, self, command, runner);
    const ChildRun run = runCapturing(command);
    t.cutInLine = !run.out.empty() && run.out.back() != '\n';
    std::istringstream out(run.out);
    split(t, linesOf(out));
    // The process's own messages (a load failure says there why the module was not loaded); its
    // crash report goes into how it ended.
    output::flush();
    std::istringstream err(run.err);
    std::string crash;
    for (const std::string& line : linesOf(err)) {
        const std::string reported = crashOfReport(line);
        if (!reported.empty()) crash = reported;
        else std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (!run.started) {
        reportProblem(command[0] + " " + run.ending);
        return false;
    }
    if (!t.header.valid) {
        // The header comes once the module is loaded: a crash before it is one while loading.
        if (run.exited && run.exitCode == exitModuleCrashed && !crash.empty()) {
            reportProblem("no transcript of " + source.name + ": the module crashed while being loaded (" + crash + ")");
        } else if (!(run.exited && run.exitCode == exitLoadFailure)) {
            reportProblem("no transcript of " + source.name + ": " + runner + " " + run.ending);
        }
        return false;
    }
    if (!(run.exited && run.exitCode == exitOk)) {
        t.ending = runner + " stopped in case " + std::to_string(t.blocks.size() + 1) + ": " + endingOf(run, crash);
        if (run.exited && run.exitCode == exitModuleCrashed) t.crash = endingOf(run, crash);
    }
    return true;
}

// Transcripts of different case sets cannot be matched case by case.
bool sameCaseSet(const Transcript& a, const Transcript& b) {
    if (!a.header.valid || !b.header.valid) return false;
    if (a.header.cases != b.header.cases) return false;
    return a.header.caseSet.empty() || b.header.caseSet.empty() || a.header.caseSet == b.header.caseSet;
}

std::string caseSetText(const Transcript& t) {
    if (!t.header.valid) return "no header qvhost can read";
    const std::string name = t.header.setName.empty() ? "" : ", " + t.header.setName;
    return std::to_string(t.header.cases) + " cases, " + (t.header.caseSet.empty() ? "no case set named" : "case set " + t.header.caseSet) + name;
}

// The two blocks line by line, common lines once, the others marked with - and +.
void showDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[i] == b[j]) {
            output::printf("  %s\n", a[i].c_str());
            ++i, ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            output::printf("- %s\n", a[i++].c_str());
        } else {
            output::printf("+ %s\n", b[j++].c_str());
        }
    }
}

// The case a module crashed in, which the other answered: the other's answer, then the crash.
bool crashedOnlyIn(const Transcript& crashed, const Transcript& other) {
    return !crashed.crash.empty() && crashed.blocks.size() < other.blocks.size();
}
void showCrashedCase(const Transcript& crashed, const Transcript& other, const char* crashedMark, const char* otherMark) {
    const size_t number = crashed.blocks.size() + 1;
    output::printf("\n");
    for (const std::string& line : other.blocks[number - 1]) output::printf("%s %s\n", otherMark, line.c_str());
    output::printf("%s case %lu: %s\n", crashedMark, static_cast<unsigned long>(number), crashed.crash.c_str());
}

// Case numbers (counted from 1) as runs: "1-3, 7, 9-12", at most `most` runs named.
std::string caseRanges(const std::vector<size_t>& numbers, size_t most) {
    std::string text;
    size_t runs = 0;
    for (size_t k = 0; k < numbers.size();) {
        size_t end = k;
        while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1) ++end;
        if (runs == most) return text + ", and " + std::to_string(numbers.size() - k) + " more";
        text += (runs == 0 ? "" : ", ") + std::to_string(numbers[k]);
        if (end > k) text += "-" + std::to_string(numbers[end]);
        ++runs;
        k = end + 1;
    }
    return text;
}

std::string casesText(size_t count) { return std::to_string(count) + (count == 1 ? " case" : " cases"); }

// What is missing from a transcript that stops before its last case; true when it does.
bool reportEnd(const Transcript& t) {
    if (!t.ending.empty()) output::printf("%s: %s\n", t.source.c_str(), t.ending.c_str());
    if (t.blocks.size() >= t.header.cases) return !t.ending.empty();
    const size_t missing = t.header.cases - t.blocks.size();
    const std::string cut = std::to_string(t.blocks.size() + 1);
    const std::string end = t.cutUnseen          ? "in or just after case " + cut + ", which may be cut short"
                            : t.cutInCase        ? "inside case " + cut + ", which is cut short"
                            : t.blocks.empty()   ? "before its first case"
                                                 : "after case " + std::to_string(t.blocks.size());
    output::printf("%s ends %s; %s not reached\n", t.source.c_str(), end.c_str(), casesText(missing).c_str());
    return true;
}

}  // namespace

int compareCommand(const std::string& first, const std::string& second, const CompareOptions& options,
                   const std::string& self) {
    if (first == "-" && second == "-") {
        reportProblem("compare reads standard input once: give - for one of A and B only; see qvhost --help");
        return exitUsage;
    }
    Source sources[2];
    for (int i = 0; i < 2; ++i) {
        const std::string problem = examine(i == 0 ? first : second, options, self, sources[i]);
        if (!problem.empty()) {
            reportProblem(problem);
            return exitLoadFailure;
        }
    }
    // The set the modules are to run, read before any of them runs (and held to being one when
    // both are saved transcripts, which hold their own).
    CaseSet cases;
    std::string whyNot;
    if (!readCaseSet(options.cases, cases, whyNot)) {
        reportProblem(whyNot);
        return exitLoadFailure;
    }
    Transcript a, b;
    if (!obtain(sources[0], options, self, a) || !obtain(sources[1], options, self, b)) return exitLoadFailure;
    if (!sameCaseSet(a, b)) {
        // The saved one is the odd one out; of two saved ones, the second.
        const Transcript& odd = b.saved ? b : a;
        const Transcript& other = b.saved ? a : b;
        reportProblem(odd.source + " was made with another case set (" + caseSetText(odd) + ") than " + other.source +
                      " (" + caseSetText(other) + "): write it anew with qvhost transcript");
        return exitLoadFailure;
    }

    output::printf("comparing %s (-) with %s (+)\n", first.c_str(), second.c_str());
    for (const Transcript* t : {&a, &b}) {
        if (t->header.caseSet.empty()) {
            output::printf("%s names no case set (an older qvhost wrote it): its cases are matched by number unchecked\n",
                        t->source.c_str());
        }
    }
    setAsideCutCase(a);
    setAsideCutCase(b);
    const bool endedA = reportEnd(a), endedB = reportEnd(b);
    const size_t compared = std::min(a.blocks.size(), b.blocks.size());
    std::vector<size_t> differing;
    for (size_t c = 0; c < compared; ++c) {
        if (a.blocks[c] == b.blocks[c]) continue;
        differing.push_back(c + 1);
        if (differing.size() <= static_cast<size_t>(options.shown)) {
            output::printf("\n");
            showDifference(a.blocks[c], b.blocks[c]);
        }
    }
    // A case that crashed one module and not the other is a difference, the last of those both
    // reached.
    size_t reached = compared;
    for (const auto& [crashed, other, crashedMark, otherMark] :
         {std::tuple{&a, &b, "-", "+"}, std::tuple{&b, &a, "+", "-"}}) {
        if (!crashedOnlyIn(*crashed, *other)) continue;
        reached = compared + 1;
        differing.push_back(reached);
        if (differing.size() <= static_cast<size_t>(options.shown)) showCrashedCase(*crashed, *other, crashedMark, otherMark);
    }
    const bool whole = !endedA && !endedB;
    if (differing.empty()) {
        if (whole) output::printf("identical: all %s answer the same\n", casesText(compared).c_str());
        else output::printf("the %s both reached answer the same\n", casesText(compared).c_str());
        return whole ? exitOk : exitModuleError;
    }
    const std::string among = whole ? casesText(compared) : "the " + casesText(reached) + " both reached";
    output::printf("\n%s of %s %s", std::to_string(differing.size()).c_str(), among.c_str(),
                differing.size() == 1 ? "differs" : "differ");
    if (differing.size() > static_cast<size_t>(options.shown)) {
        output::printf(" (the first %d shown): cases %s", options.shown, caseRanges(differing, 40).c_str());
    }
    output::printf("\n");
    return exitModuleError;
}

}  // namespace qvhost
