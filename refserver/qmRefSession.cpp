#include "qmRefSession.h"

#include "qmRefAccept.h"

#include "qmPixelConverter.h"
#include "qmRefImageEncoder.h"
#include "qmRefScene.h"
#include "qmSessionMessages.h"
#include "qmSystem.h"
#include "qmZlib.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

bool qmRefClientLink::send(const qmRPCMessage& message) {
    std::lock_guard<std::mutex> guard(lock);
    if (!alive) return false;
    return message.marshalAndSend(socket, buffer) >= 0;
}

struct qmRefSession::Member {
    uint32_t userId = 0;
    std::string user, host;
    std::array<uint8_t, 8> key{};
    std::shared_ptr<qmRefClientLink> link;
    bool taken[3] = {false, false, false}; // event, UI, GL connection presented
    // Stream settings, changed by the member's event connection.
    int32_t codec = -1;
    uint32_t spoiling = 1;
    bool zlib = false;
    bool windowsReady = false;
    bool stateDirty = false;
    bool repaint = false;
};

namespace {

std::mutex stdoutLock;

// The server's own pixel layout: BGRx words, rows top first.
const qmPixelFormat kServerFormat = buildFormat(10, 0);

uint32_t windowXId(int32_t id) { return 0x400000u + uint32_t(id); }

// The pixels of a BGRx top-down image in the given layout and row order.
void toStream(const uint32_t* bgrx, int32_t w, int32_t h, const qmPixelFormat& format, bool topDown,
              std::vector<uint8_t>& out) {
    out.resize(size_t(w) * size_t(h) * size_t(format.bytesPerPixel));
    qmPixelView from{w, h, kServerFormat, true, 0, reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(bgrx))};
    qmPixelView to{w, h, format, topDown, 0, out.data()};
    qmPixelConverter converter(from, to, qmCheckOrientation);
    if (converter.needsWork()) converter.run();
    else std::memcpy(out.data(), bgrx, out.size());
}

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

// zlib data behind a 4-byte little-endian length: GL channels announce the inflated length,
// window contents the compressed one.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& plain, bool compressedLength = false) {
    std::vector<uint8_t> out(4);
    qmDeflateAppend(plain.data(), plain.size(), qmRefDeflateLevel, out);
    const uint32_t length = compressedLength ? uint32_t(out.size() - 4) : uint32_t(plain.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(length >> (8 * i));
    return out;
}

template <class Set> bool receiveOne(qmSocketHandle socket, Set& set, qmRPCBuffer& buffer,
                                     std::unique_ptr<qmRPCMessage>& message) {
    long n = set.receiveById(socket, message, buffer);
    if (set.takeError()) message.reset();
    return n > 0 && message;
}

// The format exchange of the UI and GL connections: offers the server's own format (top-down,
// fixed when asked) and returns the client's answer; nullopt when the exchange fails.
struct FormatAnswer {
    qmPixelFormat format;
    bool topDown;
};
template <class Offer, class Reply>
std::optional<FormatAnswer> exchangeFormat(qmSocketHandle socket, qmRPCMessageSet& set, qmRPCBuffer& in,
                                           qmRPCBuffer& out, bool fixed, const qmPixelFormat& own = kServerFormat) {
    Offer offer({own.redMask, own.greenMask, own.blueMask, uint32_t(own.bytesPerPixel), uint32_t(own.bitsPerPixel),
                 uint32_t(own.byteOrder), (fixed ? 1u : 0u) | 2u});
    std::unique_ptr<qmRPCMessage> message;
    if (offer.marshalAndSend(socket, out) <= 0 || !receiveOne(socket, set, in, message)) return std::nullopt;
    auto* reply = dynamic_cast<Reply*>(message.get());
    if (!reply) return std::nullopt;
    return FormatAnswer{{reply->redMask, reply->greenMask, reply->blueMask, int32_t(reply->bytesPerPixel),
                         int32_t(reply->bitsPerPixel), int32_t(reply->byteOrder)},
                        (reply->flags & 2) != 0};
}

} // namespace

qmRefSession::qmRefSession(std::string name, uint32_t id, bool collaborative, qmRefSessionOptions options)
    : name_(std::move(name)), id_(id), collaborative_(collaborative), options_(std::move(options)) {}

qmRefSession::~qmRefSession() { stop(); }

void qmRefSession::say(const std::string& line) {
    if (options_.verbose) std::fprintf(stderr, "qmrefserver: %s\n", line.c_str());
    if (options_.record) {
        std::lock_guard<std::mutex> guard(stdoutLock);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

bool qmRefSession::open() {
    uint32_t any = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        qmSocketHandle first = qmSocketListen(any, 0, 8);
        if (first == qmInvalidSocket) return false;
        uint16_t base = qmSocketLocalPort(first);
        if (base == 0 || base > 65533) {
            qmSocketClose(first);
            continue;
        }
        qmSocketHandle second = qmSocketListen(any, uint16_t(base + 1), 8);
        qmSocketHandle third = second == qmInvalidSocket ? qmInvalidSocket : qmSocketListen(any, uint16_t(base + 2), 8);
        if (second == qmInvalidSocket || third == qmInvalidSocket) {
            qmSocketClose(first);
            if (second != qmInvalidSocket) qmSocketClose(second);
            continue;
        }
        basePort_ = base;
        if (options_.listenDelayMs > 0 || options_.neverListen) {
            // The ports are known; the listening starts later (or never).
            qmSocketClose(first);
            qmSocketClose(second);
            qmSocketClose(third);
        } else {
            listeners_[0] = first;
            listeners_[1] = second;
            listeners_[2] = third;
        }
        if (!options_.neverListen)
            for (int kind = 0; kind < 3; ++kind) spawn([this, kind] { acceptLoop(kind); });
        return true;
    }
    return false;
}

std::array<uint8_t, 8> qmRefSession::addMember(uint32_t userId, std::string user, std::string host,
                                               std::shared_ptr<qmRefClientLink> link) {
    auto m = std::make_unique<Member>();
    m->userId = userId;
    m->user = std::move(user);
    m->host = std::move(host);
    m->link = std::move(link);
    m->key = {'q', 'm', 'k', 'e', 'y', uint8_t(id_ >> 8), uint8_t(id_), uint8_t(userId)};
    std::lock_guard<std::mutex> guard(lock_);
    members_.push_back(std::move(m));
    return members_.back()->key;
}

std::vector<qmRefSession::UserEntry> qmRefSession::users() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<UserEntry> out;
    for (auto& m : members_) out.push_back({m->userId, m->user, m->host});
    return out;
}

void qmRefSession::notifyAll(const qmRPCMessage& message) {
    std::vector<std::shared_ptr<qmRefClientLink>> links;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& m : members_)
            if (m->link && std::find(links.begin(), links.end(), m->link) == links.end()) links.push_back(m->link);
    }
    for (auto& l : links) l->send(message);
}

std::shared_ptr<qmRefClientLink> qmRefSession::masterLink() {
    std::lock_guard<std::mutex> guard(lock_);
    return members_.empty() ? nullptr : members_.front()->link;
}

void qmRefSession::spawn(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_.load()) return;
    threads_.emplace_back(std::move(work));
}

void qmRefSession::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_.store(true);
        for (qmSocketHandle l : listeners_)
            if (l != qmInvalidSocket) qmSocketShutdown(l, qmShutdownBoth);
        for (qmSocketHandle s : sockets_) qmSocketShutdown(s, qmShutdownBoth);
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    std::lock_guard<std::mutex> guard(lock_);
    for (qmSocketHandle& l : listeners_) {
        if (l != qmInvalidSocket) qmSocketClose(l);
        l = qmInvalidSocket;
    }
    for (qmSocketHandle s : sockets_) qmSocketClose(s);
    if (!sockets_.empty()) qmRefConnectionEnded();
    sockets_.clear();
}

void qmRefSession::acceptLoop(int kind) {
    if (listeners_[kind] == qmInvalidSocket) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait_for(guard, std::chrono::milliseconds(options_.listenDelayMs), [&] { return stopping_.load(); });
            if (stopping_.load()) return;
        }
        uint32_t any = 0;
        qmSocketHandle l = qmSocketListen(any, uint16_t(basePort_ + kind), 8);
        std::lock_guard<std::mutex> guard(lock_);
        if (l == qmInvalidSocket) return;
        listeners_[kind] = l;
        if (stopping_.load()) qmSocketShutdown(l, qmShutdownBoth);
    }
    while (!stopping_.load()) {
        qmSocketHandle s = qmRefAccept(listeners_[kind], [&] { return stopping_.load(); });
        if (s == qmInvalidSocket) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_.load()) {
                qmSocketClose(s);
                return;
            }
            sockets_.push_back(s);
            threads_.emplace_back([this, kind, s] { serveConnection(kind, s); });
        }
    }
}

void qmRefSession::serveConnection(int kind, qmSocketHandle socket) {
    // The hello: connection kind (1 event, 2 UI, 3 GL) and the member's 8-byte key.
    qmRPCBuffer in(qmSessionStreamLimits);
    std::unique_ptr<qmRPCMessage> message;
    uint8_t helloKind = 0;
    std::vector<uint8_t> key;
    bool ok = false;
    if (kind == 0) {
        EventMessages35 set;
        if (receiveOne(socket, set, in, message))
            if (auto* h = dynamic_cast<EventHello*>(message.get())) {
                helloKind = h->kind;
                key.assign(h->key.bytes, h->key.bytes + h->key.count);
                ok = true;
            }
    } else if (kind == 1) {
        UiMessages35 set;
        if (receiveOne(socket, set, in, message))
            if (auto* h = dynamic_cast<UiHello*>(message.get())) {
                helloKind = h->kind;
                key.assign(h->key.bytes, h->key.bytes + h->key.count);
                ok = true;
            }
    } else {
        GlMessages35 set;
        if (receiveOne(socket, set, in, message))
            if (auto* h = dynamic_cast<GlHello*>(message.get())) {
                helloKind = h->kind;
                key.assign(h->key.bytes, h->key.bytes + h->key.count);
                ok = true;
            }
    }
    Member* member = nullptr;
    if (ok && helloKind == kind + 1 && key.size() == 8) {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& m : members_)
            if (std::equal(key.begin(), key.end(), m->key.begin()) && !m->taken[kind]) {
                m->taken[kind] = true;
                member = m.get();
            }
    }
    static const char* const names[3] = {"event", "UI", "GL"};
    if (!member) {
        say("REJECTED " + std::string(names[kind]) + " connection (kind " + std::to_string(helloKind) + ")");
        qmSocketShutdown(socket, qmShutdownBoth);
        return;
    }
    say("CONNECTED " + std::to_string(member->userId) + " " + names[kind]);
    if (kind == 0) serveEvent(*member, socket);
    else if (kind == 1) serveUi(*member, socket);
    else serveGl(*member, socket);
    qmSocketShutdown(socket, qmShutdownBoth);
}

// ---- event connection -------------------------------------------------------------------------

void qmRefSession::serveEvent(Member& m, qmSocketHandle socket) {
    EventMessages34 set34;
    EventMessages35 set35;
    qmRPCMessageSet& set = options_.minor == 4 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits);
    while (!stopping()) {
        std::unique_ptr<qmRPCMessage> message;
        long n = set.receiveById(socket, message, in);
        if (set.takeError()) {
            say("EVENT " + std::to_string(m.userId) + " unknown message id " + std::to_string(set.badId()));
            return;
        }
        if (n <= 0 || !message) return;
        say("EVENT " + std::to_string(m.userId) + " " + message->describe());
        std::lock_guard<std::mutex> guard(lock_);
        const bool mayMove = !moderated_ || m.userId == activeUser_;
        switch (message->getId()) {
        case EventSetCompressor::kId:
            m.codec = static_cast<EventSetCompressor&>(*message).value;
            m.stateDirty = true;
            break;
        case EventSetSpoiling::kId:
            m.spoiling = static_cast<EventSetSpoiling&>(*message).value;
            m.stateDirty = true;
            break;
        case EventSetZlib::kId:
            m.zlib = static_cast<EventSetZlib&>(*message).value != 0;
            m.stateDirty = true;
            break;
        case EventSetModeratedInput::kId:
            // Only the master moderates; the state goes to every member.
            if (!members_.empty() && members_.front().get() == &m) {
                moderated_ = static_cast<EventSetModeratedInput&>(*message).value != 0;
                for (auto& other : members_) other->stateDirty = true;
            }
            break;
        case EventExpose::kId:
            m.repaint = true;
            break;
        case EventPointer::kId:
            if (mayMove) {
                auto& p = static_cast<EventPointer&>(*message);
                pointerX_ = p.x;
                pointerY_ = p.y;
                pointerWindow_ = p.xWindow;
            } else {
                say("EVENT " + std::to_string(m.userId) + " input ignored (moderated)");
            }
            break;
        default:
            break;
        }
        wake_.notify_all();
    }
}

// ---- UI connection ----------------------------------------------------------------------------

bool qmRefSession::sendState(Member& m, qmSocketHandle socket, qmRPCBuffer& out) {
    int32_t codec;
    uint32_t spoiling, active;
    bool zlib, moderated;
    {
        std::lock_guard<std::mutex> guard(lock_);
        codec = m.codec;
        spoiling = m.spoiling;
        zlib = m.zlib;
        moderated = moderated_;
        active = activeUser_;
        m.stateDirty = false;
    }
    if (options_.minor == 4)
        return UiSessionState34({id_, codec, uint16_t(spoiling), active, uint16_t(moderated ? 1 : 0)})
                   .marshalAndSend(socket, out) > 0;
    return UiSessionState35({id_, codec, uint16_t(spoiling), active, uint16_t(moderated ? 1 : 0), uint16_t(zlib ? 1 : 0)})
               .marshalAndSend(socket, out) > 0;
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

} // namespace

void qmRefSession::runScript(Member& m, qmSocketHandle socket, qmRPCBuffer& out, const qmPixelFormat& format,
                             bool topDown) {
    std::ifstream file(options_.script);
    std::string line;
    UiFormat f{format, topDown};
    while (!stopping() && std::getline(file, line)) {
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#') continue;
        int32_t id = 0, x = 0, y = 0, w = 0, h = 0;
        bool sent = true;
        if (command == "create" && words >> id >> x >> y >> w >> h) {
            sent = sendCreate(socket, out, options_.minor, id, x, y, w, h);
        } else if (command == "destroy" && words >> id) {
            sent = UiWindowDestroy({id}).marshalAndSend(socket, out) > 0;
        } else if (command == "configure" && words >> id >> x >> y >> w >> h) {
            sent = UiWindowConfigure({id, x, y, w, h}).marshalAndSend(socket, out) > 0;
        } else if (command == "map" && words >> id) {
            sent = UiWindowMap({id}).marshalAndSend(socket, out) > 0;
        } else if (command == "unmap" && words >> id) {
            sent = UiWindowUnmap({id}).marshalAndSend(socket, out) > 0;
        } else if (command == "contents") {
            uint32_t encoding = 0;
            if (!(words >> id >> x >> y >> w >> h >> encoding)) continue;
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
        // Window contents travel as 4-byte pixels.
        if (answer->format.bytesPerPixel == 4 && classify(answer->format) != 0) f.format = answer->format;
        f.topDown = answer->topDown;
    }
    if (!receiveOne(socket, set, in, message)) return;
    auto* codecs = dynamic_cast<UiCodecOffer*>(message.get());
    if (!codecs) return;
    std::vector<CodecEntry> entries;
    for (uint32_t i = 0; i < codecs->names.count && i < 3; ++i) entries.push_back({int32_t(i), codecs->names.items[i]});
    if (UiCodecTable({qmRPCArray<CodecEntry>{uint32_t(entries.size()), entries.data()}}).marshalAndSend(socket, out) <= 0)
        return;

    for (int i = 0; i < options_.windows; ++i) {
        int32_t id = i + 1;
        if (!sendCreate(socket, out, options_.minor, id, 10 + i * (options_.width + 10), 20, options_.width,
                        options_.height) ||
            UiWindowMap({id}).marshalAndSend(socket, out) <= 0)
            return;
    }
    if (!sendState(m, socket, out)) return;
    if (!options_.script.empty()) runScript(m, socket, out, f.format, f.topDown);
    {
        std::lock_guard<std::mutex> guard(lock_);
        m.windowsReady = true;
    }
    wake_.notify_all();
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [&] { return stopping_.load() || m.stateDirty; });
            if (stopping_.load()) return;
        }
        if (!sendState(m, socket, out)) return;
    }
}

// ---- GL connection ----------------------------------------------------------------------------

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
    std::vector<std::string> known = qmRefCodecNames();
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
        int32_t id;
        std::unique_ptr<qmRefScene> scene;
        bool first = true;
        bool full = true;
        uint32_t sent = 0;
    };
    std::vector<Window> windows;
    for (int i = 0; i < options_.windows; ++i)
        windows.push_back({i + 1, std::make_unique<qmRefScene>(options_.width, options_.height, uint32_t(i + 1))});

    qmRefImageEncoder encoder;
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
        {
            std::lock_guard<std::mutex> guard(lock_);
            codec = m.codec;
            spoiling = m.spoiling;
            zlib = m.zlib && !v34;
            repaint = m.repaint;
            m.repaint = false;
            px = pointerX_;
            py = pointerY_;
            pointerWindow = pointerWindow_;
        }
        if (codec != encoder.codec()) {
            if (!encoder.selectCodec(codec)) encoder.selectCodec(-1);
            // A new codec starts from nothing: the scenes start over, and --frames counts the
            // frames made with it.
            for (Window& w : windows) {
                w.scene = std::make_unique<qmRefScene>(options_.width, options_.height, uint32_t(w.id));
                w.first = w.full = true;
                w.sent = 0;
            }
        }
        if (repaint)
            for (Window& w : windows) w.full = true;
        bool done = options_.frames > 0 &&
                    std::all_of(windows.begin(), windows.end(), [&](const Window& w) { return w.sent >= options_.frames; });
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
            if (options_.frames > 0 && w.sent >= options_.frames) continue;
            if (spoiling != 0 && unacked > 0) break;
            next = (from + k + 1) % count;
            const int32_t W = w.scene->width(), H = w.scene->height();
            // The marker follows the pointer in the window it is in; overlay windows report
            // screen positions, framed ones positions inside the window.
            if (pointerWindow == windowXId(w.id)) {
                const int32_t index = w.id - 1;
                const int32_t left = options_.desktop ? 0 : 10 + index * (options_.width + 10);
                const int32_t top = options_.desktop ? 0 : 20;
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
            } else if (damage && hostile == "codec-overclaim" && encoder.codec() >= 0 && !zlib &&
                       channel.size() > 8) {
                channel.resize(channel.size() / 2); // the bitmap claims blocks the frame lacks
            } else if (damage && hostile == "absurd-geometry") {
                headerW = headerH = 30000;
            }
            GlRect rect{r.x, r.y, r.width, r.height};
            long n;
            qmMemorySink wrecked;
            qmSocketSink direct(socket);
            const bool breakAfter = w.sent == 1 && (hostile == "reset-mid-frame" || hostile == "unknown-id");
            qmRPCSink& sink = breakAfter ? static_cast<qmRPCSink&>(wrecked) : direct;
            if (v34) {
                GlImage34 image;
                image.drawable = w.id;
                image.reset = w.first ? 1 : 0;
                image.channelCount = 1;
                image.width = headerW;
                image.height = headerH;
                image.rects = {1, &rect};
                GlChannel34 c{0, encoder.codec(), qmRPCBlob{uint32_t(channel.size()), channel.data()}};
                image.channels = {1, &c};
                n = image.encode(sink, out);
            } else {
                GlImage35 image;
                image.drawable = w.id;
                image.reset = w.first ? 1 : 0;
                image.channelCount = 1;
                image.width = headerW;
                image.height = headerH;
                image.rects = {1, &rect};
                GlChannel35 c{0, encoder.codec(), zlib ? 1u : 0u, qmRPCBlob{uint32_t(channel.size()), channel.data()}};
                image.channels = {1, &c};
                n = image.encode(sink, out);
            }
            if (n <= 0) return;
            if (breakAfter) {
                // Half a frame and then the connection reset, or a message id nobody knows
                // followed by bytes that mean nothing; the stream ends either way.
                const std::vector<uint8_t>& bytes = wrecked.bytes();
                if (hostile == "reset-mid-frame") {
                    sendAll(socket, bytes.data(), bytes.size() / 2);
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
