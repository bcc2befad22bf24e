#include "qmProcess.h"

#include "qmSystem.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int qmRunShellCommand(const char* commandLine) {
    int status = std::system(commandLine);
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int qmProcessId() { return int(getpid()); }

bool qmSpawnProcess(const std::vector<std::string>& argv, qmChildProcess& child,
                    const std::vector<std::string>& environment) {
    if (argv.empty()) return false;
    // Ours with the given NAME=value entries in place of the same names.
    std::vector<std::string> merged;
    if (!environment.empty()) {
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const std::string& given : environment)
                if (given.compare(0, name.size(), name) == 0) replaced = true;
            if (!replaced) merged.push_back(entry);
        }
        merged.insert(merged.end(), environment.begin(), environment.end());
    }
    std::vector<char*> env;
    for (const std::string& e : merged)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                         environment.empty() ? environ : env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    child.pid = int(pid);
    child.stdoutFd = fds[0];
    return true;
}

bool qmReadLine(int fd, std::string& line, int timeoutMs) {
    line.clear();
    uint64_t deadline = qmCounterNow() + uint64_t(timeoutMs) * (qmCounterFrequency() / 1000);
    for (;;) {
        uint64_t now = qmCounterNow();
        if (now >= deadline) return false;
        pollfd pfd{fd, POLLIN, 0};
        int wait = int((deadline - now) / (qmCounterFrequency() / 1000)) + 1;
        int rc = ::poll(&pfd, 1, wait);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        line += c;
    }
}

bool qmProcessEnded(qmChildProcess& child) {
    if (child.pid <= 0) return true;
    int status;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid || (r < 0 && errno != EINTR)) {
        child.pid = -1;
        return true;
    }
    return false;
}

bool qmStopProcess(qmChildProcess& child, int timeoutMs) {
    bool polite = false;
    if (child.pid > 0) {
        kill(child.pid, SIGTERM);
        for (int waited = 0;; waited += 10) {
            int status;
            pid_t r = waitpid(child.pid, &status, WNOHANG);
            if (r == child.pid || (r < 0 && errno != EINTR)) {
                polite = true;
                break;
            }
            if (waited >= timeoutMs) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, &status, 0);
                break;
            }
            qmSleepMs(10);
        }
        child.pid = -1;
    }
    if (child.stdoutFd >= 0) close(child.stdoutFd);
    child.stdoutFd = -1;
    return polite;
}
