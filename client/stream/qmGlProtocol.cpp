#include "qmGlProtocol.h"

#include "qmMessage.h"
#include "qmSessionMessages.h"

namespace {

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
        qmMessage(qmWarning, "Only 2 channel are supported out of %d requested",
                  int(m.channels.count));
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

bool qmXClientGLProtocol::receiveCodecTable(qmSocketHandle socket, qmCodecTable& table,
                                            int timeoutMs) {
    if (!qmOpeningExchange::receiveCodecTable(socket, table, timeoutMs)) return false;
    table_ = table;
    return true;
}

qmErrorCode qmXClientGLProtocol::receiveImage(qmSocketHandle socket, int& kind,
                                              qmImageFrame& frame) {
    auto bytes = std::make_unique<ImageBytes>();
    if (!qmReceiveMessage(socket, *set_, bytes->buffer, bytes->message)) return ConnectionFailed;
    qmRPCMessage& m = *bytes->message;
    // Both revisions' images share the id; the set read the one of this revision.
    if (m.getId() != GlImage35::kId) {
        qmMessage(qmWarning, "Received unknown protocol message: 0x%.8x", m.getId());
        return NoError;
    }
    if (minor_ == 4)
        fillFrame(static_cast<const GlImage34&>(m), frame);
    else
        fillFrame(static_cast<const GlImage35&>(m), frame);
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
