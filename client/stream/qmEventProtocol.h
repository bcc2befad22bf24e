// The event connection of a running session: input and parameter changes, each sent whole.
#pragma once
#include "qmDisplay.h"
#include "qmSessionProtocols.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class qmXClientEVProtocol {
  public:
    static std::unique_ptr<qmXClientEVProtocol> create(uint16_t major, uint16_t minor) {
        return qmCreateForRevision<qmXClientEVProtocol>(major, minor, "qmXClientEVProtocol");
    }
    explicit qmXClientEVProtocol(uint16_t minor);

    uint16_t minor() const { return minor_; }
    // Each send writes one whole message under the handler's lock, so that the user-interface
    // thread and the session thread never interleave on the socket. Bytes written or -1.
    long sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength);
    long sendDisplayCaps(qmSocketHandle socket, uint32_t capabilities);
    // Key, pointer or expose (by window id through the registry); 0 for an expose of a window
    // without an id, the type's number for other types.
    long sendInput(qmSocketHandle socket, const qmInputEvent& input);
    long sendCompressor(qmSocketHandle socket, int32_t id);
    long sendSpoiling(qmSocketHandle socket, uint32_t mode);
    // Revision (3,5) only; (3,4) sends nothing and succeeds.
    bool sendZlib(qmSocketHandle socket, bool on);
    long sendScreens(qmSocketHandle socket, const std::vector<uint32_t>& screens);
    long sendExposeAll(qmSocketHandle socket);
    long sendSessionValue(qmSocketHandle socket, uint32_t value);
    long sendModeratedInput(qmSocketHandle socket, uint16_t value);
    long sendLatency(qmSocketHandle socket, uint32_t value);

  private:
    long send(qmSocketHandle socket, const qmRPCMessage& message);
    // A message of one value field.
    template <class Message, class Value> long sendValue(qmSocketHandle socket, Value value);
    uint16_t minor_;
    std::mutex sendLock_;
    qmRPCBuffer buffer_;
};
