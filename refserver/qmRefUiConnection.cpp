// The UI connection of a session: the format exchange, the windows and their contents, the
// session state, and the --script event sequence.
#include "qmRefSessionShared.h"

#include "qmRefScene.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Run-length coding of 4-byte pixels, row by row: repeats as (n - 1) and one pixel, literal
// stretches as 0x80 | (n - 1) and n pixels, n at most 128.
std::vector<uint8_t> runLength(const uint8_t* pixels, int32_t w, int32_t h) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = pixels + size_t(y) * size_t(w) * 4;
        auto at = [&](int32_t x) { return row + size_t(x) * 4; };
        int32_t x = 0;
        while (x < w) {
            int32_t n = 1;
            while (x + n < w && n < 128 && !std::memcmp(at(x + n), at(x), 4)) ++n;
            if (n > 1) {
                out.push_back(uint8_t(n - 1));
                out.insert(out.end(), at(x), at(x) + 4);
                x += n;
                continue;
            }
            n = 1;
            while (x + n < w && n < 128 && (x + n + 1 >= w || std::memcmp(at(x + n), at(x + n + 1), 4))) ++n;
            out.push_back(uint8_t(0x80 | (n - 1)));
            out.insert(out.end(), at(x), at(x) + size_t(n) * 4);
            x += n;
        }
    }
    return out;
}

} // namespace

bool qmRefSession::sendState(Member& m, qmSocketHandle socket, qmRPCBuffer& out) {
    return qmServerSession::sendState(m, socket, out, options_.minor);
}

namespace {

struct UiFormat {
    qmPixelFormat format = kServerFormat;
    bool topDown = true;
};

bool sendCreate(qmSocketHandle socket, qmRPCBuffer& out, uint16_t minor, int32_t id, int32_t x, int32_t y,
                int32_t w, int32_t h) {
    if (minor == 4) return UiWindowCreate34({id, int32_t(windowXId(id)), x, y, w, h}).marshalAndSend(socket, out) > 0;
    return UiWindowCreate35({id, int32_t(windowXId(id)), x, y, w, h, 0}).marshalAndSend(socket, out) > 0;
}

// Window sizes the GL stream draws: those --size allows. A window of another size gets no
// frames (the client refuses the hostile ones anyway), and a resize to one is left out.
bool streamable(int32_t w, int32_t h) {
    return w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

using StreamWindow = qmRefSession::Member::StreamWindow;

// Hands the GL stream the windows it is to draw into from its next frame on.
void showWindows(std::mutex& lock, std::condition_variable& wake, qmRefSession::Member& m,
                 std::vector<StreamWindow> shown) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (m.streamed == shown) return;
        m.streamed = std::move(shown);
        ++m.windowsVersion;
    }
    wake.notify_all();
}

bool sendContents(qmSocketHandle socket, qmRPCBuffer& out, const UiFormat& f, int32_t id, int32_t x, int32_t y,
                  int32_t w, int32_t h, uint32_t encoding) {
    qmRefScene scene(w, h, uint32_t(id));
    scene.render(0);
    std::vector<uint8_t> pixels;
    toStream(scene.pixels().data(), w, h, f.format, f.topDown, pixels);
    // Run-length and zlib contents carry 4-byte pixels only: other layouts go raw.
    if (f.format.bytesPerPixel != 4) encoding = 0;
    std::vector<uint8_t> data = encoding == 1 ? runLength(pixels.data(), w, h) : encoding == 2 ? deflated(pixels, true) : pixels;
    UiContentsEntry entry{id, x, y, w, h, encoding, qmRPCBlob{uint32_t(data.size()), data.data()}};
    UiWindowContents message;
    message.entries = {1, &entry};
    return message.marshalAndSend(socket, out) > 0;
}

// Puts a 32-bit big-endian value into encoded bytes.
void patchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A window contents message whose pixels are given apart: the blob length says `claimed` bytes.
std::vector<uint8_t> contentsHeader(qmRPCBuffer& out, int32_t id, int32_t w, int32_t h,
                                    uint32_t claimed) {
    const uint8_t none = 0;
    UiContentsEntry entry{id, 0, 0, w, h, 0, qmRPCBlob{1, &none}};
    UiWindowContents message;
    message.entries = {1, &entry};
    qmMemorySink sink;
    if (message.encode(sink, out) <= 0) return {};
    std::vector<uint8_t> bytes = sink.bytes();
    bytes.pop_back(); // the one placeholder byte of the blob
    patchU32(bytes, bytes.size() - 4, claimed);
    return bytes;
}

// The window the UI hostile modes draw into; the GL stream never touches it.
constexpr int32_t kSpareWindow = 100;
constexpr int32_t kSpareWidth = 16, kSpareHeight = 12;

// The UI connection's hostile modes, after the ordinary windows. False: the connection is
// closed (or out of step for good) and the server only waits for the stop.
bool misbehaveOnUi(qmSocketHandle socket, qmRPCBuffer& out, const UiFormat& f, uint16_t minor,
                   const std::string& mode, const std::string& session) {
    if (mode == "huge-count-ui") {
        std::vector<uint8_t> bytes;
        if (session == "stacking") {
            // A stacking order of 0x10000000 windows, two of them sent.
            const int32_t ids[2] = {1, 1};
            qmMemorySink sink;
            if (UiWindowStacking({0, qmRPCArray<int32_t>{2, ids}}).encode(sink, out) <= 0)
                return false;
            bytes = sink.bytes();
            patchU32(bytes, 8, 0x10000000);
        } else {
            // Contents of 2^31 bytes, or of 0x0FFFFFF0 (under the client's cap) and then the
            // end of the connection; 64 bytes of them sent.
            const bool within = session == "within";
            bytes = contentsHeader(out, 1, 16, 16, within ? 0x0FFFFFF0u : 0x80000000u);
            bytes.resize(bytes.size() + 64, 0x5A);
            if (sendAll(socket, bytes.data(), bytes.size()) != long(bytes.size())) return false;
            if (within) qmSocketShutdown(socket, qmShutdownBoth);
            return !within;
        }
        return sendAll(socket, bytes.data(), bytes.size()) == long(bytes.size());
    }
    if (mode == "close-session") {
        // The session's connections end without a termination notice.
        qmSocketShutdown(socket, qmShutdownBoth);
        return false;
    }
    if (mode != "truncated-ui-close" && mode != "truncated-ui-continue" &&
        mode != "contents-outside")
        return true;
    if (!sendCreate(socket, out, minor, kSpareWindow, 10, 100, kSpareWidth, kSpareHeight) ||
        UiWindowMap({kSpareWindow}).marshalAndSend(socket, out) <= 0)
        return false;
    if (mode == "contents-outside") {
        // Partly outside at the bottom right and at the top left, and wholly outside.
        return sendContents(socket, out, f, kSpareWindow, kSpareWidth / 2, kSpareHeight / 2,
                            kSpareWidth, kSpareHeight, 0) &&
               sendContents(socket, out, f, kSpareWindow, -12, -9, kSpareWidth, kSpareHeight, 0) &&
               sendContents(socket, out, f, kSpareWindow, kSpareWidth + 30, 0, 8, 8, 0);
    }
    qmRefScene scene(kSpareWidth, kSpareHeight, uint32_t(kSpareWindow));
    scene.render(0);
    std::vector<uint8_t> pixels;
    toStream(scene.pixels().data(), kSpareWidth, kSpareHeight, f.format, f.topDown, pixels);
    if (mode == "truncated-ui-close") {
        // Half of a whole contents message, then the end.
        std::vector<uint8_t> bytes =
            contentsHeader(out, kSpareWindow, kSpareWidth, kSpareHeight, uint32_t(pixels.size()));
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        sendAll(socket, bytes.data(), bytes.size() / 2);
        qmSocketShutdown(socket, qmShutdownBoth);
        return false;
    }
    // Contents that carry half of the pixels their rectangle needs, with a length that says so,
    // and then ordinary messages: another window, shown and drawn.
    std::vector<uint8_t> bytes =
        contentsHeader(out, kSpareWindow, kSpareWidth, kSpareHeight, uint32_t(pixels.size() / 2));
    bytes.insert(bytes.end(), pixels.begin(), pixels.begin() + std::ptrdiff_t(pixels.size() / 2));
    if (sendAll(socket, bytes.data(), bytes.size()) != long(bytes.size())) return false;
    return sendCreate(socket, out, minor, kSpareWindow + 1, 40, 100, kSpareWidth, kSpareHeight) &&
           UiWindowMap({kSpareWindow + 1}).marshalAndSend(socket, out) > 0 &&
           sendContents(socket, out, f, kSpareWindow + 1, 0, 0, kSpareWidth, kSpareHeight, 0);
}

} // namespace

void qmRefSession::runScript(Member& m, qmSocketHandle socket, qmRPCBuffer& out, const qmPixelFormat& format,
                             bool topDown) {
    std::ifstream file(options_.script);
    std::string line;
    UiFormat f{format, topDown};
    // The script's windows in the order of their creation. Mapped ones get the animated frames
    // until they are unmapped or destroyed, or until the script draws them with contents, which
    // would otherwise be painted over at the next frame.
    struct ScriptWindow {
        int32_t id, x, y, width, height;
        bool mapped = false, drawn = false;
    };
    std::vector<ScriptWindow> windows;
    auto find = [&](int32_t id) {
        return std::find_if(windows.begin(), windows.end(),
                            [&](const ScriptWindow& w) { return w.id == id; });
    };
    auto publish = [&] {
        std::vector<StreamWindow> shown;
        for (const ScriptWindow& w : windows)
            if (w.mapped && !w.drawn && streamable(w.width, w.height))
                shown.push_back({w.id, w.x, w.y, w.width, w.height});
        showWindows(lock_, wake_, m, std::move(shown));
    };
    while (!stopping() && std::getline(file, line)) {
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#') continue;
        int32_t id = 0, x = 0, y = 0, w = 0, h = 0;
        bool sent = true;
        // The stream learns of a new or moved window after the client, and stops drawing into
        // one before the client hears it is gone.
        if (command == "create" && words >> id >> x >> y >> w >> h) {
            if (auto it = find(id); it != windows.end()) windows.erase(it);
            publish();
            sent = sendCreate(socket, out, options_.minor, id, x, y, w, h);
            windows.push_back({id, x, y, w, h});
        } else if (command == "destroy" && words >> id) {
            if (auto it = find(id); it != windows.end()) windows.erase(it);
            publish();
            sent = UiWindowDestroy({id}).marshalAndSend(socket, out) > 0;
        } else if (command == "configure" && words >> id >> x >> y >> w >> h) {
            sent = UiWindowConfigure({id, x, y, w, h}).marshalAndSend(socket, out) > 0;
            if (auto it = find(id); it != windows.end() && streamable(w, h)) {
                it->x = x;
                it->y = y;
                it->width = w;
                it->height = h;
            }
            publish();
        } else if (command == "map" && words >> id) {
            sent = UiWindowMap({id}).marshalAndSend(socket, out) > 0;
            if (auto it = find(id); it != windows.end()) it->mapped = true;
            publish();
        } else if (command == "unmap" && words >> id) {
            if (auto it = find(id); it != windows.end()) it->mapped = false;
            publish();
            sent = UiWindowUnmap({id}).marshalAndSend(socket, out) > 0;
        } else if (command == "contents") {
            uint32_t encoding = 0;
            if (!(words >> id >> x >> y >> w >> h >> encoding)) continue;
            if (auto it = find(id); it != windows.end()) it->drawn = true;
            publish();
            sent = sendContents(socket, out, f, id, x, y, w, h, encoding);
        } else if (command == "stacking") {
            std::vector<int32_t> ids;
            while (words >> id) ids.push_back(id);
            sent = UiWindowStacking({0, qmRPCArray<int32_t>{uint32_t(ids.size()), ids.data()}}).marshalAndSend(socket, out) > 0;
        } else if (command == "modes") {
            std::vector<UiVideoMode> modes;
            UiVideoMode v;
            while (words >> v.stereo >> v.first >> v.second >> v.refresh) modes.push_back(v);
            sent = UiVideoModes({qmRPCArray<UiVideoMode>{uint32_t(modes.size()), modes.data()}}).marshalAndSend(socket, out) > 0;
        } else if (command == "state") {
            sent = sendState(m, socket, out);
        } else if (command == "sleep" && words >> w) {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait_for(guard, std::chrono::milliseconds(w), [&] { return stopping_.load(); });
        }
        say("UI " + std::to_string(m.userId) + " " + line + (sent ? "" : " (failed)"));
        if (!sent) return;
    }
}

void qmRefSession::serveUi(Member& m, qmSocketHandle socket) {
    UiMessages34 set34;
    UiMessages35 set35;
    qmRPCMessageSet& set = options_.minor == 4 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits), out(qmSessionStreamLimits);
    UiFormat f;
    std::unique_ptr<qmRPCMessage> message;
    // Format: the server's own; the client's answer rules unless the format is fixed.
    // --ui-format: a layout of the server's choosing that the client must take.
    const bool uiFixed = options_.fixedFormat || options_.uiFormat != 0;
    if (options_.uiFormat != 0) f.format = buildFormat(options_.uiFormat, 0);
    auto answer = exchangeFormat<UiFormatOffer, UiFormatReply>(socket, set, in, out, uiFixed, f.format);
    if (!answer) return;
    if (!uiFixed) {
        // Window contents travel in the client's layout, 2-byte ones too, when it is one of the
        // numbered layouts; otherwise in the server's own.
        if (classify(answer->format) != 0) f.format = answer->format;
        f.topDown = answer->topDown;
    }
    if (!receiveOne(socket, set, in, message)) return;
    auto* codecs = dynamic_cast<UiCodecOffer*>(message.get());
    if (!codecs) return;
    std::vector<CodecEntry> entries;
    for (uint32_t i = 0; i < codecs->names.count && i < 3; ++i) entries.push_back({int32_t(i), codecs->names.items[i]});
    if (UiCodecTable({qmRPCArray<CodecEntry>{uint32_t(entries.size()), entries.data()}}).marshalAndSend(socket, out) <= 0)
        return;

    if (options_.script.empty()) {
        // The default windows, side by side, streamed from the start.
        std::vector<StreamWindow> shown;
        for (int i = 0; i < options_.windows; ++i) {
            const int32_t id = i + 1, x = 10 + i * (options_.width + 10), y = 20;
            if (!sendCreate(socket, out, options_.minor, id, x, y, options_.width,
                            options_.height) ||
                UiWindowMap({id}).marshalAndSend(socket, out) <= 0)
                return;
            shown.push_back({id, x, y, options_.width, options_.height});
        }
        if (!sendState(m, socket, out)) return;
        showWindows(lock_, wake_, m, std::move(shown));
        {
            std::lock_guard<std::mutex> guard(lock_);
            m.windowsReady = true;
        }
        wake_.notify_all();
    } else {
        // The script's windows only, streamed while the script runs, so that it can resize or
        // destroy a window under a live stream.
        if (!sendState(m, socket, out)) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            m.scriptDone = false;
            m.windowsReady = true;
        }
        wake_.notify_all();
        runScript(m, socket, out, f.format, f.topDown);
        {
            std::lock_guard<std::mutex> guard(lock_);
            m.scriptDone = true;
        }
        wake_.notify_all();
    }
    if (!options_.hostile.empty() &&
        !misbehaveOnUi(socket, out, f, options_.minor, options_.hostile, name_)) {
        say("UI BROKEN " + options_.hostile);
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stopping_.load(); });
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [&] { return stopping_.load() || m.stateDirty; });
            if (stopping_.load()) return;
        }
        if (!sendState(m, socket, out)) return;
    }
}
