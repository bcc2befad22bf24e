// A framed request/reply connection over a connected socket that queues the unsolicited
// messages (events) the peer interleaves with its replies.
#pragma once
#include "qmErrorCode.h"
#include "qmRPCEvent.h"
#include "qmRPCMessage.h"
#include "qmThread.h"

#include <atomic>
#include <deque>
#include <memory>

// How long a call waits for its reply: QM_SERVER_TIMEOUT seconds (a whole number from 1 to
// 86400), else 30.
int qmServerTimeoutSeconds();

class qmRPCConnection {
public:
    // Over a connected blocking socket; closing the socket stays the owner's job.
    explicit qmRPCConnection(qmSocketHandle socket, const qmRPCLimits& limits = qmSessionManagerLimits);
    qmRPCConnection(const qmRPCConnection&) = delete;
    qmRPCConnection& operator=(const qmRPCConnection&) = delete;

    // Declares the connection broken: queues exactly one DISCONNECT per connection.
    virtual void onDisconnect();
    // Shuts the socket down both ways and deletes the queued events.
    virtual ~qmRPCConnection();
    // Exchanges versions (3.5 offered): 0, the call's failure, the reply's status, or 16 when
    // the server's version is above 3.5.
    virtual qmErrorCode handshake();
    // Reads the body of an unsolicited message whose id was just read and makes its event (or
    // none). The base knows no events: Warning "Received unsupported event id 0x%x.", 1.
    virtual qmErrorCode createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event);
    virtual void enqueueEvent(std::unique_ptr<qmRPCEvent> event);
    virtual std::unique_ptr<qmRPCEvent> dequeueEvent();
    virtual void clearEvents();
    virtual bool isEventQueueEmpty();

    // Sends the request; with a reply object, waits for the reply of that id, decoding it into
    // the reply and queuing every event that comes first. 0, 1 when already broken, 3 when the
    // stream failed, no reply came within the time-out or a body could not be read whole within
    // it (the connection is then broken, with an Error). The reply's own status is the caller's
    // to examine.
    [[nodiscard]] qmErrorCode call(const qmRPCMessage& request, qmRPCMessage* reply);
    // Decodes the body of a message whose id was already read, through the event buffer; the
    // body must arrive within the time-out. 0, 1 when already broken, 3 (broken, with an Error).
    [[nodiscard]] qmErrorCode receiveBody(qmRPCMessage& message);
    // Reads and queues the events already waiting; with block set and an empty queue, waits
    // until one arrives. 0 or 3.
    qmErrorCode poll(bool block);
    // Hands out the oldest event, waiting for one when none is queued. 1 when there is still
    // none, 3 when the wait found the stream broken (its DISCONNECT is then queued).
    qmErrorCode getEvent(std::unique_ptr<qmRPCEvent>& event);
    // True if events are queued; otherwise false with noPoll set, else looks without waiting.
    bool hasEvent(bool noPoll);
    void version(uint16_t* major, uint16_t* minor) const {
        *major = major_;
        *minor = minor_;
    }

    bool isDisconnected() const { return disconnected_.load(); }
    qmSocketHandle socket() const { return socket_; }

protected:
    void setSocket(qmSocketHandle socket) { socket_ = socket; }
    qmRPCBuffer& callBuffer() { return callBuffer_; }

private:
    // Reads the 4 id bytes of the next message: true when all 4 arrived.
    bool readId(uint32_t* id);
    // Decodes the body of a message whose id was read, all of it within the time-out; on
    // failure reports it, shuts the socket down and declares the connection broken.
    bool readBody(qmRPCMessage& message, qmRPCBuffer& buffer);

    std::atomic<bool> disconnected_{false};
    qmSocketHandle socket_;
    qmLock queueLock_;
    std::deque<std::unique_ptr<qmRPCEvent>> queue_;
    uint16_t major_ = 3;
    uint16_t minor_ = 5;
    qmRPCBuffer callBuffer_;
    qmRPCBuffer eventBuffer_;
};
