// What the session core and its three connection files share: a member's record, the server's
// own pixel layout and the small helpers of the connections' opening exchanges.
#pragma once
#include "qmRefSession.h"

#include "qmSessionMessages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The windows the GL stream draws into, as the UI connection has shown them to the client:
    // created, mapped and not drawn through the UI connection. Each change counts in
    // windowsVersion, so that the stream takes it at its next frame.
    struct StreamWindow {
        int32_t id, x, y, width, height;
        bool operator==(const StreamWindow&) const = default;
    };
    std::vector<StreamWindow> streamed;
    uint64_t windowsVersion = 0;
    bool windowsReady = false; // the stream may start
    bool scriptDone = true;    // --frames counts only once the script has run to its end
    // The client has sent its opening settings (its latency comes last): --frames does not end a
    // session before, so that the codec it asked for has been used.
    bool settled = false;
    bool stateDirty = false;
    bool repaint = false;
};

// The server's own pixel layout: BGRx words, rows top first.
inline const qmPixelFormat kServerFormat = buildFormat(10, 0);

inline uint32_t windowXId(int32_t id) { return 0x400000u + uint32_t(id); }

// The pixels of a BGRx top-down image in the given layout and row order.
void toStream(const uint32_t* bgrx, int32_t w, int32_t h, const qmPixelFormat& format, bool topDown,
              std::vector<uint8_t>& out);

// zlib data behind a 4-byte little-endian length: GL channels announce the inflated length,
// window contents the compressed one.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& plain, bool compressedLength = false);

// One message of the set; false when the connection ends or the message is unknown.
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
