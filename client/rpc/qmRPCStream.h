// Where encoded bytes go and where received bytes come from: a connected socket in the client
// and the server, a memory range in tests and the fuzz targets.
#pragma once
#include "qmSocket.h"

#include <algorithm>
#include <chrono>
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

// Reads from a socket like qmSocketSource, but the whole of what is read through it must arrive
// before a deadline set when it is made: a peer that announces more than it sends, or stops
// half-way, cannot hold the reader. Past the deadline a read returns what it has (a short count).
class qmDeadlineSocketSource final : public qmRPCSource {
  public:
    qmDeadlineSocketSource(qmSocketHandle socket, int timeoutMs)
        : socket_(socket),
          deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    long read(void* buffer, size_t length) override {
        auto* p = static_cast<uint8_t*>(buffer);
        size_t received = 0;
        while (received < length) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline_ - std::chrono::steady_clock::now());
            const int ready =
                qmSocketWaitReadable(socket_, int(std::max<int64_t>(left.count(), 0)));
            if (ready < 0) return -1;
            if (ready == 0) {
                timedOut_ = true;
                break;
            }
            const long n = qmSocketReceive(socket_, p + received, length - received);
            if (n == 0) break;
            if (n < 0) {
                if (qmSocketLastError() == qmSocketWouldBlock) continue;
                return -1;
            }
            received += size_t(n);
        }
        return long(received);
    }
    bool timedOut() const { return timedOut_; }

  private:
    qmSocketHandle socket_;
    std::chrono::steady_clock::time_point deadline_;
    bool timedOut_ = false;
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
