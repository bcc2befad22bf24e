// The socket layer: IPv4 stream sockets, name resolution and the interface list, wrapped once.
// Every failure leaves the Windows Sockets number of the error (10000..11004) in the calling
// thread's socket last-error value (qmSocketLastError), so that qmErrorString gives the socket
// table's texts. Addresses are IPv4 in network byte order, as they travel on the wire.
#pragma once
#include "qmErrorCode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using qmSocketHandle = int32_t;
constexpr qmSocketHandle qmInvalidSocket = -1;
// The socket last-error value of a non-blocking call that would have blocked.
constexpr int qmSocketWouldBlock = 10035;

// Start-up and clean-up of the socket layer: nothing to do on this system, always 0.
qmErrorCode qmSocketStartup();
void qmSocketCleanup();

// The Windows Sockets number for an errno value (an unmapped value becomes a marked
// operating-system code), and the same for a resolver (getaddrinfo) failure.
qmErrorCode qmSocketErrorFromErrno(int err);
qmErrorCode qmSocketErrorFromResolver(int gaiError);

// The protocol number of a protocol name ("tcp"), 0 when the name is unknown.
int qmSocketProtocolNumber(const char* name);

// A new blocking IPv4 stream socket, or qmInvalidSocket with the last error set.
qmSocketHandle qmSocketCreateStream(int protocol);

// Connects to address:port, waiting at most timeoutMs (negative: as long as the system tries;
// a time-out is error 10060); false with the last error set. A signal does not end the attempt.
bool qmSocketConnect(qmSocketHandle socket, uint32_t addressNet, uint16_t port, int timeoutMs = -1);

// A listening socket bound to address:port (port 0 picks a free one); qmInvalidSocket with the
// last error set. The address is reusable at once after the previous owner ended.
qmSocketHandle qmSocketListen(uint32_t addressNet, uint16_t port, int backlog);
// The same in two steps: a socket bound to address:port that refuses connections but keeps the
// port for its owner (no other socket of the machine takes it meanwhile, not even as the local
// port of a connection or a listener that allows reuse), then its listening; false with the last
// error set. The port is not reusable while an earlier owner's connections wind down.
qmSocketHandle qmSocketBind(uint32_t addressNet, uint16_t port);
bool qmSocketStartListening(qmSocketHandle socket, int backlog);
// The local port of a bound socket, 0 when unknown.
uint16_t qmSocketLocalPort(qmSocketHandle socket);
// Accepts one connection; qmInvalidSocket with the last error set. The peer's address is
// stored when peerNet is given.
qmSocketHandle qmSocketAccept(qmSocketHandle listener, uint32_t* peerNet = nullptr);

// One send or receive call: the byte count, 0 for an orderly close (receive), -1 with the last
// error set. Sending never raises a signal when the peer has gone.
long qmSocketSend(qmSocketHandle socket, const void* bytes, size_t length);
long qmSocketReceive(qmSocketHandle socket, void* buffer, size_t length);

// The stream functions. sendAll returns the bytes sent (fewer than asked when a send moved
// nothing) or -1; receiveAll returns the bytes received (fewer than asked when the peer closed)
// or -1. A receive that would block is retried at once.
long sendAll(qmSocketHandle socket, const void* bytes, size_t length);
long receiveAll(qmSocketHandle socket, void* buffer, size_t length);

// Waits until the socket is readable: 1 readable (data or end of stream), 0 time-out, -1 failure
// with the last error set. A negative timeout waits without limit.
int qmSocketWaitReadable(qmSocketHandle socket, int timeoutMs);

// Work the calling thread does while one of its socket waits (a connect, a wait for readable
// data) blocks: called when the wait begins and about every 50 ms until it ends. The GUI thread
// repaints its windows this way while a login waits for a silent server. Null removes it; other
// threads' waits are untouched.
using qmSocketWaitHook = void (*)();
void qmSetSocketWaitHook(qmSocketWaitHook hook);

enum : int { qmShutdownReceive = 0, qmShutdownSend = 1, qmShutdownBoth = 2 };
void qmSocketShutdown(qmSocketHandle socket, int how);
void qmSocketClose(qmSocketHandle socket);
bool qmSocketSetNoDelay(qmSocketHandle socket, bool on);

// Dotted-quad parsing and formatting.
bool qmParseIPv4(const char* dotted, uint32_t* addressNet);
std::string qmFormatIPv4(uint32_t addressNet);
// Resolves a host name (or a dotted address) to its first IPv4 address; false with the last
// error set.
bool qmResolveIPv4(const char* host, uint32_t* addressNet);
// The host name registered for an address (reverse look-up); false when there is none.
bool qmReverseLookupIPv4(uint32_t addressNet, std::string& name);

// This machine's host name into buffer (terminated); false with the last error set.
bool qmGetHostName(char* buffer, size_t size);

// The IPv4 addresses of the interfaces that are up, loop-back included, in system order.
std::vector<uint32_t> qmInterfaceAddresses();
// Every IPv4 interface address with its up and loop-back flags, in system order.
struct qmInterfaceInfo {
    uint32_t addressNet = 0;
    bool up = false;
    bool loopback = false;
};
std::vector<qmInterfaceInfo> qmInterfaceList();

// Binds the socket to a local address with the given port (0: any free one); false with the
// last error set.
bool qmSocketBind(qmSocketHandle socket, uint32_t addressNet, uint16_t port);
