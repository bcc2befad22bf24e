// The session-manager protocol of one connection, for the version the handshake agreed on:
// turns session operations into requests and the server's notices into events.
#pragma once
#include "qmRPCConnection.h"
#include "qmSessionManagerMessages.h"
#include "qmXQuarvelEvent.h"

#include <memory>
#include <string>
#include <vector>

// Held by every start, join, stop and join answer for the duration of its send.
qmLock& qmProtocolLock();

class qmXClientServerProtocol {
public:
    // The protocol for the connection's negotiated version: 3.4 or 3.5; otherwise Warning
    // "qmXClientServerProtocol: unsupported protocol version (%d,%d)" and null.
    static std::unique_ptr<qmXClientServerProtocol> create(qmRPCConnection* connection);

    virtual ~qmXClientServerProtocol() = default;
    virtual bool isKnownId(uint32_t id) const = 0;
    // Server information; on success the outputs are replaced (3.4: value C 0, empty text and
    // list). A failed call or a non-zero status is returned at once.
    virtual qmErrorCode getServerInfo(uint32_t reserved, bool* flagA, bool* collaboration, uint32_t* valueC,
                                      std::string* text, std::vector<std::string>* names) = 0;
    virtual qmErrorCode startSession(uint32_t pipes, bool desktopSharing, const char* clientHost,
                                     bool collaborative, const char* sessionName,
                                     const std::vector<uint32_t>& screens) = 0;
    virtual qmErrorCode startExplicitSession(const char* videoGroup, const char* clientHost, bool collaborative,
                                             const char* sessionName) = 0;
    virtual qmErrorCode startGroupSession(const char* videoGroup, uint32_t blobLength, const uint8_t* blob,
                                          bool collaborative, const char* clientHost, const char* sessionName,
                                          const std::vector<uint32_t>& screens) = 0;
    virtual qmErrorCode joinSession(const char* clientHost, const char* sessionName);
    // The reply's status, or the call's failure.
    virtual qmErrorCode stopSession(const char* sessionName);
    // Decodes the notice of that id (its body through the connection's event buffer) into a new
    // event; null for an id that is not a notice or a body that could not be read.
    virtual std::unique_ptr<qmXQuarvelEvent> readEvent(uint32_t id);
    // One-way answer to a join request; always 0.
    virtual qmErrorCode answerJoinRequest(int32_t requestId, bool accepted);

    const qmRPCMessageSet& messages() const { return *messages_; }

protected:
    qmXClientServerProtocol(qmRPCConnection* connection, std::unique_ptr<qmRPCMessageSet> messages)
        : connection_(connection), messages_(std::move(messages)) {}
    // A one-way request under the protocol lock.
    qmErrorCode send(const qmRPCMessage& request);

    qmRPCConnection* connection_;
    std::unique_ptr<qmRPCMessageSet> messages_;
};
