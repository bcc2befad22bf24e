// The growable byte buffer a connection marshals and receives through, the per-protocol caps on
// what a peer may announce, and the bounds-checked big-endian reader and writer over it.
#pragma once
#include "qmByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Upper bounds for one received message. A peer announcing more has sent a bad message: the
// receive fails like a short read and the connection is declared broken. Without them a peer
// could make the client allocate whatever it announces.
struct qmRPCLimits {
    uint32_t maxString;   // bytes of one string
    uint32_t maxBlob;     // bytes of one blob
    uint32_t maxCount;    // elements of one array
    size_t maxMessage;    // buffer bytes one decoded message may occupy (texts, tables, fixed runs)
};

// Session-manager and authentication protocols: texts are names, prompts and notices, lists are
// users, screens and server names; a token is a handful of prompts. Generous, yet small enough
// that the worst message costs a megabyte.
constexpr qmRPCLimits qmSessionManagerLimits{65536, 65536, 4096, size_t(1) << 20};

// A connection's buffer: starts zero-filled at 16384 bytes, only grows, and never past the
// limits' message size plus the initial size.
class qmRPCBuffer {
public:
    static constexpr size_t kInitialSize = 16384;

    explicit qmRPCBuffer(const qmRPCLimits& limits = qmSessionManagerLimits)
        : bytes_(kInitialSize, 0), limits_(limits) {}
    qmRPCBuffer(const qmRPCBuffer&) = delete;
    qmRPCBuffer& operator=(const qmRPCBuffer&) = delete;

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

    // Makes the buffer hold at least n bytes (new bytes are zero); false when n passes the cap.
    // The storage may move: callers re-derive every address into it afterwards.
    [[nodiscard]] bool ensure(size_t n) {
        if (n <= bytes_.size()) return true;
        if (n > limits_.maxMessage && n > kInitialSize) return false;
        bytes_.resize(n, 0);
        return true;
    }

    const qmRPCLimits& limits() const { return limits_; }
    void setLimits(const qmRPCLimits& limits) { limits_ = limits; }

private:
    std::vector<uint8_t> bytes_;
    qmRPCLimits limits_;
};

// Reads big-endian fields from a byte range; every get checks that the bytes are there.
class qmWireReader {
public:
    qmWireReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    [[nodiscard]] bool getU8(uint8_t* v) { return take(1) && (::getU8(bytes_ + pos_ - 1, v), true); }
    [[nodiscard]] bool getU16(uint16_t* v) { return take(2) && (::getU16(bytes_ + pos_ - 2, v), true); }
    [[nodiscard]] bool getU32(uint32_t* v) { return take(4) && (::getU32(bytes_ + pos_ - 4, v), true); }
    // The one little-endian field on the wire: the inflated length in front of zlib data.
    [[nodiscard]] bool getU32LE(uint32_t* v) { return take(4) && (::getU32(bytes_ + pos_ - 4, v, false), true); }
    [[nodiscard]] bool getI32(int32_t* v) {
        uint32_t u;
        if (!getU32(&u)) return false;
        *v = int32_t(u);
        return true;
    }
    // The address of the next n bytes, consumed; null when fewer remain.
    const uint8_t* getBytes(size_t n) { return take(n) ? bytes_ + pos_ - n : nullptr; }

    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

private:
    bool take(size_t n) {
        if (n > size_ - pos_) return false;
        pos_ += n;
        return true;
    }
    const uint8_t* bytes_;
    size_t size_;
    size_t pos_ = 0;
};

// Appends big-endian fields to a buffer from a write position, growing it before each put.
class qmWireWriter {
public:
    explicit qmWireWriter(qmRPCBuffer& buffer, size_t position = 0) : buffer_(buffer), pos_(position) {}

    [[nodiscard]] bool putU8(uint8_t v) { return room(1) && (::putU8(at(1), v), true); }
    [[nodiscard]] bool putU16(uint16_t v) { return room(2) && (::putU16(at(2), v), true); }
    [[nodiscard]] bool putU32(uint32_t v) { return room(4) && (::putU32(at(4), v), true); }

    size_t position() const { return pos_; }
    void rewind() { pos_ = 0; }
    const uint8_t* data() const { return buffer_.data(); }

private:
    bool room(size_t n) { return buffer_.ensure(pos_ + n); }
    uint8_t* at(size_t n) {
        uint8_t* p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }
    qmRPCBuffer& buffer_;
    size_t pos_;
};
