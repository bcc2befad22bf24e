// The GL connection of a session: the image stream of every window, its spoiling and
// acknowledgements, and the stream's hostile modes.
#include "qmRefSessionShared.h"

#include "qmRefScene.h"
#include "qmServerImageEncoder.h"

#include <algorithm>
#include <chrono>

void qmRefSession::serveGl(Member& m, qmSocketHandle socket) {
    const bool v34 = options_.minor == 4;
    GlMessages34 set34;
    GlMessages35 set35;
    qmRPCMessageSet& set = v34 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits), out(qmSessionStreamLimits);
    std::unique_ptr<qmRPCMessage> message;
    auto answer = exchangeFormat<GlFormatOffer, GlFormatReply>(socket, set, in, out, options_.fixedFormat);
    if (!answer) return;
    qmPixelFormat stream = kServerFormat;
    bool topDown = true;
    if (!options_.fixedFormat) {
        if (classify(answer->format) != 0) stream = answer->format;
        topDown = answer->topDown;
    }
    if (!receiveOne(socket, set, in, message)) return;
    auto* codecs = dynamic_cast<GlCodecOffer*>(message.get());
    if (!codecs) return;
    // Codec ids are positions in this server's codec registry; only codecs both sides know.
    std::vector<std::string> known = qmServerCodecNames();
    std::vector<std::string> offered;
    for (uint32_t i = 0; i < codecs->names.count; ++i) offered.push_back(codecs->names.items[i] ? codecs->names.items[i] : "");
    std::vector<CodecEntry> entries;
    for (size_t i = 0; i < known.size(); ++i)
        if (std::find(offered.begin(), offered.end(), known[i]) != offered.end())
            entries.push_back({int32_t(i), known[i].c_str()});
    if (GlCodecTable({qmRPCArray<CodecEntry>{uint32_t(entries.size()), entries.data()}}).marshalAndSend(socket, out) <= 0)
        return;

    {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stopping_.load() || m.windowsReady; });
        if (stopping_.load()) return;
    }

    struct Window {
        int32_t id, x, y;
        std::unique_ptr<qmRefScene> scene;
        bool first = true;
        bool full = true;
        uint32_t sent = 0;
        // Frames that carried blocks, which codec-overclaim counts: a frame with no change is
        // its 4-byte header alone and cannot claim blocks it lacks.
        uint32_t withBlocks = 0;
    };
    std::vector<Window> windows;
    uint64_t windowsVersion = 0;
    // Takes the windows the UI connection shows now: new ones and resized ones start their
    // scene (and their --frames count) over at their size, the others keep theirs.
    auto takeWindows = [&](const std::vector<Member::StreamWindow>& shown) {
        std::vector<Window> taken;
        for (const Member::StreamWindow& s : shown) {
            auto it = std::find_if(windows.begin(), windows.end(),
                                   [&](const Window& w) { return w.id == s.id; });
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            if (it != windows.end() && it->scene->width() == s.width &&
                it->scene->height() == s.height) {
                it->x = s.x;
                it->y = s.y;
                taken.push_back(std::move(*it));
                continue;
            }
            if (it != windows.end())
                say("GL " + std::to_string(m.userId) + " WINDOW " + std::to_string(s.id) + " " +
                    size + " after " + std::to_string(it->sent) + " frames at " +
                    std::to_string(it->scene->width()) + "x" + std::to_string(it->scene->height()));
            else
                say("GL " + std::to_string(m.userId) + " WINDOW " + std::to_string(s.id) + " " +
                    size);
            taken.push_back(
                {s.id, s.x, s.y, std::make_unique<qmRefScene>(s.width, s.height, uint32_t(s.id))});
        }
        for (const Window& w : windows)
            if (std::none_of(taken.begin(), taken.end(),
                             [&](const Window& t) { return t.id == w.id; }))
                say("GL " + std::to_string(m.userId) + " WINDOW " + std::to_string(w.id) +
                    " gone after " + std::to_string(w.sent) + " frames");
        windows.swap(taken);
    };
    std::vector<Member::StreamWindow> shown;
    {
        std::lock_guard<std::mutex> guard(lock_);
        shown = m.streamed;
        windowsVersion = m.windowsVersion;
    }
    takeWindows(shown);

    qmServerImageEncoder encoder;
    uint32_t unacked = 0;
    bool holding = false;
    // Reads the acknowledgements that have arrived, waiting up to timeoutMs for the first.
    auto readAcks = [&](int timeoutMs) {
        while (qmSocketWaitReadable(socket, timeoutMs) == 1) {
            std::unique_ptr<qmRPCMessage> ack;
            if (!receiveOne(socket, set, in, ack)) return false;
            if (ack->getId() == GlImageAck::kId && unacked > 0) --unacked;
            timeoutMs = 0;
        }
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    uint64_t round = 0;
    size_t next = 0; // the window whose turn comes first: with one frame in flight, all get theirs
    std::vector<uint8_t> pixels, channel;
    std::vector<uint32_t> flipped;
    while (!stopping()) {
        if (!readAcks(0)) return;
        int32_t codec;
        uint32_t spoiling;
        bool zlib, repaint;
        int32_t px, py;
        uint32_t pointerWindow;
        bool windowsChanged, scriptDone, settled;
        {
            std::lock_guard<std::mutex> guard(lock_);
            windowsChanged = m.windowsVersion != windowsVersion;
            if (windowsChanged) {
                shown = m.streamed;
                windowsVersion = m.windowsVersion;
            }
            scriptDone = m.scriptDone;
            settled = m.settled;
            codec = m.codec;
            spoiling = m.spoiling;
            zlib = m.zlib && !v34;
            repaint = m.repaint;
            m.repaint = false;
            px = pointerX_;
            py = pointerY_;
            pointerWindow = pointerWindow_;
        }
        if (windowsChanged) {
            takeWindows(shown);
            if (next >= windows.size()) next = 0;
        }
        if (codec != encoder.codec()) {
            if (!encoder.selectCodec(codec)) encoder.selectCodec(-1);
            // A new codec starts from nothing: the scenes start over, and --frames counts the
            // frames made with it.
            for (Window& w : windows) {
                w.scene = std::make_unique<qmRefScene>(w.scene->width(), w.scene->height(),
                                                       uint32_t(w.id));
                w.first = w.full = true;
                w.sent = 0;
            }
        }
        if (repaint)
            for (Window& w : windows) w.full = true;
        bool done = options_.frames > 0 && scriptDone && settled &&
                    std::all_of(windows.begin(), windows.end(),
                                [&](const Window& w) { return w.sent >= options_.frames; });
        if (done) {
            while (unacked > 0 && !stopping())
                if (!readAcks(100)) return;
            if (stopping()) return;
            say("FINISHED " + std::to_string(m.userId));
            if (onFinished) onFinished(shared_from_this());
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [&] { return stopping_.load(); });
            return;
        }
        // Frames go out as soon as a window is shown, also before the client has made it: the
        // client must keep them until it has (the UI and GL connections race).
        auto owesFrames = [&](const Window& w) {
            return options_.frames == 0 || w.sent < options_.frames;
        };
        if (std::none_of(windows.begin(), windows.end(),
                         [&](const Window& w) { return owesFrames(w); })) {
            // Nothing to draw until the UI connection shows a window.
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait_for(guard, std::chrono::milliseconds(100),
                           [&] { return stopping_.load() || m.windowsVersion != windowsVersion; });
            continue;
        }
        // Spoiling: at most one frame in flight; later frames replace the ones not sent.
        if (spoiling != 0 && unacked > 0) {
            // Said once per frame in flight, so that a test knows the next frame is being held
            // back rather than not yet made.
            if (!holding) say("GL HOLD " + std::to_string(m.userId));
            holding = true;
            if (!readAcks(20)) return;
            continue;
        }
        holding = false;
        if (options_.fps > 0) {
            auto due = start + std::chrono::microseconds(round * 1000000 / options_.fps);
            auto now = std::chrono::steady_clock::now();
            if (now < due) {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait_for(guard, std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(20)),
                               [&] { return stopping_.load(); });
                continue;
            }
        }
        const uint32_t tick = options_.fps > 0
                                  ? uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - start).count() * options_.fps / 1000)
                                  : 0;
        const size_t count = windows.size();
        const size_t from = next;
        for (size_t k = 0; k < count; ++k) {
            Window& w = windows[(from + k) % count];
            if (!owesFrames(w)) continue;
            if (spoiling != 0 && unacked > 0) break;
            next = (from + k + 1) % count;
            const int32_t W = w.scene->width(), H = w.scene->height();
            // The marker follows the pointer in the window it is in; overlay windows report
            // screen positions, framed ones positions inside the window.
            if (pointerWindow == windowXId(w.id)) {
                const int32_t left = options_.desktop ? 0 : w.x;
                const int32_t top = options_.desktop ? 0 : w.y;
                w.scene->setPointer(px - left, py - top);
            } else {
                w.scene->setPointer(-1, -1);
            }
            qmRefScene::Rect r = w.scene->render(options_.fps > 0 ? tick : w.sent);
            if (w.full) r = {0, 0, W, H};
            const uint32_t* frame = w.scene->pixels().data();
            bool ok;
            if (encoder.codec() < 0) {
                toStream(frame, W, H, stream, topDown, pixels);
                ok = true;
                if (zlib) channel = deflated(pixels);
                else channel.swap(pixels);
            } else {
                flipped.assign(frame, frame + size_t(W) * size_t(H));
                if (!topDown)
                    for (int32_t y = 0; y < H / 2; ++y)
                        std::swap_ranges(flipped.begin() + size_t(y) * W, flipped.begin() + size_t(y + 1) * W,
                                         flipped.begin() + size_t(H - 1 - y) * W);
                ok = encoder.encode(w.id, reinterpret_cast<const uint8_t*>(flipped.data()), W, H, 10, 2, topDown, zlib,
                                    w.first, channel);
            }
            if (!ok) return;
            // A codec re-encodes whole cells: the region that changes in the expanded image is
            // the changed one widened to the 8 x 8 cell grid, which starts at the first row in
            // the buffer (the bottom row when rows go bottom-up).
            if (encoder.codec() >= 0 && r.width > 0 && r.height > 0) {
                int32_t x0 = r.x / 8 * 8, x1 = std::min((r.x + r.width + 7) / 8 * 8, W);
                int32_t b0 = topDown ? r.y : H - (r.y + r.height), b1 = b0 + r.height;
                b0 = b0 / 8 * 8;
                b1 = std::min((b1 + 7) / 8 * 8, H);
                int32_t y0 = topDown ? b0 : H - b1;
                r = {x0, y0, x1 - x0, b1 - b0};
            }
            // Hostile modes: damage every third frame of a window, the first one always whole.
            const std::string& hostile = options_.hostile;
            const bool damage = !hostile.empty() && w.sent % 3 == 1;
            int32_t headerW = W, headerH = H;
            if (damage && hostile == "zlib-lie" && zlib && channel.size() >= 4) {
                channel[0] = uint8_t(channel[0] + 1); // one byte more than it inflates to
            } else if (hostile == "codec-overclaim" && encoder.codec() >= 0 && !zlib &&
                       channel.size() > 8 && w.withBlocks++ % 3 == 1) {
                // Every third frame that carries blocks: counting all frames could fall in step
                // with the unchanged ones and never damage any.
                channel.resize(channel.size() / 2); // the bitmap claims blocks the frame lacks
            } else if (damage && hostile == "absurd-geometry") {
                headerW = headerH = 30000;
            }
            GlRect rect{r.x, r.y, r.width, r.height};
            long n;
            qmMemorySink wrecked;
            qmSocketSink direct(socket);
            const bool breakAfter =
                (w.sent == 1 && (hostile == "reset-mid-frame" || hostile == "unknown-id" ||
                                 hostile == "huge-length-gl")) ||
                (w.sent == 3 && hostile == "close-session");
            qmRPCSink& sink = breakAfter ? static_cast<qmRPCSink&>(wrecked) : direct;
            n = qmEncodeGlImage(
                sink, out, v34,
                {w.id, 0, w.first, headerW, headerH, {rect}, encoder.codec(), zlib, &channel});
            if (n <= 0) return;
            if (breakAfter && hostile == "huge-length-gl") {
                // The image claims far more than follows it: a count of 0x10000000 rectangles
                // (session "rects"), a channel of 0x7FFFFFF0 bytes, or one of 0x0FFFFFF0 bytes
                // in an 8192 x 8192 image that the client's caps allow (session "within"). The
                // ordinary frames go on behind it, except after "within", which ends the
                // connection.
                std::vector<uint8_t> bytes = wrecked.bytes();
                auto patch = [&](size_t at, uint32_t value) {
                    for (int i = 0; i < 4; ++i)
                        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
                };
                // id, drawable, context base, reset, channel count, x, y: the width at 26, the
                // height at 30, the rectangle count at 34; the channel's blob length sits just
                // in front of its data.
                const size_t blobLength = bytes.size() - channel.size() - 4;
                const bool within = name_ == "within";
                if (name_ == "rects") {
                    patch(34, 0x10000000);
                } else if (within) {
                    patch(26, 8192);
                    patch(30, 8192);
                    patch(blobLength, 0x0FFFFFF0);
                } else {
                    patch(blobLength, 0x7FFFFFF0);
                }
                if (sendAll(socket, bytes.data(), bytes.size()) != long(bytes.size())) return;
                say("GL BROKEN " + hostile);
                if (within) {
                    qmSocketShutdown(socket, qmShutdownBoth);
                    std::unique_lock<std::mutex> guard(lock_);
                    wake_.wait(guard, [&] { return stopping_.load(); });
                    return;
                }
            } else if (breakAfter) {
                // Half a frame and then the connection reset, or a message id nobody knows
                // followed by bytes that mean nothing; the stream ends either way.
                const std::vector<uint8_t>& bytes = wrecked.bytes();
                if (hostile == "reset-mid-frame") {
                    sendAll(socket, bytes.data(), bytes.size() / 2);
                    qmSocketShutdown(socket, qmShutdownBoth);
                } else if (hostile == "close-session") {
                    sendAll(socket, bytes.data(), bytes.size());
                    qmSocketShutdown(socket, qmShutdownBoth);
                } else {
                    const uint8_t unknown[12] = {0x80, 0x08, 0x7F, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8};
                    sendAll(socket, unknown, sizeof unknown);
                }
                say("GL BROKEN " + hostile);
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [&] { return stopping_.load(); });
                return;
            }
            ++unacked;
            ++w.sent;
            w.first = w.full = false;
        }
        ++round;
    }
}
