#include "qmSessionProtocols.h"

#include "qmCompressor.h"
#include "qmMessage.h"
#include "qmSessionMessages.h"
#include "qmWindowRegistry.h"
#include "qmZlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

uint64_t qmGlChannelBound(int32_t width, int32_t height) {
    uint64_t w = uint32_t(width), h = uint32_t(height);
    uint64_t coded = qmCompressedFrameBound(uint32_t(width), uint32_t(height));
    uint64_t raw = w * h * 4;
    // Deflated data may be slightly longer than its input, plus the 4-byte length.
    uint64_t bound = std::max(coded, raw);
    return bound + bound / 1000 + 64;
}

bool qmReceiveMessage(qmSocketHandle socket, qmRPCMessageSet& set, qmRPCBuffer& buffer,
                      std::unique_ptr<qmRPCMessage>& message, int timeoutMs) {
    long n;
    if (timeoutMs >= 0) {
        qmDeadlineSocketSource source(socket, timeoutMs);
        n = set.receiveById(source, message, buffer);
    } else {
        n = set.receiveById(socket, message, buffer);
    }
    if (set.takeError()) message.reset();
    return n > 0 && message;
}

namespace {

// The opening exchange is the same on the GL and UI connections, on their own message ids.
template <class Offer>
bool receiveOffer(qmSocketHandle socket, qmRPCMessageSet& set, qmRPCBuffer& buffer,
                  qmFormatOffer& offer, int timeoutMs) {
    std::unique_ptr<qmRPCMessage> message;
    if (!qmReceiveMessage(socket, set, buffer, message, timeoutMs)) return false;
    auto* m = dynamic_cast<Offer*>(message.get());
    if (!m) return false;
    offer.format = {m->redMask, m->greenMask, m->blueMask, int32_t(m->bytesPerPixel), int32_t(m->bitsPerPixel),
                    int32_t(m->byteOrder)};
    offer.fixed = (m->flags & qmFormatFixed) != 0;
    offer.flag = (m->flags & qmFormatOrientation) != 0;
    return true;
}

template <class Reply> Reply makeReply(const qmPixelFormat& f, bool flag) {
    Reply r;
    r.redMask = f.redMask;
    r.greenMask = f.greenMask;
    r.blueMask = f.blueMask;
    r.bytesPerPixel = uint32_t(f.bytesPerPixel);
    r.bitsPerPixel = uint32_t(f.bitsPerPixel);
    r.byteOrder = uint32_t(f.byteOrder);
    r.flags = flag ? uint32_t(qmFormatOrientation) : 0u;
    return r;
}

template <class Table>
bool receiveTable(qmSocketHandle socket, qmRPCMessageSet& set, qmRPCBuffer& buffer,
                  qmCodecTable& table, int timeoutMs) {
    std::unique_ptr<qmRPCMessage> message;
    if (!qmReceiveMessage(socket, set, buffer, message, timeoutMs)) return false;
    auto* m = dynamic_cast<Table*>(message.get());
    if (!m) return false;
    table.clear();
    for (uint32_t i = 0; i < m->entries.count; ++i)
        table.push_back({m->entries.items[i].id, m->entries.items[i].name ? m->entries.items[i].name : ""});
    return true;
}

template <class Hello> bool sendHelloOn(qmSocketHandle socket, qmRPCBuffer& buffer, uint8_t kind,
                                        const uint8_t* key, uint8_t keyLength) {
    Hello hello;
    hello.kind = kind;
    hello.key = {keyLength, key};
    return hello.marshalAndSend(socket, buffer) > 0;
}

template <class Offer> bool sendNames(qmSocketHandle socket, qmRPCBuffer& buffer, const std::vector<std::string>& names) {
    std::vector<const char*> texts;
    for (const std::string& n : names) texts.push_back(n.c_str());
    Offer offer;
    offer.names = {uint32_t(texts.size()), texts.data()};
    return offer.marshalAndSend(socket, buffer) > 0;
}

void unknown(const qmRPCMessage& m) {
    qmMessage(qmWarning, "Received unknown protocol message: 0x%.8x", m.getId());
}

struct ImageBytes : qmFrameBytes {
    qmRPCBuffer buffer{qmSessionStreamLimits};
    std::unique_ptr<qmRPCMessage> message;
};

template <class Image> void fillFrame(const Image& m, qmImageFrame& frame) {
    frame.drawable = m.drawable;
    frame.contextBase = m.contextBase;
    frame.reset = m.reset;
    frame.x = m.x;
    frame.y = m.y;
    frame.desc.width = m.width;
    frame.desc.height = m.height;
    for (uint32_t i = 0; i < m.rects.count; ++i) {
        const GlRect& r = m.rects.items[i];
        frame.desc.rects.push_back({r.x, r.y, r.width, r.height});
    }
    frame.zlib = false;
    if (m.channels.count > 2)
        qmMessage(qmWarning, "Only 2 channel are supported out of %d requested", int(m.channels.count));
    for (uint16_t i = 0; i < m.channels.count; ++i) {
        const auto& c = m.channels.items[i];
        // The last channel's compressor and zlib flag stand for the image.
        frame.compressorId = c.compressor;
        if constexpr (requires { c.zlib; }) frame.zlib = c.zlib != 0;
        if (i >= 2) continue;
        int32_t type = c.type == 0 || c.type == 1 ? c.type : int32_t(i);
        frame.desc.channels.push_back({type, c.data.length, const_cast<uint8_t*>(c.data.data)});
    }
}

} // namespace

// ---- GL ---------------------------------------------------------------------------------------

std::unique_ptr<qmXClientGLProtocol> qmXClientGLProtocol::create(uint16_t major, uint16_t minor) {
    if (major == 3 && (minor == 4 || minor == 5)) return std::make_unique<qmXClientGLProtocol>(minor);
    qmMessage(qmWarning, "qmXClientGLProtocol: unsupported protocol version (%d,%d)", major, minor);
    return nullptr;
}

qmXClientGLProtocol::qmXClientGLProtocol(uint16_t minor) : minor_(minor) {
    if (minor == 4) set_ = std::make_unique<GlMessages34>();
    else set_ = std::make_unique<GlMessages35>();
    buffer_.setLimits(qmSessionStreamLimits);
}

qmXClientGLProtocol::~qmXClientGLProtocol() = default;

bool qmXClientGLProtocol::sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength) {
    return sendHelloOn<GlHello>(socket, buffer_, qmGlConnection, key, keyLength);
}

bool qmXClientGLProtocol::receiveFormatOffer(qmSocketHandle socket, qmFormatOffer& offer,
                                             int timeoutMs) {
    return receiveOffer<GlFormatOffer>(socket, *set_, buffer_, offer, timeoutMs);
}

bool qmXClientGLProtocol::sendFormatReply(qmSocketHandle socket, const qmPixelFormat& format, bool flag) {
    return makeReply<GlFormatReply>(format, flag).marshalAndSend(socket, buffer_) > 0;
}

bool qmXClientGLProtocol::sendCodecOffer(qmSocketHandle socket, const std::vector<std::string>& names) {
    return sendNames<GlCodecOffer>(socket, buffer_, names);
}

bool qmXClientGLProtocol::receiveCodecTable(qmSocketHandle socket, qmCodecTable& table,
                                            int timeoutMs) {
    if (!receiveTable<GlCodecTable>(socket, *set_, buffer_, table, timeoutMs)) return false;
    table_ = table;
    return true;
}

qmErrorCode qmXClientGLProtocol::receiveImage(qmSocketHandle socket, int& kind, qmImageFrame& frame) {
    auto bytes = std::make_unique<ImageBytes>();
    if (!qmReceiveMessage(socket, *set_, bytes->buffer, bytes->message)) return ConnectionFailed;
    qmRPCMessage& m = *bytes->message;
    if (auto* image = dynamic_cast<GlImage35*>(&m)) fillFrame(*image, frame);
    else if (auto* old = dynamic_cast<GlImage34*>(&m)) fillFrame(*old, frame);
    else {
        unknown(m);
        return NoError;
    }
    kind = qmGlImageKind;
    frame.received = std::move(bytes);
    return NoError;
}

bool qmXClientGLProtocol::sendImageAck(qmSocketHandle socket) {
    return GlImageAck().marshalAndSend(socket, buffer_) > 0;
}

bool qmXClientGLProtocol::compressorId(const std::string& name, int32_t& id) const {
    if (name == "None") {
        id = -1;
        return true;
    }
    for (const auto& [i, n] : table_)
        if (n == name) {
            id = i;
            return true;
        }
    return false;
}

std::string qmXClientGLProtocol::compressorName(int32_t id) const {
    // -1 (raw pixels) has no entry: its name is absent, so that a state report clears the
    // compressor selection instead of naming a codec type "None".
    for (const auto& [i, n] : table_)
        if (i == id) return n;
    return {};
}

bool qmGlImageSource::receiveImage(qmImageFrame& frame) {
    int kind = 0;
    if (handler_.receiveImage(socket_, kind, frame) != NoError) {
        failed_.store(true);
        return false;
    }
    return kind == qmGlImageKind;
}

// ---- UI ---------------------------------------------------------------------------------------

std::unique_ptr<qmXClientUIProtocol> qmXClientUIProtocol::create(uint16_t major, uint16_t minor) {
    if (major == 3 && (minor == 4 || minor == 5)) return std::make_unique<qmXClientUIProtocol>(minor);
    qmMessage(qmWarning, "qmXClientUIProtocol: unsupported protocol version (%d,%d)", major, minor);
    return nullptr;
}

qmXClientUIProtocol::qmXClientUIProtocol(uint16_t minor) : minor_(minor) {
    if (minor == 4) set_ = std::make_unique<UiMessages34>();
    else set_ = std::make_unique<UiMessages35>();
    buffer_.setLimits(qmSessionStreamLimits);
}

qmXClientUIProtocol::~qmXClientUIProtocol() = default;

bool qmXClientUIProtocol::sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength) {
    return sendHelloOn<UiHello>(socket, buffer_, qmUiConnection, key, keyLength);
}

bool qmXClientUIProtocol::receiveFormatOffer(qmSocketHandle socket, qmFormatOffer& offer,
                                             int timeoutMs) {
    return receiveOffer<UiFormatOffer>(socket, *set_, buffer_, offer, timeoutMs);
}

bool qmXClientUIProtocol::sendFormatReply(qmSocketHandle socket, const qmPixelFormat& format, bool flag) {
    return makeReply<UiFormatReply>(format, flag).marshalAndSend(socket, buffer_) > 0;
}

bool qmXClientUIProtocol::sendCodecOffer(qmSocketHandle socket) {
    return sendNames<UiCodecOffer>(socket, buffer_, {"None", "RLE", "ZLIB"});
}

bool qmXClientUIProtocol::receiveCodecTable(qmSocketHandle socket, qmCodecTable& table,
                                            int timeoutMs) {
    return receiveTable<UiCodecTable>(socket, *set_, buffer_, table, timeoutMs);
}

qmErrorCode qmXClientUIProtocol::receiveEvent(qmSocketHandle socket, qmUiEventKind& kind, qmUiEvent& event) {
    last_.reset();
    failure_.clear();
    long n = set_->receiveById(socket, last_, buffer_);
    // A message of fewer than 8 bytes in all carries no field and is discarded.
    if (set_->takeError() || n < 8 || !last_) {
        char text[160];
        // Without a length in front of each message an unknown id leaves the stream out of step:
        // nothing after it can be found again.
        if (n == 0 && !last_)
            std::snprintf(text, sizeof text,
                          "an unknown message id 0x%08x, the stream is out of step", set_->badId());
        else if (last_)
            std::snprintf(text, sizeof text,
                          "a message 0x%08x that could not be read (cut short, or a length or "
                          "count past its limits)",
                          last_->getId());
        else
            std::snprintf(text, sizeof text, "the end of its stream");
        failure_ = text;
        last_.reset();
        return ConnectionFailed;
    }
    qmRPCMessage& m = *last_;
    event = qmUiEvent{};
    auto geometry = [&](const auto& c) {
        event.window = c.window;
        event.x = c.x;
        event.y = c.y;
        event.width = c.width;
        event.height = c.height;
    };
    auto state = [&](const auto& s) {
        event.state.reserved = s.reserved;
        event.state.compressor = s.compressor;
        event.state.spoiling = s.spoiling;
        event.state.activeUser = s.activeUser;
        event.state.moderated = s.moderated;
        event.kind = qmUiEventKind::SessionState;
    };
    if (auto* c5 = dynamic_cast<UiWindowCreate35*>(&m)) {
        geometry(*c5);
        event.xWindow = c5->xWindow;
        event.createFlag = c5->flag;
        event.kind = qmUiEventKind::WindowCreate;
    } else if (auto* c4 = dynamic_cast<UiWindowCreate34*>(&m)) {
        geometry(*c4);
        event.xWindow = c4->xWindow;
        event.kind = qmUiEventKind::WindowCreate;
    } else if (auto* destroy = dynamic_cast<UiWindowDestroy*>(&m)) {
        event.window = destroy->window;
        event.kind = qmUiEventKind::WindowDestroy;
    } else if (auto* configure = dynamic_cast<UiWindowConfigure*>(&m)) {
        geometry(*configure);
        event.kind = qmUiEventKind::WindowConfigure;
    } else if (auto* map = dynamic_cast<UiWindowMap*>(&m)) {
        event.window = map->window;
        event.kind = qmUiEventKind::WindowMap;
    } else if (auto* unmap = dynamic_cast<UiWindowUnmap*>(&m)) {
        event.window = unmap->window;
        event.kind = qmUiEventKind::WindowUnmap;
    } else if (auto* contents = dynamic_cast<UiWindowContents*>(&m)) {
        for (uint32_t i = 0; i < contents->entries.count; ++i) {
            const UiContentsEntry& e = contents->entries.items[i];
            event.contents.push_back({e.window, e.x, e.y, e.width, e.height, e.encoding, e.data.length, e.data.data});
        }
        event.kind = qmUiEventKind::WindowContents;
    } else if (auto* s5 = dynamic_cast<UiSessionState35*>(&m)) {
        state(*s5);
        event.state.zlib = s5->zlib;
    } else if (auto* s4 = dynamic_cast<UiSessionState34*>(&m)) {
        state(*s4);
    } else if (auto* stacking = dynamic_cast<UiWindowStacking*>(&m)) {
        event.stacking.assign(stacking->windows.items, stacking->windows.items + stacking->windows.count);
        event.kind = qmUiEventKind::WindowStacking;
    } else if (auto* modes = dynamic_cast<UiVideoModes*>(&m)) {
        for (uint32_t i = 0; i < modes->modes.count; ++i) {
            const UiVideoMode& v = modes->modes.items[i];
            event.modes.push_back({v.first, v.second, double(v.refresh), v.stereo});
        }
        event.kind = qmUiEventKind::VideoModes;
    } else {
        unknown(m);
        return NoError;
    }
    kind = event.kind;
    return NoError;
}

// ---- event ------------------------------------------------------------------------------------

std::unique_ptr<qmXClientEVProtocol> qmXClientEVProtocol::create(uint16_t major, uint16_t minor) {
    if (major == 3 && (minor == 4 || minor == 5)) return std::make_unique<qmXClientEVProtocol>(minor);
    qmMessage(qmWarning, "qmXClientEVProtocol: unsupported protocol version (%d,%d)", major, minor);
    return nullptr;
}

qmXClientEVProtocol::qmXClientEVProtocol(uint16_t minor) : minor_(minor) {}

long qmXClientEVProtocol::send(qmSocketHandle socket, const qmRPCMessage& message) {
    std::lock_guard<std::mutex> guard(sendLock_);
    return message.marshalAndSend(socket, buffer_);
}

long qmXClientEVProtocol::sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength) {
    EventHello hello;
    hello.kind = qmEventConnection;
    hello.key = {keyLength, key};
    return send(socket, hello);
}

long qmXClientEVProtocol::sendDisplayCaps(qmSocketHandle socket, uint32_t capabilities) {
    EventDisplayCaps caps;
    caps.value = ((capabilities & 2) ? 1u : 0u) | ((capabilities & 4) ? 2u : 0u);
    return send(socket, caps);
}

long qmXClientEVProtocol::sendInput(qmSocketHandle socket, const qmInputEvent& input) {
    switch (input.type) {
    case qmInputType::Key: {
        EventKey key;
        key.pressed = input.pressed ? 1 : 0;
        key.symbol = input.symbol;
        key.modifiers = input.modifiers;
        key.virtualKey = uint32_t(input.virtualKey);
        return send(socket, key);
    }
    case qmInputType::Pointer: {
        EventPointer pointer;
        pointer.buttons = input.buttons;
        pointer.x = input.x;
        pointer.y = input.y;
        pointer.xWindow = uint32_t(input.xWindow);
        pointer.modifiers = input.modifiers;
        return send(socket, pointer);
    }
    case qmInputType::Expose: {
        auto id = qmWindowRegistry::instance().idOf(input.window);
        if (!id) return 0;
        EventExpose expose;
        expose.value = *id;
        return send(socket, expose);
    }
    default:
        return long(input.type);
    }
}

long qmXClientEVProtocol::sendCompressor(qmSocketHandle socket, int32_t id) {
    EventSetCompressor m;
    m.value = id;
    return send(socket, m);
}

long qmXClientEVProtocol::sendSpoiling(qmSocketHandle socket, uint32_t mode) {
    EventSetSpoiling m;
    m.value = mode;
    return send(socket, m);
}

bool qmXClientEVProtocol::sendZlib(qmSocketHandle socket, bool on) {
    if (minor_ == 4) return true;
    EventSetZlib m;
    m.value = on ? 1 : 0;
    return send(socket, m) > 0;
}

long qmXClientEVProtocol::sendScreens(qmSocketHandle socket, const std::vector<uint32_t>& screens) {
    EventSetScreens m;
    m.screens = {uint32_t(screens.size()), screens.data()};
    return send(socket, m);
}

long qmXClientEVProtocol::sendExposeAll(qmSocketHandle socket) {
    EventExpose m;
    m.value = -1;
    return send(socket, m);
}

long qmXClientEVProtocol::sendSessionValue(qmSocketHandle socket, uint32_t value) {
    EventSetSessionValue m;
    m.value = value;
    return send(socket, m);
}

long qmXClientEVProtocol::sendModeratedInput(qmSocketHandle socket, uint16_t value) {
    EventSetModeratedInput m;
    m.value = value;
    return send(socket, m);
}

long qmXClientEVProtocol::sendLatency(qmSocketHandle socket, uint32_t value) {
    EventSetLatency m;
    m.value = value;
    return send(socket, m);
}

// ---- window contents --------------------------------------------------------------------------

bool qmDecodeUiContents(uint32_t encoding, const uint8_t* data, size_t size, int32_t width,
                        int32_t height, int32_t bytesPerPixel, std::vector<uint8_t>& out) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t bytes = pixels * uint64_t(bytesPerPixel);
    if (bytes > (256ull << 20)) return false;
    if (size > 0 && !data) return false;
    std::vector<uint8_t> image;
    switch (encoding) {
    case 0: // raw
        if (size < bytes) return false;
        image.assign(data, data + bytes);
        break;
    case 1: { // run-length on 4-byte pixels, row by row
        if (bytesPerPixel != 4) return false;
        image.resize(size_t(bytes));
        size_t in = 0;
        uint8_t* dst = image.data();
        for (int32_t row = 0; row < height; ++row) {
            int32_t covered = 0;
            while (covered < width) {
                if (in >= size) return false;
                uint8_t c = data[in++];
                int32_t n = (c & 0x7F) + 1;
                if (covered + n > width) return false; // a run past the row end
                bool literal = c & 0x80;
                size_t need = literal ? size_t(n) * 4 : 4;
                if (size - in < need) return false;
                for (int32_t i = 0; i < n; ++i) std::memcpy(dst + size_t(covered + i) * 4, data + in + (literal ? i * 4 : 0), 4);
                in += need;
                covered += n;
            }
            dst += size_t(width) * 4;
        }
        break;
    }
    case 2: { // zlib
        qmWireReader reader(data, size);
        uint32_t length = 0;
        if (bytesPerPixel != 4 || !reader.getU32LE(&length)) return false;
        const uint8_t* deflated = reader.getBytes(length);
        if (!deflated) return false;
        image.resize(size_t(bytes));
        if (qmInflateExact(deflated, length, image.data(), size_t(bytes)) != qmInflateResult::Ok) return false;
        break;
    }
    default:
        image.assign(size_t(bytes), 0);
        break;
    }
    out.swap(image);
    return true;
}
