// qmserver: a session manager and session server for real X applications.
//
//   qmserver [--port N] [--display :N | --geometry WxH] [--run COMMAND]...
//            [--users FILE | --pam SERVICE [--pam-dir DIR]] [--auth-tag TAG] [--collaborative]
//            [--protocol 3.4|3.5] [--verbose]
//
// A session serves the X display given with --display, or an X server of its own (started for
// the session, with GLX) on which the --run commands start; every mapped top-level window of the
// display is a remote window, and the members' keys and pointer go back into it. The session
// ends when the last --run command ends, when the client stops it, or never (a shared display
// with no commands). One session runs at a time; others may join it when it is collaborative.
//
// The first line on standard output is the port it listens on (useful with --port 0).
#include "qmDisplaySession.h"
#include "qmHelpVersion.h"
#include "qmPamLogin.h"
#include "qmServerAccept.h"
#include "qmServerSessionManager.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: qmserver [--port N] [--display :N | --geometry WxH] [--run COMMAND]... "
        "[--users FILE] [--auth-tag TAG] [--collaborative] [--protocol 3.4|3.5] [--verbose]\n");
    return 2;
}

const char* const helpText =
    "usage: qmserver [OPTION]...\n"
    "A session manager and session server for real X applications. The first line on standard\n"
    "output is the port it listens on.\n"
    "\n"
    "  --port N              session-manager port (default 7051; 0 picks a free one)\n"
    "  --display :N          serve this X display (its windows and input)\n"
    "  --geometry WxH        without --display: the screen of the X server started for a\n"
    "                        session (default 1280x1024)\n"
    "  --run COMMAND         a shell command started on the display with each session\n"
    "                        (repeatable); the session ends when the last one ends. Needed\n"
    "                        without --display\n"
    "  --users FILE          name:password lines; without it (or --pam) anyone may log in\n"
    "  --pam SERVICE         logins checked by the system's PAM service (authentication\n"
    "                        and account)\n"
    "  --pam-dir DIR         read the PAM service from DIR instead of the system's own\n"
    "  --auth-tag TAG        authentication tag announced (default AUTH-PAM)\n"
    "  --collaborative       sessions may be joined by other clients\n"
    "  --protocol 3.4|3.5    protocol version offered (default 3.5)\n"
    "  --verbose             messages and session events, one line each, to standard error\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Runs until it is stopped. Exit status: 1 when it cannot listen or read the users file;\n"
    "2 for a refused command line.\n";

// A stop by signal: the listener is shut down, which wakes the accept loop.
volatile std::sig_atomic_t stopRequested = 0;
qmSocketHandle signalledListener = qmInvalidSocket;

void onStopSignal(int) {
    stopRequested = 1;
    if (signalledListener != qmInvalidSocket) qmSocketShutdown(signalledListener, qmShutdownBoth);
}

} // namespace

int main(int argc, char** argv) {
    if (int status = qmAnswerHelpOrVersion(argc, argv, "qmserver", QM_VERSION, helpText);
        status >= 0)
        return status;
    qmServerOptions options;
    options.program = "qmserver";
    qmDisplaySessionOptions session;
    std::string pamService, pamDir;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!std::strcmp(a, "--port") && value) {
            options.port = uint16_t(std::atoi(value));
            ++i;
        } else if (!std::strcmp(a, "--display") && value) {
            if (value[0] != ':' && !std::strchr(value, ':')) return usage();
            session.display = value;
            ++i;
        } else if (!std::strcmp(a, "--geometry") && value) {
            int w = 0, h = 0;
            if (std::sscanf(value, "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || w > 8192 ||
                h > 8192)
                return usage();
            session.width = w;
            session.height = h;
            ++i;
        } else if (!std::strcmp(a, "--run") && value) {
            session.run.emplace_back(value);
            ++i;
        } else if (!std::strcmp(a, "--users") && value) {
            if (!qmServerReadUsers(value, options.users)) {
                std::fprintf(stderr, "qmserver: cannot read %s\n", value);
                return 1;
            }
            options.haveUsers = true;
            ++i;
        } else if (!std::strcmp(a, "--pam") && value) {
            pamService = value;
            ++i;
        } else if (!std::strcmp(a, "--pam-dir") && value) {
            pamDir = value;
            ++i;
        } else if (!std::strcmp(a, "--auth-tag") && value) {
            options.authTag = value;
            ++i;
        } else if (!std::strcmp(a, "--protocol") && value) {
            unsigned major = 0, minor = 0;
            if (std::sscanf(value, "%u.%u", &major, &minor) != 2 || major != 3 ||
                (minor != 4 && minor != 5))
                return usage();
            options.major = uint16_t(major);
            options.minor = uint16_t(minor);
            ++i;
        } else if (!std::strcmp(a, "--collaborative")) {
            options.collaborative = true;
        } else if (!std::strcmp(a, "--verbose")) {
            options.verbose = true;
            session.verbose = true;
        } else {
            return usage();
        }
    }
    if (!pamService.empty()) {
        if (options.haveUsers) return usage();
        // A refused login is not told apart from an unknown user.
        options.checkLogin = [pamService, pamDir](const std::string& user,
                                                  const std::string& password) {
            return !user.empty() && qmPamLogin(pamService, user, password, pamDir);
        };
    } else if (!pamDir.empty()) {
        return usage();
    }
    if (session.display.empty() && session.run.empty()) {
        std::fprintf(stderr, "qmserver: --run is needed without --display\n");
        return usage();
    }
    options.screenWidth = uint16_t(session.width);
    options.screenHeight = uint16_t(session.height);
    if (!session.display.empty()) {
        // The outcome reports the served display's screen.
        std::string error;
        auto probe = qmX11ServedDisplay::open(session.display, error);
        if (!probe) {
            std::fprintf(stderr, "qmserver: %s\n", error.c_str());
            return 1;
        }
        options.screenWidth = uint16_t(probe->width());
        options.screenHeight = uint16_t(probe->height());
    }

    qmSocketHandle listener = qmServerListenAndAnnounce("qmserver", options.port);
    if (listener == qmInvalidSocket) return 1;

    // One session at a time: the display (or the X server started for it) is the session's.
    static std::mutex currentLock;
    static std::weak_ptr<qmDisplaySession> current;
    static qmServerSessionManager manager(
        options,
        [session](const qmServerSessionRequest& request) -> std::shared_ptr<qmServerSession> {
            std::lock_guard<std::mutex> guard(currentLock);
            if (!current.expired()) return nullptr;
            qmDisplaySessionOptions o = session;
            o.minor = request.minor;
            o.verbose = o.verbose || request.verbose;
            o.desktop = request.desktop;
            auto s = std::make_shared<qmDisplaySession>(request.name, request.id,
                                                        request.collaborative, o);
            current = s;
            return s;
        });
    // Stopped by a signal, the session ends first: its programs and the X server started for it
    // must not outlive the server.
    signalledListener = listener;
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGHUP, onStopSignal);
    for (;;) {
        qmSocketHandle client = qmServerAccept(listener, [] { return stopRequested != 0; });
        if (stopRequested) break;
        if (client == qmInvalidSocket) continue;
        // One client's failure ends its own thread only.
        std::thread([client] {
            manager.serve(client);
            qmServerConnectionEnded();
        }).detach();
    }
    std::shared_ptr<qmDisplaySession> running;
    {
        std::lock_guard<std::mutex> guard(currentLock);
        running = current.lock();
    }
    if (running) running->stop();
    std::fflush(stdout);
    // The client threads are detached and may still be in the manager: no static destruction.
    std::_Exit(0);
}
