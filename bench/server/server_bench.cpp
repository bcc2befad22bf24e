// The server's side of a stream, and the whole way from an application's draw to the client's
// screen, for a window redrawn whole every frame as a GL application redraws it (1920 x 1080 by
// default):
// 1. In this process, qmserver's work per frame on a private Xvfb: capture (the window's damage
//    read through shared memory from its own pixmap), compress (the chosen codec, or raw pixels
//    for "None") and send (the GL image message onto a loopback connection that a thread drains),
//    each beside a cold memcpy of the frame.
// 2. Between the real programs: this program's window on a private Xvfb that `qmserver --display`
//    serves, and the client library showing the session on a second Xvfb through its X11
//    display. Frames per second on the client while the application draws as fast as it can,
//    then at a fixed rate (--fps) the latency from the end of each draw (the X server has the
//    pixels) to the frame's number on the client's screen: median and 99th percentile.
// Each frame carries its number in the top-left row of 8 x 8 cells (white for a set bit), which
// every codec keeps; the client's screen is read there every half millisecond.
//
//   qm_bench_server [--frames N] [--size WxH] [--codec NAME] [--fps N]
#include "bench_timing.h"
#include "connection_events.h"
#include "qmClientServerConnection.h"
#include "qmClientSession.h"
#include "qmCountingDisplay.h"
#include "qmProcess.h"
#include "qmRPCStream.h"
#include "qmServerImageEncoder.h"
#include "qmServerStream.h"
#include "qmSocket.h"
#include "qmSystem.h"
#include "qmX11.h"
#include "qmX11Display.h"
#include "qmX11ServedDisplay.h"
#include "qmXQuarvelEvent.h"
#include "server_process.h"
#include "xvfb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int frames = 240;
    int32_t width = 1920, height = 1080;
    std::string codec = "qmIFCCC";
    int fps = 60;
};

constexpr int kNumberBits = 16;

// The application: a window of the served display that it fills through shared memory, a
// smooth picture that moves every frame with the frame's number in its top-left cells.
class Application {
  public:
    Application(const std::string& display, const Options& o, std::string& error) : o_(o) {
        x_ = qmX11Connection::open(display, error);
        if (!x_) return;
        window_ = x_->createWindow(0, 0, o.width, o.height, false, "qm_bench_server");
        x_->mapWindow(window_, true);
        x_->sync();
        surface_ = qmX11Surface::create(*x_, o.width, o.height, true);
        if (!surface_ || !surface_->shared()) {
            error = "no shared-memory image on the served display";
            surface_.reset();
        }
    }
    bool ok() const { return surface_ != nullptr; }

    // Draws frame `number` (1 and up) and returns once the X server has read it.
    void draw(uint32_t number) {
        const int w = o_.width, h = o_.height, shift = int(number) * 7;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(surface_->bits() +
                                                    size_t(surface_->stride()) * size_t(y));
            for (int x = 0; x < w; ++x)
                row[x] = uint32_t((x + shift) & 0xFF) << 16 | uint32_t((y + shift) & 0xFF) << 8 |
                         uint32_t((x + y) & 0xFF);
            if (y < 8)
                for (int bit = 0; bit < kNumberBits; ++bit)
                    std::fill(row + bit * 8, row + bit * 8 + 8,
                              (number >> bit) & 1 ? 0xFFFFFFu : 0u);
        }
        surface_->put(window_, {{0, 0, w, h}});
        surface_->finish();
    }
    uint64_t window() const { return window_; }

  private:
    const Options& o_;
    std::unique_ptr<qmX11Connection> x_;
    uint64_t window_ = 0;
    std::unique_ptr<qmX11Surface> surface_;
};

// The number shown in the top-left cells of 32-bit pixels (0 for none).
uint32_t numberIn(const std::vector<uint8_t>& pixels, int stridePixels) {
    uint32_t number = 0;
    for (int bit = 0; bit < kNumberBits; ++bit) {
        const size_t at = (size_t(4) * size_t(stridePixels) + size_t(bit) * 8 + 4) * 4;
        if (at + 2 < pixels.size() && pixels[at + 1] > 128) number |= 1u << bit;
    }
    return number;
}

// ---- 1. The server's work per frame ----

void serverCost(const Options& o, const std::string& served, Application& app) {
    std::string error;
    auto display = qmX11ServedDisplay::open(served, error);
    if (!display) {
        std::fprintf(stderr, "qm_bench_server: %s\n", error.c_str());
        return;
    }
    qmServerImageEncoder encoder;
    int32_t codecId = -1;
    const std::vector<std::string> names = qmServerCodecNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == o.codec) codecId = int32_t(i);
    if (o.codec != "None" && (codecId < 0 || !encoder.selectCodec(codecId))) {
        std::fprintf(stderr, "qm_bench_server: no codec %s\n", o.codec.c_str());
        return;
    }
    // The receiving end of the loopback connection only drains.
    uint32_t loopback = 0;
    qmParseIPv4("127.0.0.1", &loopback);
    const qmSocketHandle listener = qmSocketListen(loopback, 0, 1);
    const qmSocketHandle sender = qmSocketCreateStream(0);
    if (listener == qmInvalidSocket || sender == qmInvalidSocket ||
        !qmSocketConnect(sender, loopback, qmSocketLocalPort(listener)) ||
        qmSocketWaitReadable(listener, 5000) != 1) {
        std::fprintf(stderr, "qm_bench_server: no loopback connection\n");
        return;
    }
    const qmSocketHandle receiver = qmSocketAccept(listener);
    qmSocketClose(listener);
    std::thread drain([receiver] {
        std::vector<uint8_t> sink(1 << 20);
        while (qmSocketReceive(receiver, sink.data(), sink.size()) > 0) {
        }
    });

    const int32_t w = o.width, h = o.height;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    std::vector<uint8_t> channel;
    std::vector<double> capture, compress, send;
    qmRPCBuffer out(qmSessionStreamLimits);
    qmSocketSink sink(sender);
    const int frames = std::min(o.frames, 120);
    for (int i = 0; i < frames; ++i) {
        app.draw(uint32_t(i + 1));
        std::vector<qmX11Rect> damage;
        for (int waited = 0; damage.empty() && waited < 100; ++waited) {
            display->update(20);
            damage = display->takeDamage(app.window());
        }
        if (damage.empty()) continue;
        const auto t0 = Clock::now();
        for (const qmX11Rect& r : damage)
            display->read(app.window(), r, pixels.data(), w);
        const auto t1 = Clock::now();
        if (codecId >= 0)
            encoder.encode(1, reinterpret_cast<const uint8_t*>(pixels.data()), w, h, 10, 2, true,
                           false, i == 0, channel);
        else
            toStream(pixels.data(), w, h, kServerFormat, true, channel);
        const auto t2 = Clock::now();
        qmEncodeGlImage(sink, out, false,
                        {1, 2, i == 0, w, h, {{0, 0, w, h}}, codecId, false, &channel});
        const auto t3 = Clock::now();
        auto ms = [](Clock::duration d) {
            return std::chrono::duration<double, std::milli>(d).count();
        };
        capture.push_back(ms(t1 - t0));
        compress.push_back(ms(t2 - t1));
        send.push_back(ms(t3 - t2));
    }
    qmSocketShutdown(sender, qmShutdownBoth);
    drain.join();
    qmSocketClose(sender);
    qmSocketClose(receiver);

    const double cold = qmbench::coldMemcpyMs(size_t(w) * size_t(h) * 4);
    const double c = qmbench::percentile(capture, 0.5), z = qmbench::percentile(compress, 0.5),
                 s = qmbench::percentile(send, 0.5);
    std::printf("server's work per frame, %dx%d, %s, median of %zu frames:\n", w, h,
                o.codec.c_str(), capture.size());
    std::printf("  capture (damage read through shared memory)  %7.2f ms  (%.2f x cold memcpy)\n",
                c, c / cold);
    std::printf("  compress                                     %7.2f ms  (%.2f x cold memcpy)\n",
                z, z / cold);
    std::printf("  send (%7zu bytes a frame)                   %7.2f ms  (%.2f x cold memcpy)\n",
                channel.size(), s, s / cold);
    std::printf("  all three                                    %7.2f ms  (%.2f x cold memcpy, "
                "%.0f frames/s)\n",
                c + z + s, (c + z + s) / cold, 1000.0 / (c + z + s));
    std::printf("  memcpy of the frame, cold                    %7.2f ms\n", cold);
}

// ---- 2. From the application's draw to the client's screen ----

void endToEnd(const Options& o, const std::string& program, const std::string& served,
              Application& app) {
    XvfbServer client({.width = o.width, .height = o.height, .depth = 24});
    if (!client.ok()) {
        std::fprintf(stderr, "qm_bench_server: %s\n", client.error().c_str());
        return;
    }
    std::atomic<qmCountingDisplay*> counting{nullptr};
    const std::string clientName = client.display();
    qmSetSessionDisplayFactory([&](bool desktop) -> std::unique_ptr<qmDisplay> {
        std::string error;
        auto x11 = qmX11Display::create(desktop ? qmDisplayBase::Desktop : qmDisplayBase::Overlay,
                                        clientName, error);
        if (!x11) return nullptr;
        auto wrapped = std::make_unique<qmCountingDisplay>(std::move(x11));
        counting = wrapped.get();
        return wrapped;
    });
    ServerProcess server({program}, {"--display", served}, 5000);
    if (!server.port()) {
        std::fprintf(stderr, "qm_bench_server: %s did not announce its port\n", program.c_str());
        return;
    }
    setenv("QM_SERVER_PORT", std::to_string(server.port()).c_str(), 1);
    uint32_t loopback = 0;
    qmParseIPv4("127.0.0.1", &loopback);
    std::unique_ptr<qmClientServerConnection> c;
    qmErrorCode rc = connectToServer(loopback, c);
    if (rc == NoError) rc = c->login(nullptr);
    if (rc == NeedToTryAgain) {
        // The prompts relayed from the server: any name and password will do.
        qmAuthFieldList fields = c->authFields().value_or(qmAuthFieldList{});
        for (qmAuthField& f : fields)
            f.value = "bench";
        rc = c->login(&fields);
    }
    if (rc != NoError || c->startSession(1, false, loopback, false, "bench", {}) != NoError) {
        std::fprintf(stderr, "qm_bench_server: no session\n");
        return;
    }
    c->setCompressor("bench", o.codec.c_str());
    if (!waitEvent(*c, qmXQuarvelEvent::kSessionOutcome)) {
        std::fprintf(stderr, "qm_bench_server: the session did not start\n");
        return;
    }

    // The client's screen, read where the numbers are.
    std::string error;
    auto screen = qmX11Connection::open(clientName, error);
    if (!screen) return;
    // The client's window is the one that shows the first frame's number.
    uint32_t number = 1;
    app.draw(number++);
    uint64_t shown = 0;
    std::vector<uint8_t> cells;
    for (int waited = 0; waited < 10000 && !shown; waited += 10) {
        for (uint64_t window : screen->stacking())
            if (screen->readWindow(window, kNumberBits * 8, 8, cells) &&
                numberIn(cells, kNumberBits * 8) == 1)
                shown = window;
        if (!shown) qmSleepMs(10);
    }
    std::mutex lock;
    std::map<uint32_t, Clock::time_point> seen;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        uint32_t last = 0;
        std::vector<uint8_t> px;
        while (watching) {
            if (screen->readWindow(shown, kNumberBits * 8, 8, px)) {
                const uint32_t n = numberIn(px, kNumberBits * 8);
                if (n != last) {
                    std::lock_guard<std::mutex> guard(lock);
                    seen.emplace(n, Clock::now());
                    last = n;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    // Full speed: the application draws as fast as it can.
    const int drawnBefore = counting.load() ? counting.load()->drawn() : 0;
    const auto start = Clock::now();
    for (int i = 0; i < o.frames; ++i)
        app.draw(number++);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    qmSleepMs(200);
    const int drawn = (counting.load() ? counting.load()->drawn() : 0) - drawnBefore;

    // A fixed rate: the latency of each frame.
    qmSleepMs(500);
    std::map<uint32_t, Clock::time_point> done;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.fps));
    const int drawnBeforeRate = counting.load() ? counting.load()->drawn() : 0;
    auto next = Clock::now();
    const auto rateStart = next;
    for (int i = 0; i < o.frames; ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        app.draw(number);
        done[number++] = Clock::now();
    }
    const double rateSeconds = std::chrono::duration<double>(Clock::now() - rateStart).count();
    const int drawnAtRate = (counting.load() ? counting.load()->drawn() : 0) - drawnBeforeRate;
    qmSleepMs(500);
    watching = false;
    watcher.join();
    std::vector<double> latency;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [n, t] : done) {
            auto s = seen.find(n);
            if (s != seen.end())
                latency.push_back(std::chrono::duration<double, std::milli>(s->second - t).count());
        }
    }
    c->stopSession("bench");
    qmSetSessionDisplayFactory(nullptr);

    std::printf("\nfrom the application's draw to the client's screen (qmserver, X11 display), "
                "%dx%d, %s:\n",
                o.width, o.height, o.codec.c_str());
    std::printf("  application at full speed   %7.1f frames/s\n", o.frames / seconds);
    std::printf(
        "  client, meanwhile           %7.1f frames/s drawn (spoiling drops what it cannot take)\n",
        drawn / seconds);
    std::printf("  at %3d frames/s: client     %7.1f frames/s drawn; latency %.2f ms median, %.2f "
                "ms p99 (%zu of %d "
                "frames seen)\n",
                o.fps, drawnAtRate / rateSeconds, qmbench::percentile(latency, 0.5),
                qmbench::percentile(latency, 0.99), latency.size(), o.frames);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--frames" && value)
            o.frames = std::max(10, std::atoi(argv[++i]));
        else if (a == "--codec" && value)
            o.codec = argv[++i];
        else if (a == "--fps" && value)
            o.fps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--size" && value &&
                 std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) == 2)
            continue;
        else {
            std::fprintf(
                stderr,
                "usage: qm_bench_server [--frames N] [--size WxH] [--codec NAME] [--fps N]\n");
            return 2;
        }
    }
    qmX11InitThreads();
    XvfbServer served({.width = o.width, .height = o.height, .depth = 24});
    if (!served.ok()) {
        std::fprintf(stderr, "qm_bench_server: %s\n", served.error().c_str());
        return 1;
    }
    std::string error;
    Application app(served.display(), o, error);
    if (!app.ok()) {
        std::fprintf(stderr, "qm_bench_server: %s\n", error.c_str());
        return 1;
    }
    serverCost(o, served.display(), app);
    endToEnd(o, QM_SERVER, served.display(), app);
    return 0;
}
