// What every session connection of a server shares: the server's own pixel layout, the
// conversion of its images into the client's layout, zlib channels, one-message reads and the
// format exchange of the UI and GL connections.
#pragma once
#include "qmPixelFormat.h"
#include "qmRPCBuffer.h"
#include "qmSessionMessages.h"
#include "qmSocket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The server's own pixel layout: BGRx words, rows top first.
inline const qmPixelFormat kServerFormat = buildFormat(10, 0);

// One line on standard output (whole, among the lines of other threads).
void qmServerRecordLine(const std::string& line);

// The pixels of a BGRx top-down image in the given layout and row order.
void toStream(const uint32_t* bgrx, int32_t w, int32_t h, const qmPixelFormat& format, bool topDown,
              std::vector<uint8_t>& out);

// zlib data behind a 4-byte little-endian length: GL channels announce the inflated length,
// window contents the compressed one.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& plain, bool compressedLength = false);

// One message of the set; false when the connection ends or the message is unknown.
template <class Set>
bool receiveOne(qmSocketHandle socket, Set& set, qmRPCBuffer& buffer,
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
std::optional<FormatAnswer> exchangeFormat(qmSocketHandle socket, qmRPCMessageSet& set,
                                           qmRPCBuffer& in, qmRPCBuffer& out, bool fixed,
                                           const qmPixelFormat& own = kServerFormat) {
    Offer offer({own.redMask, own.greenMask, own.blueMask, uint32_t(own.bytesPerPixel),
                 uint32_t(own.bitsPerPixel), uint32_t(own.byteOrder), (fixed ? 1u : 0u) | 2u});
    std::unique_ptr<qmRPCMessage> message;
    if (offer.marshalAndSend(socket, out) <= 0 || !receiveOne(socket, set, in, message))
        return std::nullopt;
    auto* reply = dynamic_cast<Reply*>(message.get());
    if (!reply) return std::nullopt;
    return FormatAnswer{{reply->redMask, reply->greenMask, reply->blueMask,
                         int32_t(reply->bytesPerPixel), int32_t(reply->bitsPerPixel),
                         int32_t(reply->byteOrder)},
                        (reply->flags & 2) != 0};
}

// One image of one channel, as both revisions carry it (zlib only in (3,5)).
struct qmServerGlImage {
    int32_t drawable = 0, contextBase = 0;
    bool reset = false;
    int32_t width = 0, height = 0;
    std::vector<GlRect> rects;
    int32_t codec = -1;
    bool zlib = false;
    const std::vector<uint8_t>* channel = nullptr;
};
// Encodes the image in the layout of (3,4) or (3,5) onto the sink; bytes written or -1.
long qmEncodeGlImage(qmRPCSink& sink, qmRPCBuffer& out, bool v34, const qmServerGlImage& image);
