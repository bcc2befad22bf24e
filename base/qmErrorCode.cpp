#include "qmErrorCode.h"

#include "qmSystem.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace {

const char* const ownTexts[] = {
    "No error",
    "Invalid argument",
    "No space",
    "Connection closed",
    "Already active",
    "No entry",
    "Resource busy",
    "Authorization failed",
    "No memory",
    "Resource limits exceeded",
    "Not enough resources",
    "Bad state",
    "Invalid parameter cast",
    "Connection failed",
    "Pipe not reserved",
    nullptr, // 15 is not assigned
    "Protocol version not supported",
    "Need to try again",
    "Join rejected",
    "Invalid server module",
    "No X Server",
};

const char* const invalidText = "invalid error code";

struct SocketText {
    qmErrorCode code;
    const char* text;
};

// Texts quoted exactly, trailing blanks and inner quotation marks included.
const SocketText socketTexts[] = {
    {10000, "\r\n(10000) No Error "},
    {10004, "\r\n(10004) The (blocking) call was canceled through WSACancelBlockingCall."},
    {10009, "\r\n(10009) Bad file number "},
    {10013, "\r\n(10013) Attempt to connect datagram socket to broadcast address failed because setsockopt option SO_BROADCAST is not enabled."},
    {10014, "\r\n(10014) The buf parameter is not completely contained in a valid part of the user address space."},
    {10022, "\r\n(10022) The socket has not been bound with bind, or an unknown flag was specified, or MSG_OOB was specified for a socket with SO_OOBINLINE enabled or (for byte stream sockets only) len was zero or negative."},
    {10024, "\r\n(10024) Too many open files "},
    {10035, "\r\n(10035) The socket is marked as nonblocking and the receive operation would block."},
    {10036, "\r\n(10036) A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a callback function."},
    {10037, "\r\n(10037) Operation already in progress"},
    {10038, "\r\n(10038) The descriptor is not a socket."},
    {10039, "\r\n(10039) Destination address required"},
    {10040, "\r\n(10040) The message was too large to fit into the specified buffer and was truncated."},
    {10041, "\r\n(10041) Protocol wrong type for socket."},
    {10042, "\r\n(10042) Bad protocol option."},
    {10043, "\r\n(10043) Protocol not supported."},
    {10044, "\r\n(10044) Socket type not supported."},
    {10045, "\r\n(10045) MSG_OOB was specified, but the socket is not stream-style such as type SOCK_STREAM, out-of-band data is not supported in the communication domain associated with this socket, or the socket is unidirectional and supports only send operations."},
    {10046, "\r\n(10046) Protocol family not supported."},
    {10047, "\r\n(10047) Address family not supported by protocol family."},
    {10048, "\r\n(10048) Address already in use."},
    {10051, "\r\n(10051)* The network cannot be reached from this host at this time"},
    {10053, "\r\n(10053) The virtual circuit was terminated due to a time-out or other failure. The application should close the socket as it is no longer usable."},
    {10054, "\r\n(10054) virtual circuit was reset by the remote side executing a \",hard\" or \",abortive\" close. The application should close the socket as it is no longer usable. On a UDP datagram socket this error would indicate that a previous send operation resulted in an ICMP 'Port Unreachable' message."},
    {10055, "\r\n(10055) No buffer space available."},
    {10056, "\r\n(10056) Socket is already connected."},
    {10057, "\r\n(10057) The socket is not connected."},
    {10058, "\r\n(10058) The socket has been shut down; it is not possible to recv on a socket after shutdown has been invoked with 'how' set to SD_RECEIVE or SD_BOTH."},
    {10059, "\r\n(10059) Too many references, can't splice."},
    {10060, "\r\n(10060) The connection has been dropped because of a network failure or because the peer system failed to respond."},
    {10061, "\r\n(10061) Connection refused."},
    {10062, "\r\n(10062) Too many levels of symbolic links."},
    {10063, "\r\n(10063) File name too long."},
    {10064, "\r\n(10064) Host is down."},
    {10065, "\r\n(10065) No Route to Host."},
    {10066, "\r\n(10066) Directory not empty."},
    {10067, "\r\n(10067) Too many processes."},
    {10068, "\r\n(10068) Too many users."},
    {10069, "\r\n(10069) Disc Quota Exceeded."},
    {10070, "\r\n(10070) Stale NFS file handle."},
    {10071, "\r\n(10071) Too many levels of remote in path."},
    {10091, "\r\n(10091) Network SubSystem is unavailable."},
    {10092, "\r\n(10092) WINSOCK DLL Version out of range."},
    {10093, "\r\n(10093) A successful WSAStartup must occur before using this function."},
    {11001, "\r\n(11001) Host not found."},
    {11002, "\r\n(11002) Non-Authoritative Host not found."},
    {11003, "\r\n(11003) Non-Recoverable errors: FORMERR, REFUSED, NOTIMP."},
    {11004, "\r\n(11004)* Valid name, no data record of requested type."},
};

const char* socketTableText(qmErrorCode code) {
    for (const SocketText& row : socketTexts)
        if (row.code == code) return row.text;
    return nullptr;
}

// Texts handed out by qmErrorString for computed texts: kept for the life of the process so
// the caller never frees anything. The set is bounded by the distinct codes ever asked for.
const char* intern(std::string text) {
    static std::mutex lock;
    static std::set<std::string> texts;
    std::lock_guard<std::mutex> guard(lock);
    return texts.insert(std::move(text)).first->c_str();
}

thread_local qmErrorCode socketLastError = 0;

} // namespace

qmErrorCode qmSocketLastError() { return socketLastError; }
void qmSetSocketLastError(qmErrorCode code) { socketLastError = code; }

std::string qmWinsockErrorString(qmErrorCode code) {
    std::string text;
    if (const char* row = socketTableText(code)) {
        text = row;
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "\r\n(%8d)* Unknown WSA error code.", int(code));
        text = buf;
    }
    qmSetSocketLastError(0);
    return text;
}

const char* qmErrorString(qmErrorCode code) {
    if (code >= 10000 && code <= 11004) {
        if (const char* row = socketTableText(code)) {
            qmSetSocketLastError(0);
            return row;
        }
        return intern(qmWinsockErrorString(code));
    }
    if ((code & 0xF0000000u) == 0) {
        qmErrorCode own = code & 0x0FFFFFFFu;
        if (own <= 20 && ownTexts[own]) return ownTexts[own];
        return invalidText;
    }
    std::string text = qmSystemErrorText(int(code & 0x0FFFFFFFu));
    if (text.empty()) return invalidText;
    return intern(std::move(text));
}
