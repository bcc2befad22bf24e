// The server-notice thread: the one reader of the session manager's unsolicited events while the
// user is logged in. It turns each event into boxes and log lines, updates the client model and
// tells the main window and the session window through the GUI queue.
#pragma once
#include "qmClientModel.h"
#include "qmNoticeBoxes.h"
#include "qmServerLink.h"
#include "qmWindowMessages.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class qmRPCEvent;
class qmSessionOutcomeEvent;
class qmSessionNoticeEvent;
class qmJoinRequestEvent;
class qmUserListEvent;
class qmSessionParametersEvent;
class qmSessionFailedEvent;

class qmServerNotices {
public:
    struct Options {
        // The session was asked for with -S: no resolution warning then.
        bool startedFromCommandLine = false;
        // The primary display's resolution; false when unknown (no warning then).
        std::function<bool(int& width, int& height)> displayResolution;
        // Called by stop() while it waits: releases a box or a send the thread may be blocked
        // in, since the GUI thread that would answer it is the one waiting.
        std::function<void()> unblock;
        // How long the thread sleeps when nothing is pending.
        int idleMs = 100;
    };

    // The options of the running client: -S from its command line, the screen size of the
    // toolkit, and the GUI queue drained while the GUI thread waits in stop().
    static Options clientOptions();

    qmServerNotices(qmClientModel& model, qmServerLink& server, qmWindowMessages& messages, qmNoticeBoxes& boxes,
                    Options options);
    // Stops the thread.
    ~qmServerNotices();
    qmServerNotices(const qmServerNotices&) = delete;
    qmServerNotices& operator=(const qmServerNotices&) = delete;

    // Starts the thread after a login; nothing when one runs already.
    void start();
    // Moves a logged-in state to "Logged out" (1) and waits until the thread has ended.
    void stop();
    bool running() const;

    // Handles one event as the thread does (the thread's body calls it for every event).
    void handle(const qmRPCEvent& event);

private:
    void run();
    void outcome(const qmSessionOutcomeEvent& event);
    void outcomeFailure(qmErrorCode code);
    void notice(const qmSessionNoticeEvent& event);
    void terminated(const qmSessionNoticeEvent& event);
    void joinRequest(const qmJoinRequestEvent& event);
    void userList(const qmUserListEvent& event);
    void parameters(const qmSessionParametersEvent& event);
    void sessionFailed(const qmSessionFailedEvent& event);
    // A box with caption "Quarvel" (US English), skipped under -x.
    void directBox(const std::string& text, uint32_t flags);
    bool sessionWindowShown();

    qmClientModel& model_;
    qmServerLink& server_;
    qmWindowMessages& messages_;
    qmNoticeBoxes& boxes_;
    Options options_;

    mutable std::mutex threadMutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    // Wakes the thread's idle wait when it is told to stop, and the stopper when it ends.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
};
