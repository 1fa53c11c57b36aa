// qvhost compare: the transcripts of two module files (or saved transcripts) case by case. Each
// module runs in a process of its own, a .mexw32 through the Windows build of qvhost under Wine,
// so that neither can disturb the other.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "commands.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qvhost {
namespace {

const char transcriptHeader[] = "# qvhost transcript";

struct Transcript {
    std::string source;
    std::string header;
    std::vector<std::string> names;                // "case N: ..." lines, in order
    std::vector<std::vector<std::string>> blocks;  // each case's lines, its first line included
    std::string problem;                           // set when the transcript could not be had whole
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// How a command run by std::system ended, from its status.
std::string howItEnded(int status) {
#if defined(_WIN32)
    return "exited with status " + std::to_string(status);
#else
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended with wait status " + std::to_string(status);
#endif
}

std::string quoted(const std::string& text) {
#if defined(_WIN32)
    return "\"" + text + "\"";
#else
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
#endif
}

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

bool isTranscriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string first;
    return in && std::getline(in, first) && first.compare(0, sizeof transcriptHeader - 1, transcriptHeader) == 0;
}

std::string selfPath(const std::string& argv0) {
#if defined(_WIN32)
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : argv0;
#else
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : argv0;
#endif
}

void split(Transcript& t, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.compare(0, 5, "case ") == 0) {
            t.names.push_back(line);
            t.blocks.push_back({line});
        } else if (!t.blocks.empty()) {
            t.blocks.back().push_back(line);
        } else if (t.header.empty()) {
            t.header = line;
        }
    }
}

Transcript obtain(const std::string& source, const CompareOptions& options, const std::string& self) {
    Transcript t;
    t.source = source;
    std::vector<std::string> lines;
    if (isTranscriptFile(source)) {
        readLines(source, lines);
        split(t, lines);
        return t;
    }
    std::string command;
#if defined(_WIN32)
    (void)options;  // a .mexw32 runs in this Windows build itself
    if (endsWith(source, ".mexglx")) {
        t.problem = "a .mexglx file can only be run by the Linux build of qvhost";
        return t;
    }
    command = quoted(selfPath(self)) + " transcript " + quoted(source);
#else
    if (endsWith(source, ".mexw32")) {
        command = quoted(options.wineRunner) + " " + quoted(options.windowsHost) + " transcript " + quoted(source);
    } else {
        command = quoted(selfPath(self)) + " transcript " + quoted(source);
    }
#endif
    char name[] = "qvhost-transcript-XXXXXX";
    std::string outPath;
#if defined(_WIN32)
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "qvt", 0, file);
    outPath = file;
    (void)name;
#else
    std::string pattern = "/tmp/" + std::string(name);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd >= 0) close(fd);
    outPath = buffer.data();
#endif
    std::fflush(stdout);
    std::string line = command + " >" + quoted(outPath);
#if defined(_WIN32)
    line = "\"" + line + "\"";  // cmd /c takes away one pair of quotes around the whole line
#endif
    const int status = std::system(line.c_str());
    readLines(outPath, lines);
    std::remove(outPath.c_str());
    split(t, lines);
    if (status != 0) {
        const std::string last = t.names.empty() ? "before its first case" : "in " + t.names.back().substr(0, t.names.back().find(':'));
        t.problem = "its transcript ended early, " + last + " (" + command + " " + howItEnded(status) + ")";
    } else if (t.header.compare(0, sizeof transcriptHeader - 1, transcriptHeader) != 0) {
        t.problem = "no transcript came from " + command;
    }
    return t;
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

}  // namespace

int compareCommand(const std::string& first, const std::string& second, const CompareOptions& options,
                   const std::string& self) {
    const Transcript a = obtain(first, options, self);
    const Transcript b = obtain(second, options, self);
    std::printf("comparing %s (-) with %s (+)\n", first.c_str(), second.c_str());
    bool same = true;
    for (const Transcript* t : {&a, &b}) {
        if (!t->problem.empty()) {
            std::printf("%s: %s\n", t->source.c_str(), t->problem.c_str());
            same = false;
        }
    }
    if (a.blocks.empty() || b.blocks.empty()) {
        std::printf("no cases to compare\n");
        return exitModuleError;
    }
    if (a.header != b.header) {
        std::printf("- %s\n+ %s\n", a.header.c_str(), b.header.c_str());
        same = false;
    }
    const size_t cases = std::max(a.blocks.size(), b.blocks.size());
    std::vector<size_t> differing;
    for (size_t c = 0; c < cases; ++c) {
        static const std::vector<std::string> missing = {"(no such case)"};
        const auto& blockA = c < a.blocks.size() ? a.blocks[c] : missing;
        const auto& blockB = c < b.blocks.size() ? b.blocks[c] : missing;
        if (blockA == blockB) continue;
        differing.push_back(c);
        if (differing.size() <= static_cast<size_t>(options.shown)) {
            std::printf("\n");
            showDifference(blockA, blockB);
        }
    }
    if (differing.empty() && same) {
        std::printf("identical: all %s cases answer the same\n", std::to_string(cases).c_str());
        return exitOk;
    }
    if (!differing.empty()) {
        std::printf("\n%s of %s cases differ", std::to_string(differing.size()).c_str(), std::to_string(cases).c_str());
        if (differing.size() > static_cast<size_t>(options.shown)) {
            std::printf(" (the first %d shown); cases:", options.shown);
            for (size_t k = 0; k < differing.size() && k < 60; ++k) std::printf(" %s", std::to_string(differing[k] + 1).c_str());
            if (differing.size() > 60) std::printf(" ...");
        }
        std::printf("\n");
    }
    return exitModuleError;
}

}  // namespace qvhost
