#include "qmSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Windows Sockets numbers are the Berkeley names offset by 10000.
struct ErrnoMap {
    int err;
    qmErrorCode wsa;
};
constexpr ErrnoMap errnoMap[] = {
    {EINTR, 10004},           {EBADF, 10009},         {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},        {EMFILE, 10024},
    {EWOULDBLOCK, 10035},     {EAGAIN, 10035},        {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},      {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},  {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},      {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {EPIPE, 10054},           {ENOBUFS, 10055},       {ENOMEM, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},      {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061},
    {ELOOP, 10062},           {ENAMETOOLONG, 10063},  {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},     {EUSERS, 10068},
    {EDQUOT, 10069},          {ESTALE, 10070},        {EREMOTE, 10071},
};

void setLastErrno(int err) { qmSetSocketLastError(qmSocketErrorFromErrno(err)); }

sockaddr_in makeAddress(uint32_t addressNet, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = addressNet;
    return sa;
}

} // namespace

qmErrorCode qmSocketStartup() { return NoError; }
void qmSocketCleanup() {}

qmErrorCode qmSocketErrorFromErrno(int err) {
    for (const ErrnoMap& m : errnoMap)
        if (m.err == err) return m.wsa;
    return qmOsError(err);
}

qmErrorCode qmSocketErrorFromResolver(int gaiError) {
    switch (gaiError) {
    case EAI_NONAME: return 11001;   // host not found
    case EAI_AGAIN: return 11002;    // try again
    case EAI_FAIL: return 11003;     // non-recoverable
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;   // valid name, no address
#endif
    case EAI_FAMILY: return 10047;
    case EAI_MEMORY: return 10055;
    case EAI_SYSTEM: return qmSocketErrorFromErrno(errno);
    default: return 11003;
    }
}

int qmSocketProtocolNumber(const char* name) {
    protoent entry{};
    protoent* result = nullptr;
    char scratch[1024];
    if (getprotobyname_r(name, &entry, scratch, sizeof scratch, &result) != 0 || !result) return 0;
    return result->p_proto;
}

qmSocketHandle qmSocketCreateStream(int protocol) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        setLastErrno(errno);
        return qmInvalidSocket;
    }
    return fd;
}

namespace {

thread_local qmSocketWaitHook waitHook = nullptr;

// poll for one descriptor, interrupted calls resumed; with the thread's wait hook, in slices
// with the hook's work between them.
int pollOne(pollfd& pfd, int timeoutMs) {
    int rc;
    if (!waitHook) {
        do {
            rc = ::poll(&pfd, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        return rc;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        waitHook();
        int slice = 50;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            slice = int(std::max<int64_t>(0, std::min<int64_t>(slice, left)));
        }
        rc = ::poll(&pfd, 1, slice);
        if (rc < 0 && errno == EINTR) continue;
        if (rc != 0 || (timeoutMs >= 0 && Clock::now() >= deadline)) return rc;
    }
}

// Waits until a connection attempt in progress has ended (the socket turns writable) and
// returns its result as an errno value; ETIMEDOUT when timeoutMs (negative: no limit) passes.
int finishConnect(qmSocketHandle socket, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? int(left) : 0;
        }
        pollfd pfd{socket, POLLOUT, 0};
        int rc = pollOne(pfd, wait);
        if (rc < 0) return errno;
        if (rc == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
        return err;
    }
}

} // namespace

bool qmSocketConnect(qmSocketHandle socket, uint32_t addressNet, uint16_t port, int timeoutMs) {
    sockaddr_in sa = makeAddress(addressNet, port);
    const int flags = ::fcntl(socket, F_GETFL);
    const bool limited = timeoutMs >= 0 && flags >= 0;
    if (limited) ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        err = errno;
        // An interrupted connect goes on in the kernel (calling again only says EALREADY), as
        // does one on a non-blocking socket: wait for its end and read its result.
        if (err == EINTR || err == EINPROGRESS) err = finishConnect(socket, limited ? timeoutMs : -1);
    }
    if (limited) ::fcntl(socket, F_SETFL, flags);
    if (err != 0) {
        setLastErrno(err);
        return false;
    }
    return true;
}

namespace {

// reuse: the address may be taken while connections of an earlier owner wind down. Two sockets
// that both allow it may also share a port while neither listens, so a port kept for later
// listening must not allow it.
qmSocketHandle bindNew(uint32_t addressNet, uint16_t port, bool reuse) {
    qmSocketHandle fd = qmSocketCreateStream(0);
    if (fd == qmInvalidSocket) return fd;
    if (reuse) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in sa = makeAddress(addressNet, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        int err = errno;
        ::close(fd);
        setLastErrno(err);
        return qmInvalidSocket;
    }
    return fd;
}

} // namespace

qmSocketHandle qmSocketBind(uint32_t addressNet, uint16_t port) {
    return bindNew(addressNet, port, false);
}

bool qmSocketStartListening(qmSocketHandle socket, int backlog) {
    if (::listen(socket, backlog) == 0) return true;
    setLastErrno(errno);
    return false;
}

qmSocketHandle qmSocketListen(uint32_t addressNet, uint16_t port, int backlog) {
    qmSocketHandle fd = bindNew(addressNet, port, true);
    if (fd == qmInvalidSocket) return fd;
    if (!qmSocketStartListening(fd, backlog)) {
        const int err = errno;
        ::close(fd);
        setLastErrno(err);
        return qmInvalidSocket;
    }
    return fd;
}

uint16_t qmSocketLocalPort(qmSocketHandle socket) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return 0;
    return ntohs(sa.sin_port);
}

qmSocketHandle qmSocketAccept(qmSocketHandle listener, uint32_t* peerNet) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd;
    do {
        fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setLastErrno(errno);
        return qmInvalidSocket;
    }
    if (peerNet) *peerNet = sa.sin_addr.s_addr;
    return fd;
}

long qmSocketSend(qmSocketHandle socket, const void* bytes, size_t length) {
    ssize_t n;
    do {
        n = ::send(socket, bytes, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setLastErrno(errno);
        return -1;
    }
    return long(n);
}

long qmSocketReceive(qmSocketHandle socket, void* buffer, size_t length) {
    ssize_t n;
    do {
        n = ::recv(socket, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setLastErrno(errno);
        return -1;
    }
    return long(n);
}

long sendAll(qmSocketHandle socket, const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t sent = 0;
    while (sent < length) {
        long n = qmSocketSend(socket, p + sent, length - sent);
        if (n < 0) return -1;
        if (n == 0) break;
        sent += size_t(n);
    }
    return long(sent);
}

long receiveAll(qmSocketHandle socket, void* buffer, size_t length) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t received = 0;
    while (received < length) {
        long n = qmSocketReceive(socket, p + received, length - received);
        if (n == 0) break;
        if (n < 0) {
            if (qmSocketLastError() == qmSocketWouldBlock) continue; // would block: try again at once
            return -1;
        }
        received += size_t(n);
    }
    return long(received);
}

int qmSocketWaitReadable(qmSocketHandle socket, int timeoutMs) {
    // poll in place of select: the same answer without the descriptor-number limit.
    pollfd pfd{socket, POLLIN, 0};
    const int rc = pollOne(pfd, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc < 0) {
        setLastErrno(errno);
        return -1;
    }
    if (rc > 0 && (pfd.revents & POLLNVAL)) {
        setLastErrno(EBADF);
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

void qmSetSocketWaitHook(qmSocketWaitHook hook) {
    waitHook = hook;
}

void qmSocketShutdown(qmSocketHandle socket, int how) {
    if (socket < 0) return;
    int h = how == qmShutdownReceive ? SHUT_RD : how == qmShutdownSend ? SHUT_WR : SHUT_RDWR;
    ::shutdown(socket, h);
}

void qmSocketClose(qmSocketHandle socket) {
    if (socket >= 0) ::close(socket);
}

bool qmSocketSetNoDelay(qmSocketHandle socket, bool on) {
    int v = on ? 1 : 0;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) < 0) {
        setLastErrno(errno);
        return false;
    }
    return true;
}

bool qmParseIPv4(const char* dotted, uint32_t* addressNet) {
    in_addr a{};
    if (!dotted || inet_pton(AF_INET, dotted, &a) != 1) return false;
    *addressNet = a.s_addr;
    return true;
}

std::string qmFormatIPv4(uint32_t addressNet) {
    in_addr a{};
    a.s_addr = addressNet;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool qmResolveIPv4(const char* host, uint32_t* addressNet) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0 || !list) {
        qmSetSocketLastError(rc != 0 ? qmSocketErrorFromResolver(rc) : 11001);
        return false;
    }
    *addressNet = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return true;
}

bool qmReverseLookupIPv4(uint32_t addressNet, std::string& name) {
    sockaddr_in sa = makeAddress(addressNet, 0);
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
        return false;
    name = host;
    return true;
}

bool qmGetHostName(char* buffer, size_t size) {
    if (size == 0) return false;
    if (::gethostname(buffer, size) < 0) {
        setLastErrno(errno);
        buffer[0] = '\0';
        return false;
    }
    buffer[size - 1] = '\0';
    return true;
}

std::vector<qmInterfaceInfo> qmInterfaceList() {
    std::vector<qmInterfaceInfo> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        setLastErrno(errno);
        return out;
    }
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        out.push_back({reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr, (it->ifa_flags & IFF_UP) != 0,
                       (it->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(list);
    return out;
}

std::vector<uint32_t> qmInterfaceAddresses() {
    std::vector<uint32_t> out;
    for (const qmInterfaceInfo& i : qmInterfaceList())
        if (i.up) out.push_back(i.addressNet);
    return out;
}

bool qmSocketBind(qmSocketHandle socket, uint32_t addressNet, uint16_t port) {
    sockaddr_in sa = makeAddress(addressNet, port);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        setLastErrno(errno);
        return false;
    }
    return true;
}
