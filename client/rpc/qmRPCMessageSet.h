// A protocol version's messages by id: which ids it defines, and a factory that makes the class
// of an id and decodes its body.
#pragma once
#include "qmRPCMessage.h"

#include <memory>

class qmRPCMessageSet {
public:
    virtual ~qmRPCMessageSet() = default;

    virtual bool isKnownId(uint32_t id) const = 0;
    // A new default-constructed message of that id; null for an id the set does not define.
    virtual std::unique_ptr<qmRPCMessage> make(uint32_t id) const = 0;

    // Reads the 4 id bytes, then as createById. -1 when fewer than 4 arrive.
    long receiveById(qmRPCSource& source, std::unique_ptr<qmRPCMessage>& out, qmRPCBuffer& buffer);
    // Makes the message of an id already read and decodes its body: its byte count or -1. An id
    // the set does not define makes nothing, records the error and the id, and gives 0.
    long createById(qmRPCSource& source, uint32_t id, std::unique_ptr<qmRPCMessage>& out,
                    qmRPCBuffer& buffer);

    long receiveById(qmSocketHandle socket, std::unique_ptr<qmRPCMessage>& out, qmRPCBuffer& buffer) {
        qmSocketSource source(socket);
        return receiveById(source, out, buffer);
    }
    long createById(qmSocketHandle socket, uint32_t id, std::unique_ptr<qmRPCMessage>& out,
                    qmRPCBuffer& buffer) {
        qmSocketSource source(socket);
        return createById(source, id, out, buffer);
    }

    // The error flag, cleared by reading it; the id that set it.
    bool takeError() {
        bool e = error_;
        error_ = false;
        return e;
    }
    uint32_t badId() const { return badId_; }

private:
    bool error_ = false;
    uint32_t badId_ = 0;
};

// The set of the listed message classes.
template <class... Messages> class qmRPCMessageSetOf final : public qmRPCMessageSet {
public:
    bool isKnownId(uint32_t id) const override { return ((id == Messages::kId) || ...); }
    std::unique_ptr<qmRPCMessage> make(uint32_t id) const override {
        std::unique_ptr<qmRPCMessage> out;
        (void)((id == Messages::kId && (out = std::make_unique<Messages>(), true)) || ...);
        return out;
    }
};

inline long qmRPCMessageSet::createById(qmRPCSource& source, uint32_t id, std::unique_ptr<qmRPCMessage>& out,
                                        qmRPCBuffer& buffer) {
    out = make(id);
    if (!out) {
        error_ = true;
        badId_ = id;
        return 0;
    }
    return out->decode(source, buffer);
}

inline long qmRPCMessageSet::receiveById(qmRPCSource& source, std::unique_ptr<qmRPCMessage>& out,
                                         qmRPCBuffer& buffer) {
    out.reset();
    uint8_t bytes[4];
    if (source.read(bytes, 4) != 4) return -1;
    uint32_t id;
    getU32(bytes, &id);
    long n = createById(source, id, out, buffer);
    return n;
}
