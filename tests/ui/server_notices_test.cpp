// The server-notice thread: every kind of event with its texts, boxes, model changes and window
// messages (recorded by a fake GUI queue), and a thread that always stops.
#include "diagnostic_capture.h"
#include "qmServerNotices.h"
#include "qmXQuarvelEvent.h"
#include "session_fakes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qmtest;

namespace {

constexpr uint32_t kTaskModal = 0x2000;

std::unique_ptr<qmSessionOutcomeEvent> outcome(int32_t status, std::vector<qmSessionScreen> screens = {}) {
    auto e = std::make_unique<qmSessionOutcomeEvent>(nullptr);
    e->status = status;
    e->sessionIdFirst = 40;
    e->sessionIdSecond = 2;
    e->sessionName = "review";
    e->screenCount = static_cast<uint16_t>(screens.size());
    e->screens = std::move(screens);
    return e;
}

std::unique_ptr<qmSessionNoticeEvent> notice(int32_t type, std::optional<std::string> text) {
    auto e = std::make_unique<qmSessionNoticeEvent>(nullptr);
    e->noticeType = type;
    e->text = std::move(text);
    return e;
}

class ServerNoticesTest : public ::testing::Test {
protected:
    ServerNoticesTest() { model.setState(qmStateConnected); }
    qmServerNotices& notices() {
        if (!notices_) notices_ = std::make_unique<qmServerNotices>(model, server, messages, boxes, options);
        return *notices_;
    }
    void TearDown() override {
        boxes.release();
        messages.release();
        if (notices_) notices_->stop();
        EXPECT_TRUE(qmNoticeBoxes::waitDetachedNotices(5000));
    }

    qmClientModel model{codecTypes()};
    FakeServer server;
    FakeMessages messages;
    FakeBoxes boxes;
    qmServerNotices::Options options;
    std::unique_ptr<qmServerNotices> notices_;
};

TEST_F(ServerNoticesTest, DisconnectTellsTheMainWindowAndShowsANotice) {
    DiagnosticCapture log;
    notices().handle(qmRPCEvent(qmRPCEvent::kDisconnect));
    EXPECT_EQ(log.count("Quarvel qmRPCEvent::DISCONNECT event"), 1u);
    EXPECT_EQ(messages.take(), (std::vector<Message>{posted(qmUiWindow::Main, 0x8000, 0x30000, 0x8001)}));
    EXPECT_TRUE(boxes.take().empty()) << "the main window shows the box once it has logged out";

    messages.mainVisible = false;
    notices().handle(qmRPCEvent(qmRPCEvent::kDisconnect));
    EXPECT_TRUE(messages.take().empty());
    EXPECT_EQ(boxes.take(), (std::vector<Box>{{"Server has disconnected unexpectedly",
                                               "Quarvel Message", 0x40010 | kTaskModal}}));
}

// A session that ended by itself, or whose outcome never came, goes to the main window as its
// own message (after whatever was posted before it), with the reason in the model and no box
// on this thread: the main window shows it once the session is gone.
TEST_F(ServerNoticesTest, AFailedSessionGoesToTheMainWindowWithItsReason) {
    struct Row {
        bool noOutcome;
        uint32_t first;
    } rows[] = {{false, 0x100001}, {true, 0x100000}};
    for (const Row& r : rows) {
        qmSessionFailedEvent failed(nullptr);
        failed.sessionName = "review";
        failed.reason = "Session review ended: the GL connection failed";
        failed.noOutcome = r.noOutcome;
        notices().handle(failed);
        EXPECT_EQ(messages.take(),
                  (std::vector<Message>{posted(qmUiWindow::Main, 0x8000, r.first, 0x8002)}));
        EXPECT_TRUE(boxes.take().empty());
        EXPECT_EQ(model.endReason(), failed.reason);
    }
}

TEST_F(ServerNoticesTest, SuccessfulOutcomeFillsTheModelAndWarnsAboutResolution) {
    options.displayResolution = [](int& w, int& h) {
        w = 1600;
        h = 1200;
        return true;
    };
    model.setState(8);
    notices().handle(*outcome(0, {{0, 1280, 1024, 1}, {1, 1280, 1024, 0}, {2, 1280, 1024, 1}}));
    EXPECT_EQ(boxes.take(), (std::vector<Box>{{"Client's display resolution is higher than the server's:\n"
                                               "SERVER:1280x1024\nCLIENT:1600x1200",
                                               "Quarvel", 0x40040}}));
    EXPECT_EQ(model.sessionId().first, 40);
    EXPECT_EQ(model.sessionId().second, 2);
    EXPECT_EQ(model.sessionName(), "review");
    EXPECT_EQ(model.pipes(), 3);
    EXPECT_EQ(model.screens(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(messages.take(), (std::vector<Message>{posted(qmUiWindow::Main, 0x8001, 8u << 16, 10)}));

    // A second outcome keeps the first session identifier; the same sizes need no warning.
    model.setState(13);
    auto second = outcome(0, {{0, 1600, 1200, 1}});
    second->sessionIdFirst = 41;
    notices().handle(*second);
    EXPECT_TRUE(boxes.take().empty());
    EXPECT_EQ(model.sessionId().first, 40);
    EXPECT_EQ(messages.take(), (std::vector<Message>{posted(qmUiWindow::Main, 0x8001, 13u << 16, 10)}));
}

TEST_F(ServerNoticesTest, NoResolutionWarningForACommandLineStart) {
    options.startedFromCommandLine = true;
    options.displayResolution = [](int& w, int& h) {
        w = 1600;
        h = 1200;
        return true;
    };
    model.setState(8);
    notices().handle(*outcome(0, {{0, 1280, 1024, 1}}));
    EXPECT_TRUE(boxes.take().empty());
}

TEST_F(ServerNoticesTest, OutcomeFailuresByStateAndCode) {
    struct Row {
        int state;
        int32_t code;
        const char* name;
        const char* box; // null: none
        bool logged;
    };
    const std::string contact3 = std::string(qmErrorString(3)) + ". Contact server administrator for details";
    const Row rows[] = {
        {8, 4, "", "Could not start session: Session already active for this user", false},
        {8, 5, "review", "Could not start session: Session named \"review\" already active", false},
        {8, 5, "", qmErrorString(5), false},
        {8, 6, "", "Could not start session: Window system is disabled on server", false},
        {8, 10, "", "Could not start session: not enough available pipes on server", false},
        {8, 14, "", "Pipe not reserved", false},
        {8, 18, "", "Join request rejected by master", false},
        {8, 3, "", contact3.c_str(), false},
        {13, 18, "review", "Join request to session review was rejected", false},
        {13, 5, "review", "Join request failed, there is no session named review", false},
        {13, 3, "review", contact3.c_str(), false},
        {10, 3, "", nullptr, false},
        {5, 3, "", nullptr, true},
    };
    for (const Row& row : rows) {
        DiagnosticCapture log;
        model.setState(row.state);
        model.setSessionName(row.name);
        notices().handle(*outcome(row.code));
        const std::vector<Box> shown = boxes.take();
        if (row.box) EXPECT_EQ(shown, (std::vector<Box>{{row.box, "Quarvel", 0x40010}})) << row.state << " " << row.code;
        else EXPECT_TRUE(shown.empty()) << row.state << " " << row.code;
        std::vector<Message> expected;
        if (row.state == 10) expected.push_back(posted(qmUiWindow::SessionWindow, 0x8000, 0x8001, 0));
        expected.push_back(posted(qmUiWindow::Main, 0x8001, static_cast<uint32_t>(row.state) << 16, 5));
        EXPECT_EQ(messages.take(), expected) << row.state << " " << row.code;
        EXPECT_EQ(log.count("EventNotice::TERMINATED, Session in unknown state 0x05"), row.logged ? 1u : 0u);
    }

    boxes.xOption = true;
    model.setState(8);
    notices().handle(*outcome(4));
    EXPECT_TRUE(boxes.take().empty()) << "no boxes under -x";
}

TEST_F(ServerNoticesTest, WarningNoticeIsLoggedAndShown) {
    DiagnosticCapture log;
    notices().handle(*notice(2, "disk nearly full"));
    notices().handle(*notice(2, std::nullopt));
    EXPECT_EQ(log.count("Quarvel qmXQuarvelEvent::WARNING: disk nearly full"), 1u);
    EXPECT_EQ(boxes.take(), (std::vector<Box>{{"disk nearly full", "Quarvel Message", 0x40030 | kTaskModal}}));
}

TEST_F(ServerNoticesTest, TerminationByStateResetsTheSessionPart) {
    struct Row {
        int state;
        const char* box;
        bool sessionWindow;
    };
    const Row rows[] = {{8, "gone", false}, {9, nullptr, false}, {10, " gone", true}, {13, " gone", false}, {6, nullptr, false}};
    for (const Row& row : rows) {
        DiagnosticCapture log;
        model.setState(row.state);
        model.setSessionName("review");
        model.addUser("ann", "a", 1);
        model.setSessionId(1, 1);
        notices().handle(*notice(1, "gone"));
        ASSERT_TRUE(qmNoticeBoxes::waitDetachedNotices(5000));
        const std::vector<Box> shown = boxes.take();
        if (row.box) EXPECT_EQ(shown, (std::vector<Box>{{row.box, "Quarvel Message", 0x40010 | kTaskModal}})) << row.state;
        else EXPECT_TRUE(shown.empty()) << row.state;
        std::vector<Message> expected{posted(qmUiWindow::Main, 0x8001, static_cast<uint32_t>(row.state) << 16, 5)};
        if (row.sessionWindow) expected.push_back(posted(qmUiWindow::SessionWindow, 0x8000, 0x8001, 0));
        EXPECT_EQ(messages.take(), expected) << row.state;
        EXPECT_EQ(log.count("EventNotice::TERMINATED, Session in unknown state 0x06"), row.state == 6 ? 1u : 0u);
        EXPECT_EQ(model.sessionName(), "");
        EXPECT_TRUE(model.users().empty());
        EXPECT_EQ(model.sessionId().first, -1);
    }

    // The reset is left alone when the caller holds the model's lock.
    qmLockGuard held(model.lock());
    model.setState(9);
    model.setSessionName("kept");
    notices().handle(*notice(1, "gone"));
    EXPECT_EQ(model.sessionName(), "kept");
}

TEST_F(ServerNoticesTest, JoinRequestIsAskedAndAnswered) {
    auto request = [] {
        auto e = std::make_unique<qmJoinRequestEvent>(nullptr);
        e->requestId = 7;
        e->userName = "bob";
        e->hostName = "b.example";
        e->sessionName = "review";
        return e;
    };
    boxes.answer = qmIdYes;
    notices().handle(*request());
    EXPECT_EQ(boxes.take(), (std::vector<Box>{{"bob@b.example wants to join the session review.\nDo you accept ?",
                                               "Quarvel Message", 0x24 | kTaskModal}}));
    boxes.answer = qmIdNo;
    notices().handle(*request());
    boxes.take();
    boxes.xOption = true;
    boxes.answer = qmIdYes;
    notices().handle(*request());
    EXPECT_TRUE(boxes.take().empty()) << "no box under -x";
    EXPECT_EQ(server.take(), (std::vector<Request>{{"answer", "<none>", "7 yes"},
                                                   {"answer", "<none>", "7 no"},
                                                   {"answer", "<none>", "7 no"}}));
}

TEST_F(ServerNoticesTest, UserListReplacesTheModelsUsers) {
    model.addUser("old", "o", 9);
    qmUserListEvent e(nullptr);
    e.users = {{1, "ann", "a.example"}, {2, std::string(200, 'b'), std::nullopt}};
    notices().handle(e);
    const std::vector<qmSessionUser> users = model.users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].name, "ann");
    EXPECT_EQ(users[0].host, "a.example");
    EXPECT_EQ(users[1].name.size(), 128u);
    EXPECT_EQ(users[1].id, 2);
    EXPECT_EQ(messages.take(), (std::vector<Message>{posted(qmUiWindow::SessionWindow, 0x8000, 2054, 0x184)}));
}

TEST_F(ServerNoticesTest, SessionParametersUpdateTheModelAndSendInOrder) {
    qmSessionParametersEvent e(nullptr);
    e.compressor = "qmIFSCCC";
    e.spoiling = 2;
    e.zlib = 1;
    e.activeUser = 3;
    e.moderated = 1;
    notices().handle(e);
    EXPECT_EQ(model.selectedGroup(), 1);
    EXPECT_EQ(model.selectedRatio(), 2);
    EXPECT_EQ(model.spoiling(), 2);
    EXPECT_TRUE(model.zlib());
    EXPECT_EQ(messages.take(), (std::vector<Message>{sentTo(qmUiWindow::SessionWindow, 0x8000, 2051, 0x14E),
                                                     sentTo(qmUiWindow::SessionWindow, 0x8000, 0x10010, 0xF3),
                                                     sentTo(qmUiWindow::SessionWindow, 0x8000, 0x30806, 0x186),
                                                     sentTo(qmUiWindow::SessionWindow, 0x8000, 0x10011, 0x14E)}));

    e.compressor.reset();
    e.zlib = 0;
    notices().handle(e);
    EXPECT_EQ(model.selectedGroup(), -1);
    EXPECT_EQ(model.selectedRatio(), -1);
    EXPECT_FALSE(model.zlib());

    // While a started session's window is still to open, the dialog's choices stay for it to send.
    model.setState(qmStateStarting);
    model.selectCompressor("qmIFICC");
    model.setZlib(true);
    messages.take();
    notices().handle(e);
    EXPECT_EQ(model.selectedTypeName(), "qmIFICC");
    EXPECT_EQ(model.spoiling(), 2);
    EXPECT_TRUE(model.zlib());
    EXPECT_EQ(messages.take().size(), 4u);
}

TEST_F(ServerNoticesTest, UnknownKindIsLogged) {
    DiagnosticCapture log;
    notices().handle(qmRPCEvent(9));
    EXPECT_EQ(log.count("Quarvel unknown  qmXQuarvelEvent:: event 0x9"), 1u);
    EXPECT_TRUE(messages.take().empty());
}

TEST_F(ServerNoticesTest, ThreadReadsEventsUntilLoggedOut) {
    options.idleMs = 10;
    notices().start();
    notices().start(); // a second start does nothing
    EXPECT_TRUE(notices().running());
    server.push(std::make_unique<qmUserListEvent>(nullptr));
    ASSERT_TRUE(messages.waitFor(1, 5000));
    EXPECT_EQ(messages.take(), (std::vector<Message>{posted(qmUiWindow::SessionWindow, 0x8000, 2054, 0x184)}));

    model.setState(10);
    notices().stop();
    EXPECT_FALSE(notices().running());
    EXPECT_EQ(model.state(), 1) << "stop logs out a logged-in state";
}

TEST_F(ServerNoticesTest, ThreadEndsWhenTheConnectionIsGoneAndReportsBrokenReads) {
    options.idleMs = 10;
    server.push(nullptr); // a read that fails
    notices().start();
    ASSERT_TRUE(boxes.waitFor(1, 5000));
    EXPECT_EQ(boxes.take(), (std::vector<Box>{{"Connection to server broke unexpectedly.", "Quarvel Message",
                                               0x40010 | kTaskModal}}));
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.connected = false;
    }
    for (int i = 0; i < 500 && notices().running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(notices().running());
    EXPECT_EQ(model.state(), 5) << "the thread itself changes no state";

    // The next login starts a new thread.
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.connected = true;
    }
    notices().start();
    EXPECT_TRUE(notices().running());
}

TEST_F(ServerNoticesTest, TerminationWhileActiveLeavesTheThreadReading) {
    options.idleMs = 10;
    boxes.holdOpen = true;
    model.setState(10);
    notices().start();
    server.push(notice(1, "ended by the administrator"));
    ASSERT_TRUE(boxes.waitFor(1, 5000));
    // The box is still open; the next event is handled all the same.
    messages.take();
    server.push(std::make_unique<qmUserListEvent>(nullptr));
    ASSERT_TRUE(messages.waitFor(1, 5000));
    EXPECT_EQ(messages.take(), (std::vector<Message>{posted(qmUiWindow::SessionWindow, 0x8000, 2054, 0x184)}));
    EXPECT_EQ(boxes.take(), (std::vector<Box>{{" ended by the administrator", "Quarvel Message", 0x40010 | kTaskModal}}));
}

TEST_F(ServerNoticesTest, StopNeverHangsOnABlockedBoxOrSend) {
    options.idleMs = 10;
    options.unblock = [this] {
        boxes.release();
        messages.release();
    };
    boxes.holdOpen = true;
    messages.blockSends = true;
    notices().start();
    auto request = std::make_unique<qmJoinRequestEvent>(nullptr);
    request->requestId = 3;
    server.push(std::move(request));
    server.push(std::make_unique<qmSessionParametersEvent>(nullptr));
    ASSERT_TRUE(boxes.waitFor(1, 5000));
    const auto began = std::chrono::steady_clock::now();
    notices().stop();
    EXPECT_FALSE(notices().running());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    EXPECT_EQ(server.take(), (std::vector<Request>{{"answer", "<none>", "3 no"}}));
}

} // namespace
