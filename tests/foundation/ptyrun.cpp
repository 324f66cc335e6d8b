// Runs a program on a pseudo-terminal and talks to it like a user would.
//
//   okt_ptyrun [step...] -- program [arguments...]
//
// Steps, in order: --expect TEXT waits until the program has written TEXT
// (after the previous match); --wait-noecho waits until the terminal's echo
// is switched off; --send TEXT types TEXT; --eof types the end-of-file
// character; --signal N sends the program signal number N. Everything the program writes to the terminal is copied to
// standard output; the exit code is the program's (128 + signal number when it
// was killed, 124 on a time-out).

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <poll.h>
#include <vector>

namespace {

struct Step
{
    enum Kind { Expect, WaitNoEcho, Send, Eof, Signal } kind;
    std::string text;
};

using Clock = std::chrono::steady_clock;
const auto timeLimit = std::chrono::seconds(20);

std::string s_output;

// Reads what is available within timeoutMs; false once the terminal is closed.
bool pump(int master, int timeoutMs)
{
    pollfd fd { master, POLLIN, 0 };
    const int ready = ::poll(&fd, 1, timeoutMs);
    if (ready <= 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0)
        return errno == EINTR || errno == EAGAIN;
    s_output.append(buffer, size_t(n));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Step> steps;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--expect" && i + 1 < argc)
            steps.push_back({ Step::Expect, argv[++i] });
        else if (arg == "--send" && i + 1 < argc)
            steps.push_back({ Step::Send, argv[++i] });
        else if (arg == "--wait-noecho")
            steps.push_back({ Step::WaitNoEcho, {} });
        else if (arg == "--eof")
            steps.push_back({ Step::Eof, {} });
        else if (arg == "--signal" && i + 1 < argc)
            steps.push_back({ Step::Signal, argv[++i] });
        else {
            std::fprintf(stderr, "okt_ptyrun: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "okt_ptyrun: no program given\n");
        return 2;
    }

    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        std::perror("okt_ptyrun: forkpty");
        return 2;
    }
    if (child == 0) {
        ::execvp(argv[i], argv + i);
        std::perror("okt_ptyrun: exec");
        ::_exit(127);
    }

    const auto start = Clock::now();
    const auto timedOut = [&start]() { return Clock::now() - start > timeLimit; };
    bool open = true;
    size_t matched = 0;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Expect:
            while (open && !timedOut()) {
                const size_t at = s_output.find(step.text, matched);
                if (at != std::string::npos) {
                    matched = at + step.text.size();
                    break;
                }
                open = pump(master, 50);
            }
            break;
        case Step::WaitNoEcho:
            while (open && !timedOut()) {
                termios settings {};
                if (::tcgetattr(master, &settings) == 0 && !(settings.c_lflag & ECHO))
                    break;
                open = pump(master, 10);
            }
            break;
        case Step::Send:
            if (::write(master, step.text.data(), step.text.size()) < 0)
                std::perror("okt_ptyrun: write");
            break;
        case Step::Signal:
            if (::kill(child, std::atoi(step.text.c_str())) != 0)
                std::perror("okt_ptyrun: kill");
            break;
        case Step::Eof: {
            termios settings {};
            char eof = 4;
            if (::tcgetattr(master, &settings) == 0)
                eof = char(settings.c_cc[VEOF]);
            if (::write(master, &eof, 1) < 0)
                std::perror("okt_ptyrun: write");
            break;
        }
        }
        if (timedOut())
            break;
    }

    int status = 0;
    for (;;) {
        if (timedOut()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            std::fwrite(s_output.data(), 1, s_output.size(), stdout);
            std::fprintf(stderr, "okt_ptyrun: time-out\n");
            return 124;
        }
        if (open)
            open = pump(master, 50);
        const pid_t done = ::waitpid(child, &status, open ? WNOHANG : 0);
        if (done == child) {
            // Whatever the program wrote just before it ended.
            for (;;) {
                pollfd fd { master, POLLIN, 0 };
                if (::poll(&fd, 1, 100) <= 0)
                    break;
                char buffer[4096];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                s_output.append(buffer, size_t(n));
            }
            break;
        }
    }
    ::close(master);
    std::fwrite(s_output.data(), 1, s_output.size(), stdout);
    std::fflush(stdout);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
