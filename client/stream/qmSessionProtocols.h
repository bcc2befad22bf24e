// What the protocol handlers of a running session's three connections share: the connection
// kinds of the hellos, the format offer, the codec table, reading one message, the handler for a
// revision and the opening exchange of the GL and UI connections. The handlers themselves:
// qmGlProtocol.h, qmUiProtocol.h, qmEventProtocol.h.
#pragma once
#include "qmMessage.h"
#include "qmPixelFormat.h"
#include "qmRPCBuffer.h"
#include "qmSocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class qmRPCMessage;
class qmRPCMessageSet;

using qmCodecTable = std::vector<std::pair<int32_t, std::string>>;

// What receiveImage reports for a GL image message (anything else leaves its kind unchanged).
constexpr int qmGlImageKind = 6;

// The connection kinds presented in each hello.
enum : uint8_t { qmEventConnection = 1, qmUiConnection = 2, qmGlConnection = 3 };

// What the format offers of the GL and UI connections carry.
struct qmFormatOffer {
    qmPixelFormat format;
    bool fixed = false; // the server keeps its format
    bool flag = false;  // row orientation
};

// Reads one message of a set; false on a short read, a socket error, a length past the limits or
// an id outside the set. With timeoutMs at 0 or above, the whole message must arrive within it.
bool qmReceiveMessage(qmSocketHandle socket, qmRPCMessageSet& set, qmRPCBuffer& buffer,
                      std::unique_ptr<qmRPCMessage>& message, int timeoutMs = -1);

// The handler of revision (3,4) or (3,5); otherwise a Warning naming the handler, and null.
template <class Handler>
std::unique_ptr<Handler> qmCreateForRevision(uint16_t major, uint16_t minor,
                                             const char* handlerName) {
    if (major == 3 && (minor == 4 || minor == 5)) return std::make_unique<Handler>(minor);
    qmMessage(qmWarning, "%s: unsupported protocol version (%d,%d)", handlerName, major, minor);
    return nullptr;
}

// The opening exchange of the GL and UI connections: the same messages, each connection on its
// own ids (Messages names them; qmGlMessages and qmUiMessages).
template <class Messages> class qmOpeningExchange {
  public:
    explicit qmOpeningExchange(uint16_t minor);
    ~qmOpeningExchange();
    qmOpeningExchange(const qmOpeningExchange&) = delete;
    qmOpeningExchange& operator=(const qmOpeningExchange&) = delete;

    uint16_t minor() const { return minor_; }
    bool sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength);
    // With timeoutMs at 0 or above each message must arrive within it.
    bool receiveFormatOffer(qmSocketHandle socket, qmFormatOffer& offer, int timeoutMs = -1);
    bool sendFormatReply(qmSocketHandle socket, const qmPixelFormat& format, bool flag);
    bool sendCodecOffer(qmSocketHandle socket, const std::vector<std::string>& names);
    bool receiveCodecTable(qmSocketHandle socket, qmCodecTable& table, int timeoutMs = -1);

  protected:
    uint16_t minor_;
    std::unique_ptr<qmRPCMessageSet> set_;
    qmRPCBuffer buffer_; // the exchange's messages; what follows may use buffers of its own
};

struct qmGlMessages;
struct qmUiMessages;
extern template class qmOpeningExchange<qmGlMessages>;
extern template class qmOpeningExchange<qmUiMessages>;
