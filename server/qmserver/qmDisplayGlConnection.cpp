// The GL connection of a qmserver session: each shown window's damaged areas read from the
// display, encoded with the member's codec (or sent as raw pixels) and deflated when zlib is
// on, at the pace the client acknowledges.
#include "qmDisplaySession.h"

#include "qmServerImageEncoder.h"
#include "qmServerStream.h"

#include <algorithm>
#include <chrono>

namespace {

// Rectangles in a window of w x h: clipped, and for a codec widened to its 8 x 8 cells (a codec
// re-encodes whole cells, counted from the first row of the buffer).
std::vector<GlRect> updateRects(const std::vector<qmX11Rect>& damage, int32_t w, int32_t h,
                                bool cells, bool topDown) {
    std::vector<GlRect> out;
    for (const qmX11Rect& d : damage) {
        int32_t x0 = std::max(d.x, 0), y0 = std::max(d.y, 0);
        int32_t x1 = std::min(d.x + d.width, w), y1 = std::min(d.y + d.height, h);
        if (x1 <= x0 || y1 <= y0) continue;
        if (cells) {
            x0 = x0 / 8 * 8;
            x1 = std::min((x1 + 7) / 8 * 8, w);
            int32_t b0 = topDown ? y0 : h - y1, b1 = topDown ? y1 : h - y0;
            b0 = b0 / 8 * 8;
            b1 = std::min((b1 + 7) / 8 * 8, h);
            y0 = topDown ? b0 : h - b1;
            y1 = topDown ? b1 : h - b0;
        }
        out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return out;
}

} // namespace

void qmDisplaySession::serveGl(Member& m, qmSocketHandle socket) {
    const bool v34 = options_.minor == 4;
    GlMessages34 set34;
    GlMessages35 set35;
    qmRPCMessageSet& set = v34 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits), out(qmSessionStreamLimits);
    std::unique_ptr<qmRPCMessage> message;
    auto answer = exchangeFormat<GlFormatOffer, GlFormatReply>(socket, set, in, out, false);
    if (!answer) return;
    qmPixelFormat stream = kServerFormat;
    if (classify(answer->format) != 0) stream = answer->format;
    const bool topDown = answer->topDown;
    if (!receiveOne(socket, set, in, message)) return;
    auto* codecs = dynamic_cast<GlCodecOffer*>(message.get());
    if (!codecs) return;
    // Codec ids are positions in this server's codec registry; only codecs both sides know.
    std::vector<std::string> known = qmServerCodecNames();
    std::vector<std::string> offered;
    for (uint32_t i = 0; i < codecs->names.count; ++i)
        offered.push_back(codecs->names.items[i] ? codecs->names.items[i] : "");
    std::vector<CodecEntry> entries;
    for (size_t i = 0; i < known.size(); ++i)
        if (std::find(offered.begin(), offered.end(), known[i]) != offered.end())
            entries.push_back({int32_t(i), known[i].c_str()});
    if (GlCodecTable({qmRPCArray<CodecEntry>{uint32_t(entries.size()), entries.data()}})
            .marshalAndSend(socket, out) <= 0)
        return;
    {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stopping_.load() || m.windowsReady; });
        if (stopping_.load()) return;
    }

    // This stream's copy of each window's pixels (BGRx, rows top first), kept up to date by
    // reading the damaged areas only.
    struct StreamedWindow {
        int32_t id;
        uint64_t xid;
        int32_t width, height;
        std::vector<uint32_t> pixels;
        bool first = true, full = true;
    };
    std::vector<StreamedWindow> windows;
    uint64_t version = ~uint64_t(0);
    qmServerImageEncoder encoder;
    uint32_t unacked = 0;
    auto readAcks = [&](int timeoutMs) {
        while (qmSocketWaitReadable(socket, timeoutMs) == 1) {
            std::unique_ptr<qmRPCMessage> ack;
            if (!receiveOne(socket, set, in, ack)) return false;
            if (ack->getId() == GlImageAck::kId && unacked > 0) --unacked;
            timeoutMs = 0;
        }
        return true;
    };
    size_t next = 0;
    std::vector<uint8_t> pixels, channel;
    std::vector<uint32_t> flipped;
    while (!stopping()) {
        if (!readAcks(0)) return;
        int32_t codec;
        uint32_t spoiling;
        bool zlib, repaint;
        std::vector<Member::StreamWindow> streamed;
        bool changed;
        {
            std::lock_guard<std::mutex> guard(lock_);
            changed = m.streamedVersion != version;
            if (changed) {
                streamed = m.streamed;
                version = m.streamedVersion;
            }
            codec = m.codec;
            spoiling = m.spoiling;
            zlib = m.zlib && !v34;
            repaint = m.repaint;
            m.repaint = false;
        }
        if (changed) {
            // Kept windows keep their pixels; new and resized ones start afresh.
            std::vector<StreamedWindow> taken;
            for (const Member::StreamWindow& s : streamed) {
                auto it = std::find_if(windows.begin(), windows.end(),
                                       [&](const StreamedWindow& w) { return w.id == s.id; });
                if (it != windows.end() && it->width == s.width && it->height == s.height) {
                    taken.push_back(std::move(*it));
                    continue;
                }
                StreamedWindow w{s.id, s.xid, s.width, s.height, {}, true, true};
                w.pixels.assign(size_t(s.width) * size_t(s.height), 0);
                taken.push_back(std::move(w));
            }
            for (const StreamedWindow& w : windows)
                if (std::none_of(taken.begin(), taken.end(),
                                 [&](const StreamedWindow& t) { return t.id == w.id; }))
                    encoder.dropDrawable(w.id);
            windows.swap(taken);
            if (next >= windows.size()) next = 0;
        }
        if (codec != encoder.codec()) {
            if (!encoder.selectCodec(codec)) encoder.selectCodec(-1);
            // A new codec starts from nothing.
            for (StreamedWindow& w : windows)
                w.first = w.full = true;
        }
        if (repaint)
            for (StreamedWindow& w : windows)
                w.full = true;
        // Spoiling: at most one frame in flight; the damage meanwhile gathers into the next.
        if (spoiling != 0 && unacked > 0) {
            if (!readAcks(20)) return;
            continue;
        }
        // The next window with something to send, in turn.
        StreamedWindow* chosen = nullptr;
        std::vector<qmX11Rect> damage;
        {
            std::unique_lock<std::mutex> guard(lock_);
            for (size_t k = 0; k < windows.size() && !chosen; ++k) {
                StreamedWindow& w = windows[(next + k) % windows.size()];
                auto d = m.damage.find(w.id);
                const bool damaged = d != m.damage.end() && !d->second.empty();
                if (!w.full && !damaged) continue;
                chosen = &w;
                next = (next + k + 1) % windows.size();
                if (damaged) damage.swap(d->second);
                if (w.full) damage.assign(1, {0, 0, w.width, w.height});
            }
            // Damage of windows this stream does not draw is not kept.
            std::erase_if(m.damage, [&](const auto& d) {
                return std::none_of(windows.begin(), windows.end(),
                                    [&](const StreamedWindow& w) { return w.id == d.first; });
            });
            if (!chosen) {
                wake_.wait_for(guard, std::chrono::milliseconds(100), [&] {
                    return stopping_.load() || m.streamedVersion != version || m.repaint ||
                           m.codec != encoder.codec() ||
                           std::any_of(m.damage.begin(), m.damage.end(),
                                       [](const auto& d) { return !d.second.empty(); });
                });
                continue;
            }
        }
        StreamedWindow& w = *chosen;
        const int32_t W = w.width, H = w.height;
        std::vector<GlRect> rects = updateRects(damage, W, H, false, true);
        bool readable = true;
        for (const GlRect& r : rects)
            readable = display_->read(w.xid, {r.x, r.y, r.width, r.height}, w.pixels.data(), W) &&
                       readable;
        if (!readable) {
            // Gone or hidden meanwhile (the UI connection says so next), or unreadable: drawn
            // whole once it can be read, without spinning on it meanwhile.
            w.full = true;
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait_for(guard, std::chrono::milliseconds(50), [&] { return stopping_.load(); });
            continue;
        }
        if (rects.empty()) continue;
        if (encoder.codec() < 0) {
            toStream(w.pixels.data(), W, H, stream, topDown, pixels);
            if (zlib)
                channel = deflated(pixels);
            else
                channel.swap(pixels);
        } else {
            const uint32_t* frame = w.pixels.data();
            if (!topDown) {
                flipped.assign(frame, frame + size_t(W) * size_t(H));
                for (int32_t y = 0; y < H / 2; ++y)
                    std::swap_ranges(flipped.begin() + ptrdiff_t(y) * W,
                                     flipped.begin() + ptrdiff_t(y + 1) * W,
                                     flipped.begin() + ptrdiff_t(H - 1 - y) * W);
                frame = flipped.data();
            }
            if (!encoder.encode(w.id, reinterpret_cast<const uint8_t*>(frame), W, H, 10, 2, topDown,
                                zlib, w.first, channel))
                return;
            // Widened to the codec's cells.
            std::vector<qmX11Rect> asDamage;
            for (const GlRect& r : rects)
                asDamage.push_back({r.x, r.y, r.width, r.height});
            rects = updateRects(asDamage, W, H, true, topDown);
        }
        // The client's codec contexts are numbered from the base: each window needs its own.
        const int32_t contextBase = w.id * 2;
        qmSocketSink sink(socket);
        const long n = qmEncodeGlImage(
            sink, out, v34,
            {w.id, contextBase, w.first, W, H, std::move(rects), encoder.codec(), zlib, &channel});
        if (n <= 0) return;
        ++unacked;
        w.first = w.full = false;
    }
}
