// qmrefserver: a reference session manager for tests, demos and benchmarks.
//
//   qmrefserver [--port N] [--protocol 3.4|3.5|3.6] [--users FILE] [--auth-tag TAG]
//               [--collaborative] [--pipes N] [--verbose]
//               [--windows N] [--size WxH] [--fixed-format] [--ui-format N] [--script FILE]
//               [--fps N] [--frames N] [--hostile NAME]
//               [--listen-delay MS] [--no-session-listen] [--record] [--join-requests]
//
// Sessions listen on three ports (event, UI and GL at base + 0, 1, 2), show --windows windows of
// --size, and stream the animated scene to each of them as soon as they are shown. Window
// contents travel in the pixel layout the client answers (2-byte ones too). --script replaces
// the default windows with a sequence of UI events (create/destroy/configure/map/unmap/contents/
// stacking/modes/state/sleep, one a line) that runs while frames stream into the windows it has
// mapped and not drawn with contents, at their current size; --frames ends a session after that
// many frames per window (counted from the last codec change or resize, which start the scene
// over, and not before the script's end); --listen-delay and --no-session-listen make
// the session ports open late or never; --record prints what the event connections receive on
// standard output, one line each. With --join-requests a join to a collaborative session waits
// for the master's answer to a join request notice, and the members get user lists.
//
// The first line on standard output is the port it listens on (useful with --port 0).
#include "qmHelpVersion.h"
#include "qmRefSession.h"
#include "qmServerAccept.h"
#include "qmServerSessionManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: qmrefserver [--port N] [--protocol 3.4|3.5|3.6] [--users FILE] "
                         "[--auth-tag TAG] [--collaborative] [--pipes N] [--verbose] [--windows N] "
                         "[--size WxH] [--fixed-format] [--ui-format N] [--script FILE] [--fps N] [--frames N] "
                         "[--hostile NAME] "
                         "[--listen-delay MS] [--no-session-listen] [--record] [--join-requests]\n");
    return 2;
}

const char* const helpText =
    "usage: qmrefserver [OPTION]...\n"
    "A session manager and session server for tests, demos and benchmarks. The first line on\n"
    "standard output is the port it listens on.\n"
    "\n"
    "  --port N              session-manager port (default 7051; 0 picks a free one)\n"
    "  --protocol 3.4|3.5|3.6  protocol version offered (default 3.5; 3.6 is refused by clients)\n"
    "  --users FILE          name:password lines; without it anyone may log in\n"
    "  --auth-tag TAG        authentication tag announced (default AUTH-PAM)\n"
    "  --collaborative       report the server as collaborative\n"
    "  --pipes N             pipes reported after a login (default 4)\n"
    "  --verbose             every message received, one line each, to standard error\n"
    "  --join-requests       a join to a collaborative session asks its master first\n"
    "  --windows N           windows per session (default 1)\n"
    "  --size WxH            window size (default 64x48, at most 8192x8192)\n"
    "  --fixed-format        keep the server's own pixel format\n"
    "  --ui-format N         the UI connection offers pixel layout N (1 to 10) as fixed\n"
    "  --script FILE         UI events from FILE instead of the default windows; frames\n"
    "                        stream into the windows it maps while it runs\n"
    "  --fps N               frames per second (default 0: as fast as acknowledgements allow)\n"
    "  --frames N            end a session after N frames per window, once the client has\n"
    "                        sent its settings (default 0: no end)\n"
    "  --record              print the input and parameter messages and the stop requests\n"
    "                        received\n"
    "  --listen-delay MS     open the session ports MS milliseconds late\n"
    "  --no-session-listen   never open the session ports\n"
    "  --hostile NAME        misbehave on purpose: double-outcome, stranger-termination,\n"
    "                        silent-stop, silent-after-accept, zlib-lie, codec-overclaim,\n"
    "                        absurd-geometry, reset-mid-frame, unknown-id, or one of:\n"
    "      huge-length-manager    a stop request is met by a notice claiming far more\n"
    "                             bytes than are sent, and no reply\n"
    "      huge-count-ui          window contents or a stacking order whose length or\n"
    "                             count is far beyond the data\n"
    "      truncated-ui-close     a window contents message cut in the middle, then the end\n"
    "      truncated-ui-continue  window contents with fewer pixels than their rectangle\n"
    "                             needs, then ordinary messages\n"
    "      silent-session         the session ports accept and never answer\n"
    "      contents-outside       window contents partly and wholly outside the window\n"
    "      huge-length-gl         an image whose rectangle count or channel length claims\n"
    "                             far more than is sent\n"
    "      no-outcome             a start or join is heard and its outcome never sent\n"
    "      close-session          the UI connection ends once the windows are made, the\n"
    "                             GL connection after three frames; no notice follows\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Runs until it is stopped. Exit status: 1 when it cannot listen or read the users file;\n"
    "2 for a refused command line.\n";

} // namespace

int main(int argc, char** argv) {
    if (int status = qmAnswerHelpOrVersion(argc, argv, "qmrefserver", QM_VERSION, helpText); status >= 0)
        return status;
    qmServerOptions options;
    qmRefSessionOptions session; // what running sessions show and stream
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
            if (!qmServerReadUsers(value, options.users)) {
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
        } else if (!std::strcmp(a, "--join-requests")) {
            options.joinRequests = true;
        } else if (!std::strcmp(a, "--windows") && value) {
            session.windows = std::atoi(value);
            ++i;
        } else if (!std::strcmp(a, "--size") && value) {
            int w = 0, h = 0;
            if (std::sscanf(value, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return usage();
            session.width = w;
            session.height = h;
            ++i;
        } else if (!std::strcmp(a, "--fixed-format")) {
            session.fixedFormat = true;
        } else if (!std::strcmp(a, "--ui-format") && value) {
            session.uiFormat = std::atoi(value);
            if (session.uiFormat < 1 || session.uiFormat > 10) return usage();
            ++i;
        } else if (!std::strcmp(a, "--script") && value) {
            session.script = value;
            ++i;
        } else if (!std::strcmp(a, "--fps") && value) {
            session.fps = uint32_t(std::atoi(value));
            ++i;
        } else if (!std::strcmp(a, "--frames") && value) {
            session.frames = uint32_t(std::atoi(value));
            ++i;
        } else if (!std::strcmp(a, "--listen-delay") && value) {
            session.listenDelayMs = std::atoi(value);
            ++i;
        } else if (!std::strcmp(a, "--no-session-listen")) {
            session.neverListen = true;
        } else if (!std::strcmp(a, "--hostile") && value) {
            static const char* const modes[] = {"double-outcome",
                                                "stranger-termination",
                                                "silent-stop",
                                                "silent-after-accept",
                                                "zlib-lie",
                                                "codec-overclaim",
                                                "absurd-geometry",
                                                "reset-mid-frame",
                                                "unknown-id",
                                                "huge-length-manager",
                                                "huge-count-ui",
                                                "truncated-ui-close",
                                                "truncated-ui-continue",
                                                "silent-session",
                                                "contents-outside",
                                                "huge-length-gl",
                                                "no-outcome",
                                                "close-session"};
            if (std::find_if(std::begin(modes), std::end(modes), [&](const char* m) { return !std::strcmp(m, value); }) ==
                std::end(modes))
                return usage();
            options.hostile = value;
            session.hostile = value;
            ++i;
        } else if (!std::strcmp(a, "--record")) {
            session.record = true;
            options.record = true;
        } else {
            return usage();
        }
    }

    qmSocketHandle listener = qmServerListenAndAnnounce("qmrefserver", options.port);
    if (listener == qmInvalidSocket) return 1;

    static qmServerSessionManager manager(options, [session](
                                                       const qmServerSessionRequest& request) {
        qmRefSessionOptions o = session;
        o.minor = request.minor;
        o.verbose = o.verbose || request.verbose;
        o.desktop = request.desktop;
        return std::make_shared<qmRefSession>(request.name, request.id, request.collaborative, o);
    });
    std::vector<qmSocketHandle> ignored;
    for (;;) {
        qmSocketHandle client = qmServerAccept(listener, [] { return false; });
        if (client == qmInvalidSocket) continue;
        if (options.hostile == "silent-after-accept") {
            ignored.push_back(client); // open, and never read or written
            continue;
        }
        std::thread([client] {
            manager.serve(client);
            qmServerConnectionEnded();
        }).detach();
    }
}
