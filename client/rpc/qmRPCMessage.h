// The base of every message class, and the one template that makes a message class out of a
// declared field list (see qmRPCMarshal.h).
#pragma once
#include "qmRPCMarshal.h"
#include "qmSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// A message's name as a template argument, so that a family of messages declared by one template
// names each member beside its id.
template <size_t N> struct qmMessageName {
    char text[N];
    // NOLINTNEXTLINE(google-explicit-constructor): built from the literal in the template argument
    constexpr qmMessageName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

class qmRPCMessage {
public:
    explicit qmRPCMessage(uint32_t id) : id_(id) {}
    virtual ~qmRPCMessage() = default;
    qmRPCMessage(const qmRPCMessage&) = default;
    qmRPCMessage& operator=(const qmRPCMessage&) = delete;

    virtual uint32_t getId() const { return id_; }

    // Encodes the whole message (id first) and writes it; the bytes written or -1.
    long marshalAndSend(qmSocketHandle socket, qmRPCBuffer& buffer) const {
        qmSocketSink sink(socket);
        return encode(sink, buffer);
    }
    // Reads and decodes the body of a message whose id was already read; the bytes consumed
    // including the 4 id bytes, or -1 (short read, failed read, or a length past the limits).
    long receiveAndUnmarshal(qmSocketHandle socket, qmRPCBuffer& buffer) {
        qmSocketSource source(socket);
        return decode(source, buffer);
    }

    // The same against any byte sink or source.
    virtual long encode(qmRPCSink& sink, qmRPCBuffer& buffer) const = 0;
    virtual long decode(qmRPCSource& source, qmRPCBuffer& buffer) = 0;

    // The message's name and its fields on one line, texts and lists cut after `limit` items.
    virtual const char* name() const = 0;
    virtual std::string describe(size_t limit = 16) const = 0;

private:
    const uint32_t id_;
};

// A message class: the declared fields (Fields) with the encoder and decoder over them. The
// default constructor zeroes every field (for receiving); the value constructor takes every
// field in wire order (for sending), e.g. JoinSessionReq({host, name}).
template <class Fields> class qmRPCMessageOf final : public qmRPCMessage, public Fields {
public:
    static constexpr uint32_t kId = Fields::kId;

    qmRPCMessageOf() : qmRPCMessage(Fields::kId), Fields{} {}
    explicit qmRPCMessageOf(const Fields& fields) : qmRPCMessage(Fields::kId), Fields(fields) {}

    long encode(qmRPCSink& sink, qmRPCBuffer& buffer) const override {
        qm_rpc::Encoder e(sink, buffer);
        if (!e.integer(getId()) || !qm_rpc::encodeFields<Fields>(e, *this) || !e.flush()) return -1;
        return e.total();
    }

    long decode(qmRPCSource& source, qmRPCBuffer& buffer) override {
        qm_rpc::Decoder d(source, buffer);
        auto* self = reinterpret_cast<uint8_t*>(static_cast<Fields*>(this));
        if (!qm_rpc::decodeFields<Fields>(d, qm_rpc::Place{self, 0})) return -1;
        return d.total() + 4;
    }

    const char* name() const override { return Fields::kName; }

    std::string describe(size_t limit) const override {
        std::string out = Fields::kName;
        if constexpr (qm_rpc::fieldCount<Fields>() > 0) {
            out += " ";
            qm_rpc::describeFields<Fields>(out, *this, limit);
        }
        return out;
    }
};
