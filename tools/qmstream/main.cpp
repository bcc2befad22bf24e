// qmstream: a headless client for the command line. Logs in to a session manager, starts a
// session, chooses the compressor and zlib, shows the session's windows in the in-memory
// display (or, with --x11, as real windows on $DISPLAY: desktop mode, or overlay mode with
// --overlay) until the server ends the session (or the time runs out), then prints the frame
// rate and the pipeline's stage times and writes the first window as a PNG picture.
//
//   qmstream HOST [--port N] [--user NAME] [--password TEXT] [--codec NAME] [--zlib]
//            [--seconds S] [--png FILE] [--x11 [--overlay]]
#include "qmClientServerConnection.h"
#include "qmClientSession.h"
#include "qmCountingDisplay.h"
#include "qmDisplayThread.h"
#include "qmHelpVersion.h"
#include "qmMemoryDisplay.h"
#include "qmPipelineMonitor.h"
#include "qmSocket.h"
#include "qmSystem.h"
#include "qmWindowRegistry.h"
#include "qmX11Display.h"
#include "qmXQuarvelEvent.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

// Wraps the session's display (in memory, or X11 on $DISPLAY): counts the images that reach a
// window, and keeps the picture of the first window as it goes away (the display ends with its
// session).
class CountingDisplay : public qmCountingDisplay {
public:
    using qmCountingDisplay::qmCountingDisplay;
    ~CountingDisplay() override {
        if (qmNativeWindow first = first_.load()) keep(first);
    }
    qmNativeWindow createWindow(int32_t xw, int32_t x, int32_t y, int32_t w, int32_t h) override {
        qmNativeWindow n = qmCountingDisplay::createWindow(xw, x, y, w, h);
        qmNativeWindow none = 0;
        if (n) first_.compare_exchange_strong(none, n);
        return n;
    }
    void destroyWindow(qmNativeWindow n) override {
        keep(n);
        qmNativeWindow was = n;
        first_.compare_exchange_strong(was, 0);
        qmCountingDisplay::destroyWindow(n);
    }
    void keep(qmNativeWindow n) {
        qmWindowPixels px;
        if (!readBack(n, px)) return;
        std::lock_guard<std::mutex> guard(snapshotLock);
        if (snapshot.bits.empty()) snapshot = std::move(px);
    }
    // The picture of the first window while the display still lives.
    void keepFirst() {
        qmWindowPixels px;
        if (!first_.load() || !readBack(first_.load(), px)) return;
        std::lock_guard<std::mutex> guard(snapshotLock);
        snapshot = std::move(px);
    }
    static inline std::mutex snapshotLock;
    static inline qmWindowPixels snapshot;

private:
    std::atomic<qmNativeWindow> first_{0};
};

// Ends at once: the connection's and the session's threads may still be running, and exit()
// would destroy the static objects they use under them.
[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "qmstream: %s\n", text.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

// BGRx rows, top first, as an RGB PNG.
bool writePng(const std::string& path, const qmWindowPixels& px) {
    if (px.format.bytesPerPixel != 4) return false;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(px.height) * (1 + size_t(px.width) * 3));
    for (int32_t y = 0; y < px.height; ++y) {
        raw.push_back(0);
        const uint8_t* row = px.bits.data() + size_t(y) * px.width * 4;
        for (int32_t x = 0; x < px.width; ++x) {
            raw.push_back(row[x * 4 + 2]);
            raw.push_back(row[x * 4 + 1]);
            raw.push_back(row[x * 4 + 0]);
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6) != Z_OK) return false;
    packed.resize(size);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto be32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    auto chunk = [&](const char* kind, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> body(kind, kind + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::vector<uint8_t> length = be32(uint32_t(data.size()));
        std::fwrite(length.data(), 1, 4, f);
        std::fwrite(body.data(), 1, body.size(), f);
        std::vector<uint8_t> crc = be32(uint32_t(crc32(0, body.data(), uInt(body.size()))));
        std::fwrite(crc.data(), 1, 4, f);
    };
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, 8, f);
    std::vector<uint8_t> header = be32(uint32_t(px.width));
    std::vector<uint8_t> h = be32(uint32_t(px.height));
    header.insert(header.end(), h.begin(), h.end());
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return std::fclose(f) == 0;
}

const char* const helpText =
    "usage: qmstream HOST [OPTION]...\n"
    "Logs in to the session manager on HOST, starts a session and shows its windows in memory\n"
    "(or on $DISPLAY with --x11) until the server ends it or the time runs out; prints the frames\n"
    "drawn, the frame rate and the pipeline's stage times.\n"
    "\n"
    "  --port N         session-manager port (default 7051, or QM_SERVER_PORT)\n"
    "  --user NAME      login name (default: the current user)\n"
    "  --password TEXT  login password\n"
    "  --codec NAME     compressor type name, such as qmIFCCC; None for raw pixels (default None)\n"
    "  --zlib           deflate the image stream\n"
    "  --seconds S      end after S seconds at most (default 30)\n"
    "  --png FILE       write the first window as an RGB PNG picture\n"
    "  --x11            show the windows as X windows on $DISPLAY (framed, desktop mode)\n"
    "  --overlay        with --x11: borderless windows at the positions the server gives\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when frames arrived; 1 when none did or on an error; 2 without HOST.\n";

} // namespace

int main(int argc, char** argv) {
    if (int status = qmAnswerHelpOrVersion(argc, argv, "qmstream", QM_VERSION, helpText); status >= 0)
        return status;
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: qmstream HOST [--port N] [--user NAME] [--password TEXT] [--codec NAME] "
                             "[--zlib] [--seconds S] [--png FILE] [--x11 [--overlay]]\n");
        return 2;
    }
    std::string host = argv[1], user = qmUserName(), password, codec = "None", png;
    bool zlib = false, x11 = false, overlay = false;
    double seconds = 30;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("option " + a + " needs a value");
            return argv[++i];
        };
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread exists yet
        if (a == "--port") setenv("QM_SERVER_PORT", value().c_str(), 1);
        else if (a == "--user") user = value();
        else if (a == "--password") password = value();
        else if (a == "--codec") codec = value();
        else if (a == "--zlib") zlib = true;
        else if (a == "--seconds") seconds = std::atof(value().c_str());
        else if (a == "--png") png = value();
        else if (a == "--x11") x11 = true;
        else if (a == "--overlay") overlay = true;
        else fail("unknown option " + a);
    }
    if (overlay && !x11) fail("--overlay needs --x11");
    // --seconds bounds the whole run: whatever still waits (a server that went silent) is cut
    // short a moment after the time is up.
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 2.0));
        std::fprintf(stderr, "qmstream: still not done %.0f s after the start, giving up\n", seconds + 2.0);
        std::fflush(nullptr);
        std::_Exit(1);
    }).detach();
    qmSocketStartup();
    if (x11) {
        std::string error;
        std::unique_ptr<qmX11Display> probe =
            qmX11Display::create(qmDisplayBase::Desktop, "", error);
        if (!probe) fail(error);
        // Found out here, before a session is asked for: otherwise the session would stop at
        // its start and the server keep it.
        qmPixelFormat format;
        bool flag = false;
        if (!probe->displayFormat(format, flag))
            fail("this X display's pixel format is not supported: a TrueColor visual of 16 bits or "
                 "more is needed");
    }
    qmSetSessionDisplayFactory([x11, overlay](bool desktop) -> std::unique_ptr<qmDisplay> {
        if (x11) {
            std::unique_ptr<qmDisplay> d = qmX11Display::forSession(!overlay);
            return d ? std::make_unique<CountingDisplay>(std::move(d)) : nullptr;
        }
        return std::make_unique<CountingDisplay>(
            std::make_unique<qmMemoryDisplay>(desktop ? qmMemoryDisplay::Desktop : qmMemoryDisplay::Overlay));
    });

    uint32_t address = 0;
    if (!qmResolveIPv4(host.c_str(), &address)) fail("cannot resolve " + host);
    std::unique_ptr<qmClientServerConnection> c;
    if (qmErrorCode rc = connectToServer(address, c)) fail(std::string("cannot connect: ") + qmErrorString(rc));
    qmErrorCode rc = c->login(nullptr);
    if (rc == NeedToTryAgain) {
        qmAuthFieldList fields = c->authFields().value_or(qmAuthFieldList{});
        for (qmAuthField& f : fields) f.value = f.flag ? password : user;
        rc = c->login(&fields);
    }
    if (rc != NoError) fail(std::string("login failed: ") + qmErrorString(rc));

    const char* name = "qmstream";
    if ((rc = c->startSession(1, false, 0, false, name, {})) != NoError)
        fail(std::string("cannot start a session: ") + qmErrorString(rc));
    c->setCompressor(name, codec.c_str()); // applied as soon as the session's connections are up
    c->setZlib(name, zlib);

    const auto begin = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
    bool started = false, ended = false;
    int32_t status = 0;
    while (!ended && elapsed() < seconds) {
        while (c->hasEvent(false)) {
            std::unique_ptr<qmRPCEvent> e;
            if (c->getEvent(e) != NoError || !e) break;
            if (e->kind() == qmXQuarvelEvent::kSessionOutcome) {
                status = static_cast<qmSessionOutcomeEvent&>(*e).status;
                started = status == 0;
                if (!started)
                    fail("the server refused the session, status " + std::to_string(status) + " (" +
                         qmErrorString(static_cast<qmErrorCode>(status)) + ")");
            } else if (e->kind() == qmXQuarvelEvent::kSessionNotice) {
                ended = true;
            } else if (e->kind() == qmRPCEvent::kDisconnect) {
                std::fprintf(stderr, "qmstream: the connection to the session manager was lost\n");
                ended = true;
            }
        }
        if (ended) break;
        // What ends the run arrives on the session manager's socket: wait for it there.
        const double left = seconds - elapsed();
        if (left > 0) qmSocketWaitReadable(c->socket(), int(left * 1000) + 1);
    }
    const double took = elapsed();
    if (!ended) {
        // Still running: take the picture while the display lives, then stop, and end the
        // session here so that its pipeline has stopped before the frames are counted.
        if (qmClientSession* s = c->findSession(name))
            if (qmDisplayThread* d = s->display())
                if (auto* counting = dynamic_cast<CountingDisplay*>(d->display())) counting->keepFirst();
        c->stopSession(name);
        c->dropSession(name);
    }
    // GL frames only (window contents of the UI connection are drawn too, but are no frames);
    // the session, and with it its pipeline, has ended by now.
    const qmPipelineMonitor& monitor = qmPipelineMonitor::instance();
    const long frames = monitor.drawnFrames();
    std::printf(
        "%-9s %s%6ld frames in %6.2f s: %7.1f frames/s; stage ms: input %.2f zlib %.2f expand %.2f "
        "convert %.2f draw %.2f; %ld frames received\n",
        codec.c_str(), zlib ? "+zlib " : "", frames, took, double(frames) / took,
        monitor.average(0) * 1000, monitor.average(1) * 1000, monitor.average(2) * 1000,
        monitor.average(3) * 1000, monitor.average(4) * 1000, monitor.received());
    if (!png.empty()) {
        std::lock_guard<std::mutex> guard(CountingDisplay::snapshotLock);
        if (CountingDisplay::snapshot.bits.empty() || !writePng(png, CountingDisplay::snapshot))
            std::fprintf(stderr, "qmstream: no window picture written\n");
    }
    return frames > 0 ? 0 : 1;
}
