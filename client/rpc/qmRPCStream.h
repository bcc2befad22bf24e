// Where encoded bytes go and where received bytes come from: a connected socket in the client
// and the server, a memory range in tests and the fuzz targets.
#pragma once
#include "qmSocket.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Writes bytes; returns the count written (fewer on a stalled stream) or -1.
class qmRPCSink {
public:
    virtual ~qmRPCSink() = default;
    virtual long write(const void* bytes, size_t length) = 0;
};

// Reads exactly length bytes unless the stream ends; returns the count read or -1.
class qmRPCSource {
public:
    virtual ~qmRPCSource() = default;
    virtual long read(void* buffer, size_t length) = 0;
};

class qmSocketSink final : public qmRPCSink {
public:
    explicit qmSocketSink(qmSocketHandle socket) : socket_(socket) {}
    long write(const void* bytes, size_t length) override { return sendAll(socket_, bytes, length); }

private:
    qmSocketHandle socket_;
};

class qmSocketSource final : public qmRPCSource {
public:
    explicit qmSocketSource(qmSocketHandle socket) : socket_(socket) {}
    long read(void* buffer, size_t length) override { return receiveAll(socket_, buffer, length); }

private:
    qmSocketHandle socket_;
};

class qmMemorySink final : public qmRPCSink {
public:
    long write(const void* bytes, size_t length) override {
        const auto* p = static_cast<const uint8_t*>(bytes);
        bytes_.insert(bytes_.end(), p, p + length);
        return long(length);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Hands out the bytes of a range once; the end of the range reads like a closed stream.
class qmMemorySource final : public qmRPCSource {
public:
    qmMemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    long read(void* buffer, size_t length) override {
        size_t n = length < size_ - pos_ ? length : size_ - pos_;
        if (n) std::memcpy(buffer, bytes_ + pos_, n);
        pos_ += n;
        return long(n);
    }
    size_t consumed() const { return pos_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};
