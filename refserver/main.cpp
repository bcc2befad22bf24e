// qmrefserver: a reference session manager for tests, demos and benchmarks.
//
//   qmrefserver [--port N] [--protocol 3.4|3.5|3.6] [--users FILE] [--auth-tag TAG]
//               [--collaborative] [--pipes N] [--verbose]
//
// The first line on standard output is the port it listens on (useful with --port 0).
#include "qmRefSessionManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int usage() {
    std::fprintf(stderr, "usage: qmrefserver [--port N] [--protocol 3.4|3.5|3.6] [--users FILE] "
                         "[--auth-tag TAG] [--collaborative] [--pipes N] [--verbose]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qmRefServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(a, "--port") && value) {
            options.port = uint16_t(std::atoi(value));
            ++i;
        } else if (!std::strcmp(a, "--protocol") && value) {
            unsigned major = 0, minor = 0;
            if (std::sscanf(value, "%u.%u", &major, &minor) != 2) return usage();
            options.major = uint16_t(major);
            options.minor = uint16_t(minor);
            ++i;
        } else if (!std::strcmp(a, "--users") && value) {
            if (!qmRefReadUsers(value, options.users)) {
                std::fprintf(stderr, "qmrefserver: cannot read %s\n", value);
                return 1;
            }
            options.haveUsers = true;
            ++i;
        } else if (!std::strcmp(a, "--auth-tag") && value) {
            options.authTag = value;
            ++i;
        } else if (!std::strcmp(a, "--pipes") && value) {
            options.pipes = uint32_t(std::atoi(value));
            ++i;
        } else if (!std::strcmp(a, "--collaborative")) {
            options.collaborative = true;
        } else if (!std::strcmp(a, "--verbose")) {
            options.verbose = true;
        } else {
            return usage();
        }
    }

    uint32_t any = 0;
    qmSocketHandle listener = qmSocketListen(any, options.port, 16);
    if (listener == qmInvalidSocket) {
        std::fprintf(stderr, "qmrefserver: cannot listen on port %u: %s\n", options.port,
                     qmErrorString(qmSocketLastError()));
        return 1;
    }
    options.port = qmSocketLocalPort(listener);
    std::printf("%u\n", options.port);
    std::fflush(stdout);

    static qmRefSessionManager manager(options);
    for (;;) {
        qmSocketHandle client = qmSocketAccept(listener);
        if (client == qmInvalidSocket) continue;
        std::thread([client] { manager.serve(client); }).detach();
    }
}
