// The session-manager connection as the session dialog, the session window and the notice thread
// reach it.
#pragma once
#include "qmErrorCode.h"

#include <cstdint>
#include <memory>
#include <string>

class qmRPCEvent;

// Who the dialog is talking to: the values come from the logged-in connection.
struct qmServerFacts {
    bool connected = false;
    uint32_t pipes = 0;            // how many pipes the user may ask for
    bool collaboration = false;    // the server offers collaborative sessions
    std::string userName;          // the user name used at login
    uint64_t connectionSerial = 0; // a new value for every new connection
};

// The session-manager connection as these windows reach it: every call takes the
// session-manager lock around its request. A null session name is the own session.
class qmServerLink {
  public:
    virtual ~qmServerLink() = default;

    // Whether an event is waiting: 1 pending, 0 none, −1 no connection. Reads what is waiting on
    // the socket without blocking.
    virtual int pollEvent() = 0;
    virtual qmErrorCode takeEvent(std::unique_ptr<qmRPCEvent>& event) = 0;
    virtual qmErrorCode answerJoinRequest(int32_t requestId, bool accepted) = 0;

    virtual qmErrorCode setCompressor(const char* session, const char* typeName) = 0;
    virtual qmErrorCode setSpoiling(const char* session, uint32_t mode) = 0;
    virtual qmErrorCode setZlib(const char* session, bool on) = 0;
    virtual qmErrorCode setModeratedInput(const char* session, bool on) = 0;
    virtual qmErrorCode giveInputControl(const char* session, int32_t userId) = 0;
    virtual qmErrorCode redraw(const char* session) = 0;
};
