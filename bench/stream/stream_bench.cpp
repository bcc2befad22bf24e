// End-to-end image stream throughput: a server thread streams 1920 x 1080 GL images over a
// loopback TCP connection, encoded as the reference server encodes them (its scene and the codec
// module through the loader); the client reads them with the GL protocol handler into the real
// image pipeline (default thread layout) and draws into the in-memory display. Prints frames per
// second and the per-stage times of the pipeline monitor, for the chosen codec and for raw
// pixels ("None") in the same run. Unless --no-x11 is given, the same streams are also drawn into
// the X11 display (a window on a private Xvfb, shared-memory surfaces) and the X transfer
// itself is measured: a full-frame shared-memory put against a cold memcpy of the frame, and the
// two ways of waiting for the server to finish reading (a round trip, the completion event).
// With --zlib the zlib stage is timed on the same stream with libdeflate and with the classic
// library, beside the server's deflate at several levels. Then the latency from the server's send
// to the end of the Draw stage at a fixed frame rate (--fps, default 60), and with --growth the
// same for 3840 x 2160 and four 1080p windows in one session against one 1080p window. With
// --changed the frame period when all, a tenth or none of the blocks change from frame to frame,
// beside a cold memcpy of the frame measured in the same run, for one window of the size given,
// 3840 x 2160 and four windows, and the 3840 x 2160 latency at the given rate under X11.
//
//   qm_bench_stream [--frames N] [--size WxH] [--codec NAME] [--zlib] [--no-x11] [--fps N]
//   [--growth]
//                   [--changed]
#include "bench_timing.h"
#include "process_cpu.h"
#include "qmCountingDisplay.h"
#include "qmGlProtocol.h"
#include "qmImagePipeline.h"
#include "qmMemoryDisplay.h"
#include "qmPipelineMonitor.h"
#include "qmRefScene.h"
#include "qmServerImageEncoder.h"
#include "qmSessionMessages.h"
#include "qmSocket.h"
#include "qmWindowRegistry.h"
#include "qmX11.h"
#include "qmX11Display.h"
#include "qmZlib.h"
#include "xvfb.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace {

using qmbench::coldMemcpyMs;
using qmbench::percentile;
using qmbench::timeMedianMs;

struct Options {
    int frames = 240;
    int32_t width = 1920, height = 1080;
    std::string codec = "qmIFCCC";
    bool zlib = false;
    bool x11 = true;
    int fps = 60;
    bool growth = false;
    bool changed = false;
};

using Clock = std::chrono::steady_clock;

// One GL image message of one channel.
std::vector<uint8_t> imageMessage(const Options& o, int32_t codecId, int32_t drawable, bool reset,
                                  GlRect rect, std::vector<uint8_t>& channel) {
    GlImage35 image;
    image.drawable = drawable;
    image.contextBase = 10;
    image.reset = reset ? 1 : 0;
    image.channelCount = 1;
    image.width = o.width;
    image.height = o.height;
    image.rects = {1, &rect};
    GlChannel35 c;
    c.type = 0;
    c.compressor = codecId;
    c.zlib = o.zlib ? 1 : 0;
    c.data = {uint32_t(channel.size()), channel.data()};
    image.channels = {1, &c};
    qmMemorySink sink;
    qmRPCBuffer buffer;
    if (image.encode(sink, buffer) < 0) std::exit(1);
    return sink.bytes();
}

// A cycle of encoded GL image messages: the first resets the window's codec contexts, so the
// cycle can be replayed for as long as the run lasts.
std::vector<std::vector<uint8_t>> encodeCycle(const Options& o, int32_t codecId, int count, int32_t drawable = 1,
                                              std::vector<std::vector<uint8_t>>* channels = nullptr) {
    qmRefScene scene(o.width, o.height, 3);
    qmServerImageEncoder encoder;
    if (!encoder.selectCodec(codecId)) {
        std::fprintf(stderr, "qm_bench_stream: codec %d cannot be made\n", codecId);
        std::exit(1);
    }
    std::vector<std::vector<uint8_t>> messages;
    for (int n = 0; n < count; ++n) {
        scene.setPointer(100 + n * 13 + drawable * 40, 200 + n * 7);
        qmRefScene::Rect changed = scene.render(uint32_t(n));
        std::vector<uint8_t> channel;
        if (!encoder.encode(drawable, reinterpret_cast<const uint8_t*>(scene.pixels().data()), o.width,
                            o.height, 10, 2, true, o.zlib, n == 0, channel)) {
            std::fprintf(stderr, "qm_bench_stream: encoding failed\n");
            std::exit(1);
        }
        if (channels) channels->push_back(channel);
        GlRect rect{changed.x, changed.y, changed.width, changed.height};
        if (n == 0) rect = {0, 0, o.width, o.height};
        messages.push_back(imageMessage(o, codecId, drawable, n == 0, rect, channel));
    }
    return messages;
}

// How much of the picture changes from one frame to the next in a changed-fraction run.
enum class Change { All, Tenth, None };
const char* changeName(Change c) {
    return c == Change::All ? "all" : c == Change::Tenth ? "10%" : "none";
}

// A lead frame (the reset) and a cycle of frames whose last picture equals the lead's, so that
// the cycle replays without a reset: in every frame of the cycle all blocks, a band of a tenth
// of the rows (whole block rows), or none of them change.
std::vector<std::vector<uint8_t>> encodeChanged(const Options& o, int32_t codecId, Change change,
                                                int count, int32_t drawable = 1) {
    qmRefScene scene(o.width, o.height, 3);
    scene.render(0);
    const std::vector<uint32_t> base = scene.pixels();
    qmServerImageEncoder encoder;
    if (!encoder.selectCodec(codecId)) std::exit(1);
    const int32_t band = (o.height / 10) & ~7, bandTop = (o.height / 3) & ~7;
    std::vector<uint32_t> pixels(base.size());
    std::vector<std::vector<uint8_t>> messages;
    for (int n = 0; n <= count; ++n) {
        const uint32_t k = uint32_t(n % count); // the last frame shows the lead's picture
        pixels = base;
        GlRect rect{0, 0, o.width, o.height};
        if (change == Change::All) {
            for (uint32_t& p : pixels)
                p ^= k * 0x050301u;
        } else if (change == Change::Tenth) {
            for (int32_t y = bandTop; y < bandTop + band; ++y)
                for (int32_t x = 0; x < o.width; ++x)
                    pixels[size_t(y) * size_t(o.width) + size_t(x)] ^= k * 0x030507u;
            if (n > 0) rect = {0, bandTop, o.width, band};
        } else if (n > 0) {
            rect = {0, 0, 32, 32}; // the server reported a spot that holds the same pixels
        }
        std::vector<uint8_t> channel;
        if (!encoder.encode(drawable, reinterpret_cast<const uint8_t*>(pixels.data()), o.width,
                            o.height, 10, 2, true, o.zlib, n == 0, channel))
            std::exit(1);
        messages.push_back(imageMessage(o, codecId, drawable, n == 0, rect, channel));
    }
    return messages;
}

// The CPU time (user and system) this process has used, in ms.
double ownCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Result {
    double fps = 0, mbPerFrame = 0;
    double cpuMs = 0, xServerCpuMs = 0; // per frame: this process, the X server (when known)
    double stage[5] = {};
    double latencyMedian = 0, latencyP99 = 0; // ms, from the first send of a frame to its last draw
};

// Passes draws on and notes when each one ended.
class TimingDisplay : public qmCountingDisplay {
public:
    TimingDisplay(std::unique_ptr<qmDisplay> inner, size_t draws) : qmCountingDisplay(std::move(inner)), ends_(draws) {}
    void drawImage(qmNativeWindow n, int32_t x, int32_t y, const qmImageDesc& image) override {
        const int k = drawn();
        qmCountingDisplay::drawImage(n, x, y, image);
        if (size_t(k) < ends_.size()) ends_[size_t(k)] = Clock::now();
    }
    void present(qmNativeWindow n, uint64_t generation,
                 const std::vector<qmDrawRect>& rects) override {
        const int k = drawn();
        qmCountingDisplay::present(n, generation, rects);
        if (size_t(k) < ends_.size()) ends_[size_t(k)] = Clock::now();
    }
    Clock::time_point end(size_t k) const { return ends_[k]; }

private:
    std::vector<Clock::time_point> ends_;
};

// What one run streams: its windows (each a cycle of messages of one drawable), the frame rate
// (0: as fast as the client takes them) and the inflater.
struct RunSpec {
    std::vector<std::vector<std::vector<uint8_t>>> windows;
    int fps = 0;
    size_t lead = 0;    // messages sent once before the rest of the cycle replays
    int xServerPid = 0; // the X server whose CPU time is measured too
};

// Streams o.frames frames (one message per window each) and draws them into the display (in
// memory, or X11 when x11 names a server).
Result run(const Options& o, const RunSpec& spec, const std::vector<std::string>& names, const std::string& x11) {
    const size_t windows = spec.windows.size();
    const size_t cycle = spec.windows[0].size();
    double bytes = 0;
    for (auto& w : spec.windows)
        for (auto& m : w) bytes += double(m.size());

    uint32_t loopback = 0;
    qmParseIPv4("127.0.0.1", &loopback);
    qmSocketHandle listener = qmSocketListen(loopback, 0, 1);
    uint16_t port = qmSocketLocalPort(listener);
    qmSocketHandle client = qmSocketCreateStream(0);
    qmSocketSetNoDelay(client, true);
    if (!qmSocketConnect(client, loopback, port) || qmSocketWaitReadable(listener, 5000) != 1) {
        std::fprintf(stderr, "qm_bench_stream: no loopback connection\n");
        std::exit(1);
    }
    qmSocketHandle server = qmSocketAccept(listener);
    qmSocketClose(listener);

    std::vector<Clock::time_point> sent(size_t(o.frames));
    std::atomic<bool> done{false};
    Clock::time_point start;
    std::atomic<bool> go{false};
    std::thread sender([&] {
        while (!go) std::this_thread::yield();
        const auto period = spec.fps > 0 ? std::chrono::nanoseconds(1000000000 / spec.fps) : std::chrono::nanoseconds(0);
        for (int n = 0; n < o.frames && !done; ++n) {
            if (spec.fps > 0) std::this_thread::sleep_until(start + period * n);
            sent[size_t(n)] = Clock::now();
            for (size_t w = 0; w < windows; ++w) {
                const size_t k = size_t(n) < spec.lead
                                     ? size_t(n)
                                     : spec.lead + (size_t(n) - spec.lead) % (cycle - spec.lead);
                const auto& m = spec.windows[w][k];
                if (sendAll(server, m.data(), m.size()) != long(m.size())) return;
            }
        }
    });
    std::thread acks([&] { // the acknowledgements are read and dropped
        uint8_t b[4096];
        while (qmSocketReceive(server, b, sizeof b) > 0) {
        }
    });

    std::unique_ptr<qmDisplay> inner;
    if (x11.empty()) {
        inner = std::make_unique<qmMemoryDisplay>();
    } else {
        std::string error;
        inner = qmX11Display::create(qmDisplayBase::Desktop, x11, error);
        if (!inner) {
            std::fprintf(stderr, "qm_bench_stream: %s\n", error.c_str());
            std::exit(1);
        }
    }
    const int total = o.frames * int(windows);
    TimingDisplay display(std::move(inner), size_t(total));
    std::vector<qmNativeWindow> natives;
    for (size_t w = 0; w < windows; ++w) {
        natives.push_back(display.createWindow(0x400001 + int32_t(w), 0, 0, o.width, o.height));
        display.showWindow(natives.back());
        qmWindowRegistry::instance().add(int32_t(w + 1), natives.back());
    }
    qmXClientGLProtocol gl(5);
    qmGlImageSource source(gl, client);
    qmImagePipeline pipeline;
    pipeline.setSource(&source);
    pipeline.setStreamFormat(buildFormat(10, 0), true);
    pipeline.setDisplayFormat(buildFormat(10, 0), false);
    qmCodecTable table;
    for (size_t i = 0; i < names.size(); ++i) table.push_back({int32_t(i), names[i]});
    pipeline.setCodecTable(table);
    pipeline.setDisplay(&display);
    pipeline.start();

    const double cpuBefore = ownCpuMs();
    const double xBefore = spec.xServerPid ? processCpuMs(spec.xServerPid) : 0;
    start = Clock::now();
    go = true;
    int pushed = 0;
    while (pushed < total && qmSocketWaitReadable(client, 10000) == 1) {
        pipeline.pushInput();
        ++pushed;
    }
    while (display.drawn() < pushed) std::this_thread::sleep_for(std::chrono::microseconds(200));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Result r;
    r.fps = display.drawn() / double(windows) / seconds;
    const double frames = display.drawn() / double(windows);
    r.cpuMs = (ownCpuMs() - cpuBefore) / frames;
    if (spec.xServerPid) r.xServerCpuMs = (processCpuMs(spec.xServerPid) - xBefore) / frames;
    r.mbPerFrame = bytes / double(cycle) / 1e6;
    for (int i = 0; i < 5; ++i) r.stage[i] = qmPipelineMonitor::instance().average(i) * 1000;
    std::vector<double> latency;
    for (int n = 0; n < display.drawn() / int(windows); ++n)
        latency.push_back(std::chrono::duration<double, std::milli>(display.end(size_t(n) * windows + windows - 1) - sent[size_t(n)]).count());
    r.latencyMedian = percentile(latency, 0.5);
    r.latencyP99 = percentile(latency, 0.99);

    done = true;
    pipeline.stop();
    qmSocketShutdown(client, 2);
    qmSocketShutdown(server, 2);
    sender.join();
    acks.join();
    qmSocketClose(client);
    qmSocketClose(server);
    for (size_t w = 0; w < windows; ++w) {
        qmWindowRegistry::instance().remove(int32_t(w + 1));
        display.destroyWindow(natives[w]);
    }
    return r;
}

RunSpec oneWindow(const Options& o, int32_t codecId, int fps = 0) {
    RunSpec spec;
    spec.windows.push_back(encodeCycle(o, codecId, 30));
    spec.fps = fps;
    return spec;
}

// The other way of knowing that the server has read a shared image: its PutDone event for the
// window. Only this benchmark waits so, on a connection whose events nobody else reads; it polls,
// as nothing else runs meanwhile and the latency is what it measures.
void waitPutDone(qmX11Connection& x, uint64_t window) {
    qmX11Event e;
    while (!(x.next(e) && e.kind == qmX11Event::PutDone && e.window == window)) {
    }
}

// One full frame from memory to the X window: a shared-memory put and the wait until the server
// has read it (round trip or completion event), a plain put, and a memcpy of the same bytes from
// memory not in the cache.
void transferBench(const Options& o, const std::string& x11) {
    std::string error;
    auto x = qmX11Connection::open(x11, error);
    if (!x) {
        std::fprintf(stderr, "qm_bench_stream: %s\n", error.c_str());
        return;
    }
    uint64_t window = x->createWindow(0, 0, o.width, o.height, true, "transfer");
    x->mapWindow(window, true);
    x->sync();
    const std::vector<qmX11Rect> full = {{0, 0, o.width, o.height}};
    const int rounds = 60;
    std::printf("\nfull-frame transfer %dx%d into an X window (median of %d):\n", o.width, o.height, rounds);
    double shmSync = 0, shmCompletion = 0, plain = 0;
    for (int mode = 0; mode < 3; ++mode) {
        auto surface = qmX11Surface::create(*x, o.width, o.height, mode < 2);
        if (!surface || (mode < 2 && !surface->shared())) continue;
        std::memset(surface->bits(), 0x55, size_t(surface->stride()) * size_t(o.height));
        double ms = timeMedianMs(rounds, [&](int) {
            if (mode == 1) {
                surface->put(window, full, true);
                waitPutDone(*x, window);
            } else {
                surface->put(window, full);
                surface->finish();
            }
        });
        (mode == 0 ? shmSync : mode == 1 ? shmCompletion : plain) = ms;
    }
    const size_t frame = size_t(o.width) * size_t(o.height) * 4;
    const double cold = coldMemcpyMs(frame, rounds);
    std::vector<uint8_t> from(frame, 1), to(frame, 2);
    const double hot =
        timeMedianMs(rounds, [&](int) { std::memcpy(to.data(), from.data(), frame); });
    std::printf("  shared memory, round-trip wait   %7.2f ms  (%.2f x cold memcpy)\n", shmSync, shmSync / cold);
    std::printf("  shared memory, completion event  %7.2f ms  (%.2f x cold memcpy)\n", shmCompletion,
                shmCompletion / cold);
    std::printf("  plain image over the connection  %7.2f ms  (%.2f x cold memcpy)\n", plain, plain / cold);
    std::printf("  memcpy of the frame, cold        %7.2f ms\n", cold);
    std::printf("  memcpy of the frame, in cache    %7.2f ms\n", hot);
    x->destroyWindow(window);
    x->sync();
}

// The zlib stage with each inflater on the same stream: the pipeline monitor's stage time in a
// full-speed run, and the inflation of the same channels timed alone; then the server's deflate
// of those channels at several levels against the client's inflate.
void zlibBench(const Options& o, int32_t codecId, const std::vector<std::string>& names) {
    std::vector<std::vector<uint8_t>> channels;
    RunSpec spec;
    spec.windows.push_back(encodeCycle(o, codecId, 30, 1, &channels));
    std::vector<std::vector<uint8_t>> plain;
    double plainBytes = 0;
    for (auto& c : channels) {
        const uint32_t length = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
        plain.emplace_back(length);
        if (qmInflateExact(c.data() + 4, c.size() - 4, plain.back().data(), length) != qmInflateResult::Ok) std::exit(1);
        plainBytes += length;
    }
    const double perFrame = plainBytes / double(channels.size());
    std::printf("\nzlib stage, %dx%d %s, %.2f MB inflated per frame (stage: monitor, last 10 frames; alone: median of 90):\n",
                o.width, o.height, codecId < 0 ? "None" : o.codec.c_str(), perFrame / 1e6);
    std::printf("  %-12s %9s %10s %9s %10s\n", "inflater", "stage", "stage MB/s", "alone", "alone MB/s");
    double stage[2] = {}, alone[2] = {};
    const qmInflateEngine engines[2] = {qmInflateEngine::Zlib, qmInflateEngine::Libdeflate};
    std::vector<uint8_t> out(size_t(o.width) * size_t(o.height) * 8);
    for (int e = 0; e < 2; ++e) {
        qmSetInflateEngine(engines[e]);
        stage[e] = run(o, spec, names, std::string()).stage[1];
        alone[e] = timeMedianMs(90, [&](int i) {
            const auto& c = channels[size_t(i) % channels.size()];
            qmInflateExact(c.data() + 4, c.size() - 4, out.data(), plain[size_t(i) % plain.size()].size());
        });
        std::printf("  %-12s %7.2fms %10.0f %7.2fms %10.0f\n", e == 0 ? "zlib" : "libdeflate", stage[e],
                    perFrame / 1e3 / stage[e], alone[e], perFrame / 1e3 / alone[e]);
    }
    qmSetInflateEngine(qmInflateEngine::Libdeflate);
    std::printf("  libdeflate / zlib: stage %.2fx, alone %.2fx faster\n", stage[0] / stage[1], alone[0] / alone[1]);

    // The server keeps ahead when it deflates a frame in less time than the client takes for a
    // whole frame at full speed (the client's slowest stage bounds the stream, not its inflate).
    const double clientMs = 1000 / run(o, spec, names, std::string()).fps;
    std::printf("\nserver deflate of the same channels against the client's full-speed frame time (%.2f ms):\n", clientMs);
    std::printf("  %-14s %9s %10s %8s\n", "deflater", "deflate", "MB/frame", "ahead");
    {
        double size = 0;
        std::vector<uint8_t> z(compressBound(uLong(plain[0].size())) + 64);
        double ms = timeMedianMs(30, [&](int i) {
            uLongf n = uLongf(z.size());
            if (z.size() < compressBound(uLong(plain[size_t(i)].size())))
                z.resize(compressBound(uLong(plain[size_t(i)].size())));
            n = uLongf(z.size());
            compress2(z.data(), &n, plain[size_t(i)].data(), uLong(plain[size_t(i)].size()), 1);
            size += double(n);
        });
        std::printf("  %-14s %7.2fms %10.3f %8s\n", "zlib 1", ms, size / 30 / 1e6, ms < clientMs ? "yes" : "no");
    }
    for (int level : {1, 2, 3, 6, 9}) {
        double size = 0;
        std::vector<uint8_t> z;
        double ms = timeMedianMs(30, [&](int i) {
            z.clear();
            qmDeflateAppend(plain[size_t(i)].data(), plain[size_t(i)].size(), level, z);
            size += double(z.size());
        });
        std::printf("  libdeflate %-3d %7.2fms %10.3f %8s\n", level, ms, size / 30 / 1e6, ms < clientMs ? "yes" : "no");
    }
}

// Frame latency at a fixed rate beside the full-speed rate, for one window of the size given
// and, with growth, for 3840 x 2160 and four windows of the size given in one session.
void latencyBench(const Options& o, int32_t codecId, const std::vector<std::string>& names, const std::string& x11) {
    struct Config {
        const char* name;
        int32_t width, height;
        int windows;
    };
    std::vector<Config> configs = {{"one window", o.width, o.height, 1}};
    if (o.growth) {
        configs.push_back({"one window", o.width * 2, o.height * 2, 1});
        configs.push_back({"four windows", o.width, o.height, 4});
    }
    std::printf("\nframe latency, server send to end of Draw, %s%s, %s display (%d frames at %d fps; full speed beside):\n",
                codecId < 0 ? "None" : o.codec.c_str(), o.zlib ? " + zlib" : "", x11.empty() ? "in-memory" : "X11",
                o.frames, o.fps);
    std::printf("  %-22s %6s %9s %9s %9s %10s %7s %6s %6s %6s %6s\n", "", "Mpix", "median", "p99", "full fps", "ms/frame",
                "growth", "zlib", "expand", "conv", "draw");
    double base = 0;
    for (const Config& c : configs) {
        Options co = o;
        co.width = c.width;
        co.height = c.height;
        RunSpec spec;
        for (int w = 0; w < c.windows; ++w) spec.windows.push_back(encodeCycle(co, codecId, 30, w + 1));
        Result full = run(co, spec, names, x11);
        spec.fps = o.fps;
        Result paced = run(co, spec, names, x11);
        const double ms = 1000 / full.fps;
        if (base == 0) base = ms;
        char label[64];
        std::snprintf(label, sizeof label, "%s %dx%d", c.name, c.width, c.height);
        // Stage times are per image (one window's frame), from the full-speed run.
        std::printf("  %-22s %6.1f %7.2fms %7.2fms %9.1f %8.2fms %6.2fx %6.2f %6.2f %6.2f %6.2f\n", label,
                    double(c.width) * c.height * c.windows / 1e6, paced.latencyMedian, paced.latencyP99, full.fps, ms,
                    ms / base, full.stage[1], full.stage[2], full.stage[3], full.stage[4]);
    }
}

// The full-speed frame period when all, a tenth or none of the blocks change, beside a cold
// memcpy of the frame measured in this run; then 3840 x 2160 and four windows against one, and
// the 3840 x 2160 latency at the fixed rate under X11.
void changedBench(const Options& o, int32_t codecId, const std::vector<std::string>& names,
                  const std::string& x11, int xServerPid) {
    const double cold = coldMemcpyMs(size_t(o.width) * size_t(o.height) * 4);
    std::printf(
        "\nchanged blocks per frame, %s, %dx%d, full speed; cold memcpy of the frame %.2f ms:\n",
        o.codec.c_str(), o.width, o.height, cold);
    std::printf("  %-24s %-7s %8s %9s %9s %10s %8s %8s %8s %8s\n", "", "display", "fps", "ms/frame",
                "x memcpy", "x all", "expand", "draw", "cpu", "X cpu");
    auto spec = [&](const Options& so, Change change, int windows) {
        RunSpec r;
        for (int w = 0; w < windows; ++w)
            r.windows.push_back(encodeChanged(so, codecId, change, 30, w + 1));
        r.lead = 1;
        r.xServerPid = xServerPid;
        return r;
    };
    std::vector<std::string> displays = {std::string()};
    if (!x11.empty()) displays.push_back(x11);
    double oneWindowMs[2] = {}, memoryFps = 0;
    Result x11All;
    for (size_t d = 0; d < displays.size(); ++d) {
        double allMs = 0;
        for (Change change : {Change::All, Change::Tenth, Change::None}) {
            Result r = run(o, spec(o, change, 1), names, displays[d]);
            const double ms = 1000 / r.fps;
            if (change == Change::All) allMs = oneWindowMs[d] = ms;
            char label[64];
            std::snprintf(label, sizeof label, "one window, %s", changeName(change));
            std::printf("  %-24s %-7s %8.1f %7.2fms %8.2fx %9.2fx %6.2fms %6.2fms %6.2fms", label,
                        d ? "X11" : "memory", r.fps, ms, ms / cold, ms / allMs, r.stage[2],
                        r.stage[4], r.cpuMs);
            if (d == 1) std::printf(" %6.2fms", r.xServerCpuMs);
            if (d == 0 && change == Change::All) memoryFps = r.fps;
            if (d == 1 && change == Change::All) {
                std::printf("  (%.0f%% of in-memory)", 100 * r.fps / memoryFps);
                x11All = r;
            }
            std::printf("\n");
        }
    }
    if (x11All.fps > 0 && x11All.xServerCpuMs > 0) {
        // Both processes share the machine's cores: together they bound the X11 frame period.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const double floorMs = (x11All.cpuMs + x11All.xServerCpuMs) / cores;
        std::printf("  X11, all changed: (%.2f ms here + %.2f ms in the X server) / %u cores = "
                    "%.2f ms a frame at the least, %.0f%% of the in-memory rate at the most\n",
                    x11All.cpuMs, x11All.xServerCpuMs, cores, floorMs,
                    100 * (1000 / floorMs) / memoryFps);
    }
    struct Config {
        const char* name;
        int32_t width, height;
        int windows;
    };
    const Config configs[] = {{"3840x2160, all", o.width * 2, o.height * 2, 1},
                              {"four windows, all", o.width, o.height, 4}};
    for (size_t d = 0; d < displays.size(); ++d)
        for (const Config& c : configs) {
            Options co = o;
            co.width = c.width;
            co.height = c.height;
            Result r = run(co, spec(co, Change::All, c.windows), names, displays[d]);
            const double ms = 1000 / r.fps; // one frame of every window
            std::printf("  %-24s %-7s %8.1f %7.2fms %8.2fx %9s   (%.2fx one window)\n", c.name,
                        d ? "X11" : "memory", r.fps, ms, ms / cold, "", ms / oneWindowMs[d]);
        }
    if (!x11.empty()) {
        Options co = o;
        co.width = o.width * 2;
        co.height = o.height * 2;
        RunSpec paced = spec(co, Change::All, 1);
        paced.fps = o.fps;
        Result r = run(co, paced, names, x11);
        std::printf(
            "  3840x2160 at %d fps, X11, all changed: latency median %.2f ms, p99 %.2f ms\n", o.fps,
            r.latencyMedian, r.latencyP99);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) o.frames = std::atoi(argv[++i]);
        else if (a == "--codec" && i + 1 < argc) o.codec = argv[++i];
        else if (a == "--zlib") o.zlib = true;
        else if (a == "--no-x11") o.x11 = false;
        else if (a == "--fps" && i + 1 < argc) o.fps = std::max(1, std::atoi(argv[++i]));
        else if (a == "--growth") o.growth = true;
        else if (a == "--changed")
            o.changed = true;
        else if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2) return 2;
        } else {
            std::fprintf(stderr, "usage: qm_bench_stream [--frames N] [--size WxH] [--codec NAME] "
                                 "[--zlib] [--no-x11] [--fps N] [--growth] [--changed]\n");
            return 2;
        }
    }
    qmSocketStartup();
    std::vector<std::string> names = qmServerCodecNames();
    int32_t id = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == o.codec) id = int32_t(i);
    if (id < 0) {
        std::fprintf(stderr, "qm_bench_stream: codec %s not found by the module loader\n", o.codec.c_str());
        return 1;
    }
    std::printf("stream %dx%d, %d frames per run, zlib %s, pipeline threads %s\n", o.width, o.height,
                o.frames, o.zlib ? "on" : "off", std::getenv("QM_GL_THREADS") ? std::getenv("QM_GL_THREADS") : "default");
    // The X11 runs draw into a window on an X server of their own.
    std::unique_ptr<XvfbServer> xvfb;
    if (o.x11) {
        const bool big = o.growth || o.changed;
        xvfb = std::make_unique<XvfbServer>(XvfbOptions{.width = big ? o.width * 2 : o.width,
                                                        .height = big ? o.height * 2 : o.height,
                                                        .depth = 24});
        if (!xvfb->ok()) {
            std::fprintf(stderr, "qm_bench_stream: no Xvfb: %s\n", xvfb->error().c_str());
            return 1;
        }
    }
    if (o.changed) {
        changedBench(o, id, names, xvfb ? xvfb->display() : std::string(), xvfb ? xvfb->pid() : 0);
        return 0;
    }
    std::printf("%-10s %-7s %8s %10s %8s %8s %8s %8s %8s\n", "codec", "display", "fps", "MB/frame", "input",
                "zlib", "expand", "convert", "draw");
    for (int32_t codec : {id, int32_t(-1)}) {
        double memoryFps = 0;
        for (bool x11 : {false, true}) {
            if (x11 && !xvfb) continue;
            Result r = run(o, oneWindow(o, codec), names, x11 ? xvfb->display() : std::string());
            std::printf("%-10s %-7s %8.1f %10.2f %7.2fms %7.2fms %7.2fms %7.2fms %7.2fms", codec < 0 ? "None" : o.codec.c_str(),
                        x11 ? "X11" : "memory", r.fps, r.mbPerFrame, r.stage[0], r.stage[1], r.stage[2], r.stage[3],
                        r.stage[4]);
            if (x11) std::printf("  (%.0f%% of in-memory)", 100 * r.fps / memoryFps);
            else memoryFps = r.fps;
            std::printf("\n");
        }
    }
    if (xvfb) transferBench(o, xvfb->display());
    if (o.zlib) zlibBench(o, id, names);
    latencyBench(o, id, names, std::string());
    if (xvfb) latencyBench(o, id, names, xvfb->display());
    return 0;
}
