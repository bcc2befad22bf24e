// The server-notice thread and the session window's requests over a real session-manager
// connection to qmrefserver on 127.0.0.1 (the windows themselves are the recording fakes).
#include "qmConnectionLink.h"
#include "qmServerNotices.h"
#include "qmSessionWindow.h"
#include "qmXQuarvelEvent.h"
#include "recording_server.h"
#include "session_fakes.h"
#include "session_helpers.h"

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// One logged-in client: its connection in the slot, the notice thread, the session window's rules.
struct Client {
    explicit Client(uint16_t port) {
        result = connectAndLogin(port, connection);
        model.setState(qmStateConnected);
        options.idleMs = 10;
        notices = std::make_unique<qmServerNotices>(model, link, messages, boxes, options);
    }
    ~Client() {
        notices->stop();
        qmLockGuard guard(sessionManagerLock);
        connection.reset();
    }
    // The message of the kind the thread posted or sent, waiting for it.
    bool got(const Message& m) {
        return waitUntil([&] {
            std::lock_guard<std::mutex> lock(messages.mutex);
            return std::find(messages.log.begin(), messages.log.end(), m) != messages.log.end();
        });
    }

    qmErrorCode result = NoError;
    qmLock sessionManagerLock;
    std::unique_ptr<qmClientServerConnection> connection;
    qmConnectionLink link{sessionManagerLock, [this] { return connection.get(); }};
    qmClientModel model{codecTypes()};
    FakeMessages messages;
    FakeBoxes boxes;
    qmServerNotices::Options options;
    std::unique_ptr<qmServerNotices> notices;
    qmSessionWindow window{model, link, messages};
};

TEST(NoticesWithServer, StartChangeTheCompressorAndStop) {
    RecordingServer server({"--windows", "1", "--size", "40x30", "--fps", "10"});
    ASSERT_NE(server.port(), 0);
    Client client(server.port());
    ASSERT_EQ(client.result, NoError);
    client.notices->start();

    client.model.setState(qmStateStarting);
    client.model.selectCompressor("qmIFCCC"); // the dialog's 8:1
    {
        qmLockGuard guard(client.sessionManagerLock);
        ASSERT_EQ(client.connection->startSession(1, false, loopbackAddress(), false, nullptr, {0}), NoError);
    }
    ASSERT_TRUE(client.got(posted(qmUiWindow::Main, qmMsgApp1, qmStateStarting << 16, 10)));
    EXPECT_EQ(client.model.pipes(), 1);
    EXPECT_EQ(client.model.screens(), (std::vector<int32_t>{0}));
    EXPECT_GE(client.model.sessionId().first, 0);

    // The session's first state report comes while the window is still to open: the dialog's
    // choice stays for the window to send.
    ASSERT_TRUE(client.got(sentTo(qmUiWindow::SessionWindow, qmMsgApp, 2051, qmCbSetCurSel)));
    EXPECT_EQ(client.model.selectedTypeName(), "qmIFCCC");
    client.model.setState(qmStateActive);
    client.window.open(false);
    ASSERT_TRUE(server.waitLine("EventSetCompressor 0")) << server.seen();

    // 4:1 chosen: sent at once; the server's state report comes back as the model's choice.
    client.messages.take();
    client.window.chooseRatio(1);
    ASSERT_TRUE(server.waitLine("EventSetCompressor 1")) << server.seen();
    // The report of the earlier choice may still be on its way: wait for the one of this choice.
    EXPECT_TRUE(waitUntil([&] { return client.model.selectedTypeName() == "qmIFICC"; }))
        << client.model.selectedTypeName();
    ASSERT_TRUE(client.got(sentTo(qmUiWindow::SessionWindow, qmMsgApp, 2051, qmCbSetCurSel)));

    client.window.redraw();
    ASSERT_TRUE(server.waitLine("EventExpose -1")) << server.seen();

    // Stop: the termination notice ends the session part of the model.
    client.model.setState(qmStateStopping);
    {
        qmLockGuard guard(client.sessionManagerLock);
        ASSERT_EQ(client.connection->stopSession(nullptr), NoError);
    }
    ASSERT_TRUE(client.got(posted(qmUiWindow::Main, qmMsgApp1, qmStateStopping << 16, 5)));
    EXPECT_TRUE(waitUntil([&] { return client.model.sessionId().first == -1; }));
    EXPECT_TRUE(client.boxes.take().empty()) << "stopping shows nothing";

    client.notices->stop();
    EXPECT_FALSE(client.notices->running());
    EXPECT_EQ(client.model.state(), qmStateLoggedOut);
}

TEST(NoticesWithServer, TheMasterAcceptsAJoinAndBothSeeTheUsers) {
    RecordingServer server({"--collaborative", "--join-requests", "--windows", "1"});
    ASSERT_NE(server.port(), 0);
    Client master(server.port()), guest(server.port());
    ASSERT_EQ(master.result, NoError);
    ASSERT_EQ(guest.result, NoError);
    master.boxes.answer = qmIdYes;
    master.notices->start();
    guest.notices->start();

    master.model.setState(qmStateStarting);
    master.model.setSessionName("shared");
    {
        qmLockGuard guard(master.sessionManagerLock);
        ASSERT_EQ(master.connection->startSession(1, false, loopbackAddress(), true, "shared", {0}), NoError);
    }
    ASSERT_TRUE(master.got(posted(qmUiWindow::Main, qmMsgApp1, qmStateStarting << 16, 10)));
    master.model.setState(qmStateActive);
    master.window.open(false);
    EXPECT_EQ(master.window.kind(), qmSessionWindow::Kind::Master);

    guest.model.setState(qmStateWaitingForMaster);
    {
        qmLockGuard guard(guest.sessionManagerLock);
        ASSERT_EQ(guest.connection->joinSession(loopbackAddress(), "shared"), NoError);
    }
    // The master's thread asks and answers Yes; the guest's outcome follows.
    ASSERT_TRUE(master.boxes.waitFor(1, 10000));
    const std::vector<Box> asked = master.boxes.take();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].text.find(" wants to join the session shared.\nDo you accept ?"), std::string::npos);
    ASSERT_TRUE(guest.got(posted(qmUiWindow::Main, qmMsgApp1, qmStateWaitingForMaster << 16, 10)));
    EXPECT_EQ(guest.model.sessionName(), "shared");
    EXPECT_EQ(guest.model.sessionId().second, 2);

    ASSERT_TRUE(master.got(posted(qmUiWindow::SessionWindow, qmMsgApp, 2054, qmLbResetContent)));
    ASSERT_TRUE(waitUntil([&] { return master.model.users().size() == 2; }));
    master.window.handleMessage(2054, qmLbResetContent);
    master.window.handleMessage((1u << 16) | 2054, qmLbSetCurSel);
    EXPECT_EQ(master.window.userLines().size(), 2u);
    EXPECT_EQ(master.window.holder(), 0) << "the master (user 1) holds the input";
    EXPECT_TRUE(master.window.group().enabled);
}

TEST(NoticesWithServer, TheServerGoingAwayIsADisconnect) {
    auto server = std::make_unique<RecordingServer>(std::vector<std::string>{});
    ASSERT_NE(server->port(), 0);
    Client client(server->port());
    ASSERT_EQ(client.result, NoError);
    client.notices->start();
    server.reset();
    ASSERT_TRUE(client.got(posted(qmUiWindow::Main, qmMsgApp, 0x30000, 0x8001)));
    // The main window logs out and then shows the box; nothing blocks this thread meanwhile.
    EXPECT_TRUE(client.boxes.take().empty());
    client.notices->stop();
    EXPECT_FALSE(client.notices->running());
}

} // namespace
