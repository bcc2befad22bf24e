// Helpers for tests that run qmrefserver and talk to it over 127.0.0.1.
#pragma once
#include "qmProcess.h"
#include "qmSocket.h"
#include "scoped_env.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// A qmrefserver process on a free port; stopped and reaped when the object goes.
class RefServer {
public:
    // launcher: a command (and its arguments) that runs the server, such as a resource limit.
    explicit RefServer(std::vector<std::string> args, std::vector<std::string> launcher = {}) {
        std::vector<std::string> argv = launcher;
        for (const char* a : {QM_REFSERVER, "--port", "0"}) argv.push_back(a);
        argv.insert(argv.end(), args.begin(), args.end());
        if (!qmSpawnProcess(argv, child_)) return;
        std::string line;
        if (qmReadLine(child_.stdoutFd, line, 10000)) port_ = uint16_t(std::atoi(line.c_str()));
    }
    ~RefServer() { qmStopProcess(child_); }
    RefServer(const RefServer&) = delete;
    RefServer& operator=(const RefServer&) = delete;

    uint16_t port() const { return port_; }
    int pid() const { return child_.pid; }
    bool ok() const { return port_ != 0; }

  protected:
    // The server's standard output after the port line.
    int stdoutFd() const { return child_.stdoutFd; }

  private:
    qmChildProcess child_;
    uint16_t port_ = 0;
};

inline uint32_t loopbackAddress() {
    uint32_t a = 0;
    qmParseIPv4("127.0.0.1", &a);
    return a;
}

// A port on 127.0.0.1 that nothing listens on (it was just free).
inline uint16_t closedPort() {
    qmSocketHandle s = qmSocketListen(loopbackAddress(), 0, 1);
    uint16_t port = qmSocketLocalPort(s);
    qmSocketClose(s);
    return port;
}
