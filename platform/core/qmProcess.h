// Running commands and child processes.
#pragma once
#include <string>
#include <vector>

// Runs the command line through /bin/sh and waits for it: its exit status (0..255), or -1 when
// it could not be run or did not exit normally.
int qmRunShellCommand(const char* commandLine);

int qmProcessId();

// A child process whose standard output is a pipe to us (standard error is inherited).
struct qmChildProcess {
    int pid = -1;
    int stdoutFd = -1;
};

// Starts argv[0] (a path) with the arguments and our environment, in which the NAME=value
// entries given replace (or add) their names; false when it could not be started.
bool qmSpawnProcess(const std::vector<std::string>& argv, qmChildProcess& child,
                    const std::vector<std::string>& environment = {});
// Reads one line (without its '\n') from the descriptor, waiting at most timeoutMs in all;
// false on time-out, end of stream or error.
bool qmReadLine(int fd, std::string& line, int timeoutMs);
// True once the child has ended (it is then reaped, pid -1; its pipe stays open for what it
// wrote last); never waits.
bool qmProcessEnded(qmChildProcess& child);
// Asks the child to end (SIGTERM), waits up to timeoutMs, then kills it; always reaps it and
// closes its pipe. Returns true when it ended on the request.
bool qmStopProcess(qmChildProcess& child, int timeoutMs = 2000);
