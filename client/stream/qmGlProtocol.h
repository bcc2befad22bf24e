// The GL connection of a running session: its opening exchange, the images read into pipeline
// frames (each in a buffer of its own), their acknowledgements, and the frame source over it.
#pragma once
#include "qmErrorCode.h"
#include "qmImageFrame.h"
#include "qmImagePipeline.h"
#include "qmSessionProtocols.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class qmXClientGLProtocol : public qmOpeningExchange<qmGlMessages> {
  public:
    // The handler of revision (3,4) or (3,5); otherwise a Warning and null.
    static std::unique_ptr<qmXClientGLProtocol> create(uint16_t major, uint16_t minor) {
        return qmCreateForRevision<qmXClientGLProtocol>(major, minor, "qmXClientGLProtocol");
    }
    using qmOpeningExchange::qmOpeningExchange;

    // The exchange's table, kept for the compressor names.
    bool receiveCodecTable(qmSocketHandle socket, qmCodecTable& table, int timeoutMs = -1);
    // Reads one message into the frame: qmGlImageKind and the frame filled for an image; any other
    // known message is reported and dropped (NoError, kind unchanged). ConnectionFailed on a
    // failed read.
    qmErrorCode receiveImage(qmSocketHandle socket, int& kind, qmImageFrame& frame);
    bool sendImageAck(qmSocketHandle socket);

    // The id the table pairs with a name; "None" is -1. False for names it does not know.
    bool compressorId(const std::string& name, int32_t& id) const;
    // The name of a compressor id in the codec table; empty when it has none (-1 included).
    std::string compressorName(int32_t id) const;

  private:
    qmCodecTable table_;
};

// The frame source of a pipeline: the GL handler on its socket. Remembers when the connection
// failed, so that its readers stop waiting on a socket that can only report its end again.
class qmGlImageSource : public qmImageSource {
  public:
    qmGlImageSource(qmXClientGLProtocol& handler, qmSocketHandle socket)
        : handler_(handler), socket_(socket) {}
    bool receiveImage(qmImageFrame& frame) override;
    void sendImageAck() override { handler_.sendImageAck(socket_); }
    bool failed() const { return failed_.load(); }

  private:
    qmXClientGLProtocol& handler_;
    qmSocketHandle socket_;
    std::atomic<bool> failed_{false};
};
