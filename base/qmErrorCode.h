// Status codes returned by every operation, and their texts.
#pragma once
#include <cstdint>
#include <string>

using qmErrorCode = uint32_t;

// The system's own codes. 15 is not assigned; no value may ever be renumbered.
enum : qmErrorCode {
    NoError = 0,
    InvalidArgument = 1,
    NoSpace = 2,
    ConnectionClosed = 3,
    AlreadyActive = 4,
    NoEntry = 5,
    ResourceBusy = 6,
    AuthorizationFailed = 7,
    NoMemory = 8,
    ResourceLimitsExceeded = 9,
    NotEnoughResources = 10,
    BadState = 11,
    InvalidParameterCast = 12,
    ConnectionFailed = 13,
    PipeNotReserved = 14,
    ProtocolVersionNotSupported = 16,
    NeedToTryAgain = 17,
    JoinRejected = 18,
    InvalidServerModule = 19,
    NoXServer = 20,
};

// An operating-system error number in the marked range.
constexpr qmErrorCode qmOsError(int err) {
    return (qmErrorCode(err) & 0x0FFFFFFFu) | 0x10000000u;
}

// A read-only text for any code; never null, stays valid for the rest of the process.
const char* qmErrorString(qmErrorCode code);

// A copy of the socket table's text for a socket error number (the template for unlisted
// numbers); resets the calling thread's socket last-error value to 0.
std::string qmWinsockErrorString(qmErrorCode code);

// The socket layer's last-error value of the calling thread.
qmErrorCode qmSocketLastError();
void qmSetSocketLastError(qmErrorCode code);
