#include "qmSessionProtocols.h"

#include "qmCompressor.h"
#include "qmSessionMessages.h"

#include <algorithm>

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

// ---- the opening exchange
// ------------------------------------------------------------------------

struct qmGlMessages {
    using Set34 = GlMessages34;
    using Set35 = GlMessages35;
    using Hello = GlHello;
    using Offer = GlFormatOffer;
    using Reply = GlFormatReply;
    using CodecOffer = GlCodecOffer;
    using Table = GlCodecTable;
    static constexpr uint8_t kKind = qmGlConnection;
};

struct qmUiMessages {
    using Set34 = UiMessages34;
    using Set35 = UiMessages35;
    using Hello = UiHello;
    using Offer = UiFormatOffer;
    using Reply = UiFormatReply;
    using CodecOffer = UiCodecOffer;
    using Table = UiCodecTable;
    static constexpr uint8_t kKind = qmUiConnection;
};

template <class Messages>
qmOpeningExchange<Messages>::qmOpeningExchange(uint16_t minor) : minor_(minor) {
    if (minor == 4)
        set_ = std::make_unique<typename Messages::Set34>();
    else
        set_ = std::make_unique<typename Messages::Set35>();
    buffer_.setLimits(qmSessionStreamLimits);
}

template <class Messages> qmOpeningExchange<Messages>::~qmOpeningExchange() = default;

template <class Messages>
bool qmOpeningExchange<Messages>::sendHello(qmSocketHandle socket, const uint8_t* key,
                                            uint8_t keyLength) {
    typename Messages::Hello hello;
    hello.kind = Messages::kKind;
    hello.key = {keyLength, key};
    return hello.marshalAndSend(socket, buffer_) > 0;
}

template <class Messages>
bool qmOpeningExchange<Messages>::receiveFormatOffer(qmSocketHandle socket, qmFormatOffer& offer,
                                                     int timeoutMs) {
    std::unique_ptr<qmRPCMessage> message;
    if (!qmReceiveMessage(socket, *set_, buffer_, message, timeoutMs)) return false;
    if (message->getId() != Messages::Offer::kId) return false;
    const auto& m = static_cast<const typename Messages::Offer&>(*message);
    offer.format = {m.redMask,
                    m.greenMask,
                    m.blueMask,
                    int32_t(m.bytesPerPixel),
                    int32_t(m.bitsPerPixel),
                    int32_t(m.byteOrder)};
    offer.fixed = (m.flags & qmFormatFixed) != 0;
    offer.flag = (m.flags & qmFormatOrientation) != 0;
    return true;
}

template <class Messages>
bool qmOpeningExchange<Messages>::sendFormatReply(qmSocketHandle socket,
                                                  const qmPixelFormat& format, bool flag) {
    typename Messages::Reply r;
    r.redMask = format.redMask;
    r.greenMask = format.greenMask;
    r.blueMask = format.blueMask;
    r.bytesPerPixel = uint32_t(format.bytesPerPixel);
    r.bitsPerPixel = uint32_t(format.bitsPerPixel);
    r.byteOrder = uint32_t(format.byteOrder);
    r.flags = flag ? uint32_t(qmFormatOrientation) : 0u;
    return r.marshalAndSend(socket, buffer_) > 0;
}

template <class Messages>
bool qmOpeningExchange<Messages>::sendCodecOffer(qmSocketHandle socket,
                                                 const std::vector<std::string>& names) {
    std::vector<const char*> texts;
    for (const std::string& n : names) texts.push_back(n.c_str());
    typename Messages::CodecOffer offer;
    offer.names = {uint32_t(texts.size()), texts.data()};
    return offer.marshalAndSend(socket, buffer_) > 0;
}

template <class Messages>
bool qmOpeningExchange<Messages>::receiveCodecTable(qmSocketHandle socket, qmCodecTable& table,
                                                    int timeoutMs) {
    std::unique_ptr<qmRPCMessage> message;
    if (!qmReceiveMessage(socket, *set_, buffer_, message, timeoutMs)) return false;
    if (message->getId() != Messages::Table::kId) return false;
    const auto& m = static_cast<const typename Messages::Table&>(*message);
    table.clear();
    for (uint32_t i = 0; i < m.entries.count; ++i)
        table.push_back(
            {m.entries.items[i].id, m.entries.items[i].name ? m.entries.items[i].name : ""});
    return true;
}

template class qmOpeningExchange<qmGlMessages>;
template class qmOpeningExchange<qmUiMessages>;
