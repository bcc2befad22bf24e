#include "qmServerAccept.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {
std::mutex endedLock;
std::condition_variable endedSignal;
uint64_t endedCount = 0;
} // namespace

void qmServerConnectionEnded() {
    std::lock_guard<std::mutex> guard(endedLock);
    ++endedCount;
    endedSignal.notify_all();
}

qmSocketHandle qmServerAccept(qmSocketHandle listener, const std::function<bool()>& stopping) {
    for (;;) {
        if (qmSocketWaitReadable(listener, -1) < 0 || stopping()) return qmInvalidSocket;
        uint64_t ended;
        {
            std::lock_guard<std::mutex> guard(endedLock);
            ended = endedCount;
        }
        qmSocketHandle s = qmSocketAccept(listener);
        if (s != qmInvalidSocket) return s;
        if (stopping()) return qmInvalidSocket;
        // A connection that went away before it was taken leaves nothing readable, and the
        // wait above blocks again. One still queued means the server is out of descriptors or
        // memory: wait until one of its connections ends (or a while, when others free them).
        if (qmSocketWaitReadable(listener, 0) == 1) {
            std::unique_lock<std::mutex> guard(endedLock);
            endedSignal.wait_for(guard, std::chrono::seconds(1), [&] { return endedCount != ended; });
        }
    }
}

qmSocketHandle qmServerListenAndAnnounce(const char* program, uint16_t& port) {
    uint32_t any = 0;
    qmSocketHandle listener = qmSocketListen(any, port, 16);
    if (listener == qmInvalidSocket) {
        std::fprintf(stderr, "%s: cannot listen on port %u: %s\n", program, port,
                     qmErrorString(qmSocketLastError()));
        return qmInvalidSocket;
    }
    port = qmSocketLocalPort(listener);
    std::printf("%u\n", port);
    std::fflush(stdout);
    return listener;
}
