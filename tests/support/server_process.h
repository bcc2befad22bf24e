// A server program on a free port, for the tests and benchmarks that run the real servers over
// 127.0.0.1: started with "--port 0" and its arguments, it prints the port it listens on as its
// first line. Stopped and reaped when the object goes.
#pragma once
#include "qmProcess.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class ServerProcess {
  public:
    // command: the program, or a launcher and its arguments followed by the program. stopMs: how
    // long a stop waits for the server to end before it is killed.
    ServerProcess(std::vector<std::string> command, const std::vector<std::string>& args,
                  int stopMs = 2000)
        : stopMs_(stopMs) {
        command.insert(command.end(), {"--port", "0"});
        command.insert(command.end(), args.begin(), args.end());
        if (!qmSpawnProcess(command, child_)) return;
        std::string line;
        if (qmReadLine(child_.stdoutFd, line, 10000)) port_ = uint16_t(std::atoi(line.c_str()));
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t port() const { return port_; }
    int pid() const { return child_.pid; }
    bool ok() const { return port_ != 0; }
    // Asks it to end; true when it did within the time-out (rather than being killed).
    bool stop() { return qmStopProcess(child_, stopMs_); }

  protected:
    // The server's standard output after the port line.
    int stdoutFd() const { return child_.stdoutFd; }

  private:
    qmChildProcess child_;
    uint16_t port_ = 0;
    int stopMs_;
};
