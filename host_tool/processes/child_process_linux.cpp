#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "processes/child_process.h"
#include "processes/signal_names.h"

extern char** environ;

namespace qvhost {
namespace {

std::string endingOf(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (!WIFSIGNALED(status)) return "ended with wait status " + std::to_string(status);
    std::string text = "was killed by signal " + std::to_string(WTERMSIG(status));
    const SignalName* signal = signalNamed(WTERMSIG(status));
    return signal != nullptr ? text + ", " + signal->name : text;
}

// A file for the child's output that has no name, so that nothing is left behind however qvhost
// ends; where the file system cannot make one, a named one removed at once.
int scratchFile() {
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
#if defined(O_TMPFILE)
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) return unnamed;
#endif
    std::string pattern = folder + "/qvhost-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.data());
    return fd;
}

std::string contentsOfFile(int fd) {
    std::string contents;
    if (lseek(fd, 0, SEEK_SET) != 0) return contents;
    char chunk[1 << 16];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) contents.append(chunk, static_cast<size_t>(got));
    }
    return contents;
}

// An interruption while the child runs: passed on to the child's process group, which the
// child leads, so that it and whatever it started end too; qvhost then ends by the same signal.
const int interruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t childGroup = 0;
volatile sig_atomic_t interruptedBy = 0;

void onInterruption(int number) {
    interruptedBy = number;
    if (childGroup > 0) kill(-static_cast<pid_t>(childGroup), number);
}

}  // namespace

// Waits for the child. Once an interruption has been passed on, a child that does not end
// within a few seconds is killed.
bool waitFor(pid_t child, int& status) {
    int waited = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, interruptedBy != 0 ? WNOHANG : 0);
        if (ended == child) return true;
        if (ended < 0 && errno != EINTR) return false;
        if (ended == 0) {
            if (++waited == 500) kill(-child, SIGKILL);
            const timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
}

ChildRun runCapturing(const std::vector<std::string>& argv) {
    ChildRun run;
    const int outFile = scratchFile(), errFile = scratchFile();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFile, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFile, STDERR_FILENO);

    // The interruptions are held until the child's group is known, and the child starts with
    // none held and the default action for each.
    sigset_t held, before, none;
    sigemptyset(&held);
    sigemptyset(&none);
    for (int number : interruptions) sigaddset(&held, number);
    sigprocmask(SIG_BLOCK, &held, &before);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &held);
    struct sigaction passOn {}, previous[sizeof interruptions / sizeof interruptions[0]];
    passOn.sa_handler = onInterruption;
    sigemptyset(&passOn.sa_mask);
    for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; ++i) {
        sigaction(interruptions[i], nullptr, &previous[i]);
        // One that qvhost was started to ignore (a background job's SIGINT) stays ignored.
        if (previous[i].sa_handler != SIG_IGN) sigaction(interruptions[i], &passOn, nullptr);
    }

    pid_t child = 0;
    const int failure = outFile < 0 || errFile < 0
                            ? errno
                            : posix_spawn(&child, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failure == 0) childGroup = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);

    int status = 0;
    run.started = failure == 0 && waitFor(child, status);
    childGroup = 0;
    for (size_t i = 0; i < sizeof interruptions / sizeof interruptions[0]; ++i) {
        sigaction(interruptions[i], &previous[i], nullptr);
    }
    if (run.started) {
        run.exited = WIFEXITED(status);
        run.exitCode = run.exited ? WEXITSTATUS(status) : 0;
        run.ending = endingOf(status);
    } else {
        run.ending = "could not be started (" + std::string(failure != 0 ? std::strerror(failure) : "lost") + ")";
    }
    if (outFile >= 0) {
        run.out = contentsOfFile(outFile);
        close(outFile);
    }
    if (errFile >= 0) {
        run.err = contentsOfFile(errFile);
        close(errFile);
    }
    if (const int number = interruptedBy) {
        // The child has ended and nothing of it is left: qvhost ends as the signal would have ended it.
        signal(number, SIG_DFL);
        raise(number);
    }
    return run;
}

std::string selfPath(const std::string& argv0) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : argv0;
}

}  // namespace qvhost
