// The session control window without a display: texts and layouts per kind, live changes with
// refusals put back, the user list and input hand-over, the notice thread's messages, stop.
#include "diagnostic_capture.h"
#include "qmSessionWindow.h"
#include "session_fakes.h"

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

class SessionWindowTest : public ::testing::Test {
protected:
    SessionWindowTest() : window(model, server, messages) { model.setDisplayHost("server:0"); }

    // A collaborative session of three users in which this client is user 2.
    void openMaster() {
        model.setSessionName("review");
        model.setSessionId(7, 2);
        window.open(false);
        model.addUser("ann", "a.example", 1);
        model.addUser("bob", "b.example", 2);
        model.addUser("cy", "c.example", 3);
        window.handleMessage(2054, 0x184);
        server.take();
    }

    qmClientModel model{codecTypes()};
    FakeServer server;
    FakeMessages messages;
    qmSessionWindow window;
};

TEST_F(SessionWindowTest, SingleUserSessionTextsLayoutAndOpeningRequests) {
    model.selectCompressor("qmIFICC");
    model.setSpoiling(2);
    model.setZlib(true);
    model.setPipes(2);
    model.setScreens({0, 1});
    window.open(false);
    EXPECT_TRUE(window.visible());
    EXPECT_EQ(window.kind(), qmSessionWindow::Kind::SingleUser);
    EXPECT_EQ(window.header(), "SINGLE-USER SESSION (Active)");
    EXPECT_EQ(window.informationLine(), "Number of Pipes: 2   Active Screen List: server:0.0, server:0.1");
    EXPECT_EQ(window.stopText(), "Stop session");
    EXPECT_FALSE(window.layout().userListVisible);
    EXPECT_FALSE(window.moderated().visible);
    EXPECT_EQ(window.layout().buttonsY, 146);
    EXPECT_LT(window.layout().height, qmSessionWindow::kHeight);
    EXPECT_TRUE(window.group().enabled) << "the only user holds the input";
    EXPECT_EQ(window.group().selection, 1);
    EXPECT_EQ(window.ratio().selection, 1);
    EXPECT_EQ(window.spoiling().selection, 2);
    EXPECT_TRUE(window.zlib().checked);
    EXPECT_EQ(server.take(), (std::vector<Request>{{"compressor", "<none>", "qmIFICC"},
                                                   {"spoiling", "<none>", "2"},
                                                   {"zlib", "<none>", "1"}}));
    window.redraw();
    EXPECT_EQ(server.take(), (std::vector<Request>{{"redraw", "<none>", ""}}));
}

TEST_F(SessionWindowTest, CollaborativeAndJoinedSessions) {
    model.setSessionName("review");
    window.open(false);
    EXPECT_EQ(window.kind(), qmSessionWindow::Kind::Master);
    EXPECT_EQ(window.header(), "COLLABORATIVE SESSION: review (Active)");
    EXPECT_TRUE(window.layout().userListVisible);
    EXPECT_EQ(window.layout().height, 418);
    EXPECT_TRUE(window.radiosEnabled());
    EXPECT_EQ(server.take(), (std::vector<Request>{{"compressor", "review", "None"},
                                                   {"spoiling", "review", "1"},
                                                   {"zlib", "review", "0"}}));

    window.open(true);
    EXPECT_EQ(window.kind(), qmSessionWindow::Kind::Joined);
    EXPECT_EQ(window.stopText(), "Leave session");
    EXPECT_FALSE(window.radiosEnabled());
    EXPECT_TRUE(server.take().empty()) << "a joined session sends nothing on opening";

    // The joiner's moderated-input box follows the server and cannot be changed.
    window.handleMessage((1u << 16) | 16, 0xF3);
    EXPECT_TRUE(window.moderated().checked);
    EXPECT_FALSE(window.moderated().enabled);
    window.setModeratedBox(false);
    EXPECT_TRUE(window.moderated().checked);
    EXPECT_TRUE(server.take().empty());
    window.redraw();
    EXPECT_EQ(server.take(), (std::vector<Request>{{"redraw", "review", ""}}));
}

TEST_F(SessionWindowTest, UserLinesAreTwelveColumnsThenTheHost) {
    EXPECT_EQ(qmSessionWindow::userLine({"abcdefghijklmno", "h.example", 1}), "abcdefghijkl h.example");
    EXPECT_EQ(qmSessionWindow::userLine({"  ann ", "a", 1}), "ann          a");
    EXPECT_EQ(qmSessionWindow::userLine({"", "", 1}), std::string(13, ' '));
    EXPECT_EQ(qmSessionWindow::userLine({"ann", std::string(400, 'h'), 1}).size(), 259u);
}

TEST_F(SessionWindowTest, FailedCompressorChangesPutThePreviousChoiceBack) {
    model.selectCompressor("qmIFCCC");
    window.open(false);
    server.take();
    server.refuse = {"compressor"};
    DiagnosticCapture log;

    window.chooseRatio(2);
    EXPECT_EQ(window.ratio().selection, 0);
    EXPECT_EQ(model.selectedRatio(), 0);
    EXPECT_EQ(log.count("Compression change failure."), 1u);

    window.chooseGroup(2);
    EXPECT_EQ(window.group().selection, 1);
    EXPECT_EQ(window.ratio().items.size(), 4u);
    EXPECT_EQ(model.selectedGroup(), 1);
    EXPECT_EQ(log.count("Compression change failure."), 2u);

    window.chooseGroup(9);
    EXPECT_EQ(log.count("Problem in compressors list,choosing group: 9"), 1u);
    EXPECT_EQ(log.count("Compression change failure."), 3u);
    window.chooseRatio(7);
    EXPECT_EQ(log.count("Problem in compressors list,choosing: 7"), 1u);
    EXPECT_EQ(model.selectedRatio(), 0);

    server.refuse = {};
    server.take();
    window.chooseGroup(2);
    EXPECT_EQ(window.ratio().items, (std::vector<std::string>{"Delta"}));
    EXPECT_EQ(server.take(), (std::vector<Request>{{"compressor", "<none>", "qmIFLLC"}}));
    window.chooseGroup(2);
    EXPECT_TRUE(server.take().empty()) << "the same group sends nothing";
}

TEST_F(SessionWindowTest, SpoilingZlibAndModeratedInputChanges) {
    model.setSessionName("review");
    model.setSessionId(7, 1);
    window.open(false);
    server.take();
    server.refuse = {"spoiling", "zlib", "moderated"};
    DiagnosticCapture log;
    window.chooseSpoiling(0);
    window.setZlibBox(true);
    window.setModeratedBox(true);
    EXPECT_EQ(window.spoiling().selection, 1);
    EXPECT_EQ(model.spoiling(), 1);
    EXPECT_FALSE(window.zlib().checked);
    EXPECT_FALSE(model.zlib());
    EXPECT_FALSE(window.moderated().checked);
    EXPECT_EQ(log.count("Failure: Set spoiling mode for client, (session review)."), 1u);

    server.refuse = {};
    server.take();
    window.chooseSpoiling(0);
    window.setZlibBox(true);
    window.setModeratedBox(true);
    EXPECT_EQ(model.spoiling(), 0);
    EXPECT_TRUE(model.zlib());
    EXPECT_TRUE(window.moderated().checked);
    EXPECT_EQ(server.take(), (std::vector<Request>{{"spoiling", "review", "0"},
                                                   {"zlib", "review", "1"},
                                                   {"moderated", "review", "1"}}));
}

TEST_F(SessionWindowTest, InputHandOverByTheMaster) {
    openMaster();
    EXPECT_EQ(window.userLines(), (std::vector<std::string>{"ann          a.example", "bob          b.example",
                                                            "cy           c.example"}));
    EXPECT_FALSE(window.group().enabled) << "no holder marked yet";

    window.handleMessage((2u << 16) | 2054, 0x186); // this client (user 2) holds the input
    EXPECT_EQ(window.holder(), 1);
    EXPECT_TRUE(window.group().enabled);
    EXPECT_TRUE(window.zlib().enabled);

    window.clickUser(1);
    EXPECT_TRUE(server.take().empty()) << "already the holder";
    window.clickUser(2);
    EXPECT_EQ(server.take(), (std::vector<Request>{{"input", "review", "3"}}));
    EXPECT_EQ(window.holder(), 2);
    EXPECT_FALSE(window.spoiling().enabled);

    window.clickUser(0);
    EXPECT_TRUE(server.take().empty()) << "only the holder hands the input on";

    // A new list keeps the holder's mark on the same user.
    model.clearUsers();
    model.addUser("cy", "c.example", 3);
    model.addUser("bob", "b.example", 2);
    window.handleMessage(2054, 0x184);
    EXPECT_EQ(window.holder(), 0);

    // Resynchronising in the master's session clears the mark until the server names a holder.
    window.handleMessage(2051, 0x14E);
    EXPECT_EQ(window.holder(), -1);
}

TEST_F(SessionWindowTest, AHolderNamedBeforeTheListIsMarkedWhenItArrives) {
    model.setSessionName("review");
    model.setSessionId(7, 1);
    window.open(false);
    window.handleMessage(2051, 0x14E);
    window.handleMessage((1u << 16) | 2054, 0x186);
    EXPECT_EQ(window.holder(), -1);
    EXPECT_FALSE(window.group().enabled);
    model.addUser("ann", "a", 1);
    model.addUser("bob", "b", 2);
    window.handleMessage(2054, 0x184);
    EXPECT_EQ(window.holder(), 0);
    EXPECT_TRUE(window.group().enabled);
}

TEST_F(SessionWindowTest, AJoinerUnderModeratedInputKeepsItsMark) {
    model.setSessionName("review");
    model.setSessionId(7, 2);
    window.open(true);
    model.addUser("ann", "a", 1);
    model.addUser("bob", "b", 2);
    window.handleMessage(2054, 0x184);
    window.handleMessage((1u << 16) | 2054, 0x186);
    EXPECT_EQ(window.holder(), 0);
    window.handleMessage((1u << 16) | 16, 0xF3);
    window.handleMessage((2u << 16) | 2054, 0x186);
    EXPECT_EQ(window.holder(), 0);
    window.clickUser(1);
    EXPECT_TRUE(server.take().empty());
}

TEST_F(SessionWindowTest, NoticeMessagesResynchroniseAndEndTheSession) {
    openMaster();
    model.selectCompressor("qmIFSICC");
    model.setSpoiling(0);
    window.handleMessage(2051, 0x14E);
    EXPECT_EQ(window.group().selection, 1);
    EXPECT_EQ(window.ratio().selection, 3);
    EXPECT_EQ(window.spoiling().selection, 0);

    model.clearCompressorSelection();
    window.handleMessage(2055, 0x14E);
    EXPECT_EQ(window.group().selection, 0) << "the first group when the model has none";
    EXPECT_EQ(window.ratio().items, (std::vector<std::string>{"Default"}));

    window.handleMessage((1u << 16) | 17, 0x14E);
    EXPECT_TRUE(window.zlib().checked);
    window.handleMessage(17, 0x14E);
    EXPECT_FALSE(window.zlib().checked);

    window.handleMessage(0x8001, 0);
    EXPECT_FALSE(window.visible());
    EXPECT_TRUE(window.userLines().empty());
}

TEST_F(SessionWindowTest, StopHidesAndAsksTheMainWindow) {
    window.open(false);
    messages.take();
    window.stop();
    EXPECT_FALSE(window.visible());
    EXPECT_EQ(messages.take(), (std::vector<Message>{sentTo(qmUiWindow::Main, 0x8000, 0x10000E, 5)}));
}

} // namespace
