#include "qmRPCConnection.h"

#include "qmHandshakeMessages.h"
#include "qmMessage.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

int qmServerTimeoutSeconds() {
    const char* text = std::getenv("QM_SERVER_TIMEOUT");
    if (!text || !*text) return 30;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0 || value > 86400) return 30;
    return int(value);
}

qmRPCConnection::qmRPCConnection(qmSocketHandle socket, const qmRPCLimits& limits)
    : socket_(socket), callBuffer_(limits), eventBuffer_(limits) {}

qmRPCConnection::~qmRPCConnection() {
    qmSocketShutdown(socket_, qmShutdownBoth);
    clearEvents();
}

void qmRPCConnection::onDisconnect() {
    if (disconnected_.load()) return;
    enqueueEvent(std::make_unique<qmRPCEvent>(qmRPCEvent::kDisconnect));
    disconnected_.store(true);
}

qmErrorCode qmRPCConnection::handshake() {
    VersionReq request({major_, minor_});
    VersionRep reply;
    if (qmErrorCode rc = call(request, &reply)) return rc;
    if (reply.status) return reply.status;
    major_ = reply.major;
    minor_ = reply.minor;
    if (major_ > 3 || (major_ == 3 && minor_ > 5)) return ProtocolVersionNotSupported;
    return NoError;
}

qmErrorCode qmRPCConnection::createEvent(uint32_t id, std::unique_ptr<qmRPCEvent>& event) {
    event.reset();
    qmMessage(qmWarning, "Received unsupported event id 0x%x.", id);
    return InvalidArgument;
}

void qmRPCConnection::enqueueEvent(std::unique_ptr<qmRPCEvent> event) {
    qmLockGuard guard(queueLock_);
    queue_.push_back(std::move(event));
}

std::unique_ptr<qmRPCEvent> qmRPCConnection::dequeueEvent() {
    qmLockGuard guard(queueLock_);
    if (queue_.empty()) return nullptr;
    std::unique_ptr<qmRPCEvent> event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

void qmRPCConnection::clearEvents() {
    std::deque<std::unique_ptr<qmRPCEvent>> doomed;
    {
        qmLockGuard guard(queueLock_);
        doomed.swap(queue_);
    }
}

bool qmRPCConnection::isEventQueueEmpty() {
    qmLockGuard guard(queueLock_);
    return queue_.empty();
}

bool qmRPCConnection::readId(uint32_t* id) {
    uint8_t bytes[4];
    if (receiveAll(socket_, bytes, 4) != 4) return false;
    getU32(bytes, id);
    return true;
}

qmErrorCode qmRPCConnection::call(const qmRPCMessage& request, qmRPCMessage* reply) {
    if (disconnected_.load()) return InvalidArgument;
    if (request.marshalAndSend(socket_, callBuffer_) < 0) {
        onDisconnect();
        return ConnectionClosed;
    }
    if (!reply) return NoError;
    const int timeoutSeconds = qmServerTimeoutSeconds();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // A peer that accepted and then went silent must not hold the caller (a stop, a
        // log-out) for ever: past the time-out the connection counts as broken.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (qmSocketWaitReadable(socket_, int(std::max<int64_t>(left.count(), 0))) == 0) {
            qmMessage(qmError, "The session manager did not answer within %d s; the connection is closed",
                      timeoutSeconds);
            qmSocketShutdown(socket_, qmShutdownBoth);
            onDisconnect();
            return ConnectionClosed;
        }
        uint32_t id;
        // The break is left for the next poll to find.
        if (!readId(&id)) return ConnectionClosed;
        if (id == reply->getId()) {
            if (!readBody(*reply, callBuffer_)) return ConnectionClosed;
            return NoError;
        }
        std::unique_ptr<qmRPCEvent> event;
        (void)createEvent(id, event);
        if (event) enqueueEvent(std::move(event));
        // An event whose body could not be read broke the connection: no reply can follow.
        if (disconnected_.load()) return ConnectionClosed;
    }
}

bool qmRPCConnection::readBody(qmRPCMessage& message, qmRPCBuffer& buffer) {
    // A body once begun must arrive whole within the time-out: there is no length in front of
    // it, so a peer that claims more than it sends would otherwise hold the reader for ever.
    const int timeoutSeconds = qmServerTimeoutSeconds();
    qmDeadlineSocketSource source(socket_, timeoutSeconds * 1000);
    if (message.decode(source, buffer) >= 0) return true;
    if (source.timedOut())
        qmMessage(qmError,
                  "The session manager's message 0x%08x did not arrive whole within %d s; the "
                  "connection is closed",
                  message.getId(), timeoutSeconds);
    else
        qmMessage(qmError,
                  "The session manager sent a message 0x%08x that could not be read (cut short, or "
                  "a length or count past its limits); the connection is closed",
                  message.getId());
    // The stream is out of step from here: nothing more can be read from it.
    qmSocketShutdown(socket_, qmShutdownBoth);
    onDisconnect();
    return false;
}

qmErrorCode qmRPCConnection::receiveBody(qmRPCMessage& message) {
    if (disconnected_.load()) return InvalidArgument;
    return readBody(message, eventBuffer_) ? NoError : ConnectionClosed;
}

qmErrorCode qmRPCConnection::poll(bool block) {
    for (;;) {
        // Once broken the stream is out of step: nothing more is read, so DISCONNECT stays the
        // last event of the queue.
        if (disconnected_.load()) return ConnectionClosed;
        int timeout = block && isEventQueueEmpty() ? -1 : 0;
        int ready = qmSocketWaitReadable(socket_, timeout);
        if (ready != 1) {
            if (ready < 0) {
                onDisconnect();
                return ConnectionClosed;
            }
            return NoError;
        }
        uint32_t id;
        if (!readId(&id)) {
            onDisconnect();
            return ConnectionClosed;
        }
        std::unique_ptr<qmRPCEvent> event;
        (void)createEvent(id, event);
        if (event) enqueueEvent(std::move(event));
    }
}

qmErrorCode qmRPCConnection::getEvent(std::unique_ptr<qmRPCEvent>& event) {
    event.reset();
    if (isEventQueueEmpty()) {
        if (qmErrorCode rc = poll(true)) {
            return rc;
        }
    }
    {
        qmLockGuard guard(queueLock_);
        if (queue_.empty()) return InvalidArgument;
        event = std::move(queue_.front());
        queue_.pop_front();
    }
    return NoError;
}

bool qmRPCConnection::hasEvent(bool noPoll) {
    if (!isEventQueueEmpty()) return true;
    if (noPoll) return false;
    (void)poll(false);
    return !isEventQueueEmpty();
}
