// The server link over the client's one session-manager connection: the connection is looked up
// under the session-manager lock at every call, so a logout between two calls is seen at once.
#pragma once
#include "qmServerLink.h"
#include "qmThread.h"

#include <functional>

class qmClientServerConnection;

class qmConnectionLink final : public qmServerLink {
public:
    // current() is called with the lock held and returns the connection or null.
    qmConnectionLink(qmLock& sessionManagerLock, std::function<qmClientServerConnection*()> current);

    int pollEvent() override;
    qmErrorCode takeEvent(std::unique_ptr<qmRPCEvent>& event) override;
    qmErrorCode answerJoinRequest(int32_t requestId, bool accepted) override;
    qmErrorCode setCompressor(const char* session, const char* typeName) override;
    qmErrorCode setSpoiling(const char* session, uint32_t mode) override;
    qmErrorCode setZlib(const char* session, bool on) override;
    qmErrorCode setModeratedInput(const char* session, bool on) override;
    qmErrorCode giveInputControl(const char* session, int32_t userId) override;
    qmErrorCode redraw(const char* session) override;

private:
    // Runs the request on the connection under the lock; NoEntry when there is none.
    qmErrorCode withConnection(const std::function<qmErrorCode(qmClientServerConnection&)>& request);

    qmLock& lock_;
    std::function<qmClientServerConnection*()> current_;
};
