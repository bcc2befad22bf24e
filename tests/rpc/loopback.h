// A connected pair of TCP sockets on 127.0.0.1 for tests: one end plays the client, the other
// the peer whose bytes a test writes and reads directly.
#pragma once
#include "qmSocket.h"

#include <cstdint>
#include <string>
#include <vector>

struct LoopbackPair {
    qmSocketHandle client = qmInvalidSocket;
    qmSocketHandle peer = qmInvalidSocket;

    LoopbackPair() {
        uint32_t loopback = 0;
        qmParseIPv4("127.0.0.1", &loopback);
        qmSocketHandle listener = qmSocketListen(loopback, 0, 1);
        if (listener == qmInvalidSocket) return;
        uint16_t port = qmSocketLocalPort(listener);
        client = qmSocketCreateStream(0);
        // The listener's backlog completes the connection before accept.
        if (client != qmInvalidSocket && qmSocketConnect(client, loopback, port) &&
            qmSocketWaitReadable(listener, 5000) == 1)
            peer = qmSocketAccept(listener);
        qmSocketClose(listener);
    }
    ~LoopbackPair() {
        qmSocketClose(client);
        qmSocketClose(peer);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    bool ok() const { return client != qmInvalidSocket && peer != qmInvalidSocket; }

    // Writes raw bytes from the peer's end.
    bool peerWrite(const std::vector<uint8_t>& bytes) const {
        return sendAll(peer, bytes.data(), bytes.size()) == long(bytes.size());
    }
    // Reads what the client sent, waiting up to timeoutMs for exactly n bytes.
    std::vector<uint8_t> peerRead(size_t n, int timeoutMs = 5000) const {
        std::vector<uint8_t> out;
        while (out.size() < n) {
            if (qmSocketWaitReadable(peer, timeoutMs) != 1) break;
            uint8_t chunk[4096];
            size_t want = n - out.size() < sizeof chunk ? n - out.size() : sizeof chunk;
            long got = qmSocketReceive(peer, chunk, want);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
        }
        return out;
    }
    // Everything the client has sent so far (waits briefly for the first byte).
    std::vector<uint8_t> peerDrain(int timeoutMs = 1000) const {
        std::vector<uint8_t> out;
        int wait = timeoutMs;
        while (qmSocketWaitReadable(peer, wait) == 1) {
            uint8_t chunk[4096];
            long got = qmSocketReceive(peer, chunk, sizeof chunk);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
            wait = 50;
        }
        return out;
    }
};

// Byte-building helpers for scripted peers.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes& u8(uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& u16(uint16_t x) {
        v.push_back(uint8_t(x >> 8));
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes& u32(uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
        return *this;
    }
    Bytes& raw(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& add(const std::vector<uint8_t>& more) {
        v.insert(v.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& str(const std::string& s) { return u32(uint32_t(s.size())).raw(s); }
};
