// Helpers for tests that run qmrefserver and talk to it over 127.0.0.1.
#pragma once
#include "qmProcess.h"
#include "qmSocket.h"
#include "scoped_env.h"
#include "server_process.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// A qmrefserver process on a free port; stopped and reaped when the object goes.
class RefServer : public ServerProcess {
  public:
    // launcher: a command (and its arguments) that runs the server, such as a resource limit.
    explicit RefServer(const std::vector<std::string>& args, std::vector<std::string> launcher = {})
        : ServerProcess(withProgram(std::move(launcher)), args) {}

  private:
    static std::vector<std::string> withProgram(std::vector<std::string> launcher) {
        launcher.push_back(QM_REFSERVER);
        return launcher;
    }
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
