// qvhost compare: the transcripts of two module files (or saved transcripts) case by case. Each
// module runs in a process of its own, a .mexw32 through the Windows build of qvhost under Wine,
// so that neither can disturb the other. Everything that could keep the comparison from being
// made is checked before any module runs.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "commands.h"
#include "file_kind.h"
#include "transcript_header.h"

namespace qvhost {
namespace {

struct Transcript {
    std::string source;
    std::string headerLine;
    TranscriptHeader header;
    std::vector<std::vector<std::string>> blocks;  // each case's lines, its "case N: ..." line first
    std::string ending;                            // how the process that wrote it ended, when early
    bool saved = false;                            // read from a file, not written just now
};

void reportProblem(const std::string& problem) {
    std::fflush(stdout);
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

// Why `source` cannot be compared, before anything runs; empty when it can.
std::string sourceProblem(const std::string& source, [[maybe_unused]] const CompareOptions& options) {
    const FileKind kind = fileKindOf(source);
    switch (kind) {
    case FileKind::transcript: return "";
    case FileKind::missing: return "no such file: " + source;
    case FileKind::directory: return source + " is a directory, not a module file or transcript";
    case FileKind::other: return source + " is neither a module file nor a transcript";
    case FileKind::linuxModule:
    case FileKind::windowsModule: break;
    }
#if defined(_WIN32)
    if (kind == FileKind::linuxModule) return notLoadableReason(source, kind);
#else
    // A .mexw32 runs through the Windows qvhost under Wine; the Windows build runs it itself.
    if (kind == FileKind::windowsModule) {
        const std::string& host = options.windowsHost;
        const std::string& runner = options.wineRunner;
        const std::string toRun = " (to run " + source + ")";
        const FileKind hostKind = fileKindOf(host);
        if (hostKind == FileKind::missing) return "no such Windows program: " + host + toRun;
        if (hostKind != FileKind::windowsModule) return host + " is not a Windows program" + toRun;
        if (fileKindOf(runner) == FileKind::missing) return "no such Wine runner: " + runner + toRun;
        if (!isRunnable(runner)) return runner + " is not a program that can be run" + toRun;
    }
#endif
    return "";
}

// The transcript of `source`: read from the file, or written by a process of its own. False,
// having said why, when there is none to compare.
bool obtain(const std::string& source, [[maybe_unused]] const CompareOptions& options, const std::string& self, Transcript& t) {
    t.source = source;
    if (fileKindOf(source) == FileKind::transcript) {
        std::ifstream in(source, std::ios::binary);
        split(t, linesOf(in));
        t.saved = true;
        return true;
    }
    std::vector<std::string> command = {selfPath(self), "transcript", source};
    std::string runner = "qvhost transcript";
#if !defined(_WIN32)
    if (fileKindOf(source) == FileKind::windowsModule) {
        command = {options.wineRunner, options.windowsHost, "transcript", source};
        runner = "the Windows qvhost transcript under Wine";
    }
#endif
    const ChildRun run = runCapturing(command);
    std::istringstream out(run.out);
    split(t, linesOf(out));
    // The process's own messages (a load failure says there why the module was not loaded).
    std::fflush(stdout);
    std::fputs(run.err.c_str(), stderr);
    if (!run.started) {
        reportProblem(command[0] + " " + run.ending);
        return false;
    }
    if (!t.header.valid) {
        if (!(run.exited && run.exitCode == exitLoadFailure)) reportProblem("no transcript of " + source + ": " + runner + " " + run.ending);
        return false;
    }
    if (!(run.exited && run.exitCode == exitOk)) {
        t.ending = runner + " stopped in case " + std::to_string(t.blocks.size() + 1) + ": it " + run.ending;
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
    return std::to_string(t.header.cases) + " cases, " + (t.header.caseSet.empty() ? "no case set named" : "case set " + t.header.caseSet);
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
            std::printf("  %s\n", a[i].c_str());
            ++i, ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            std::printf("- %s\n", a[i++].c_str());
        } else {
            std::printf("+ %s\n", b[j++].c_str());
        }
    }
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
    if (!t.ending.empty()) std::printf("%s: %s\n", t.source.c_str(), t.ending.c_str());
    if (t.blocks.size() >= t.header.cases) return !t.ending.empty();
    const size_t missing = t.header.cases - t.blocks.size();
    const std::string end = t.blocks.empty() ? "before its first case" : "after case " + std::to_string(t.blocks.size());
    std::printf("%s ends %s; %s not reached\n", t.source.c_str(), end.c_str(), casesText(missing).c_str());
    return true;
}

}  // namespace

int compareCommand(const std::string& first, const std::string& second, const CompareOptions& options,
                   const std::string& self) {
    for (const std::string* source : {&first, &second}) {
        const std::string problem = sourceProblem(*source, options);
        if (!problem.empty()) {
            reportProblem(problem);
            return exitLoadFailure;
        }
    }
    Transcript a, b;
    if (!obtain(first, options, self, a) || !obtain(second, options, self, b)) return exitLoadFailure;
    if (!sameCaseSet(a, b)) {
        // The saved one is the odd one out; of two saved ones, the second.
        const Transcript& odd = b.saved ? b : a;
        const Transcript& other = b.saved ? a : b;
        reportProblem(odd.source + " was made with another case set (" + caseSetText(odd) + ") than " + other.source +
                      " (" + caseSetText(other) + "): write it anew with qvhost transcript");
        return exitLoadFailure;
    }

    std::printf("comparing %s (-) with %s (+)\n", first.c_str(), second.c_str());
    for (const Transcript* t : {&a, &b}) {
        if (t->header.caseSet.empty()) {
            std::printf("%s names no case set (an older qvhost wrote it): its cases are matched by number unchecked\n",
                        t->source.c_str());
        }
    }
    const bool endedA = reportEnd(a), endedB = reportEnd(b);
    const size_t compared = std::min(a.blocks.size(), b.blocks.size());
    std::vector<size_t> differing;
    for (size_t c = 0; c < compared; ++c) {
        if (a.blocks[c] == b.blocks[c]) continue;
        differing.push_back(c + 1);
        if (differing.size() <= static_cast<size_t>(options.shown)) {
            std::printf("\n");
            showDifference(a.blocks[c], b.blocks[c]);
        }
    }
    const bool whole = !endedA && !endedB;
    if (differing.empty()) {
        if (whole) std::printf("identical: all %s answer the same\n", casesText(compared).c_str());
        else std::printf("the %s both reached answer the same\n", casesText(compared).c_str());
        return whole ? exitOk : exitModuleError;
    }
    const std::string among = whole ? casesText(compared) : "the " + casesText(compared) + " both reached";
    std::printf("\n%s of %s %s", std::to_string(differing.size()).c_str(), among.c_str(),
                differing.size() == 1 ? "differs" : "differ");
    if (differing.size() > static_cast<size_t>(options.shown)) {
        std::printf(" (the first %d shown): cases %s", options.shown, caseRanges(differing, 40).c_str());
    }
    std::printf("\n");
    return exitModuleError;
}

}  // namespace qvhost
