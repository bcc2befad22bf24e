// The session start/join dialog without a display: list contents, reactions, name checks,
// queries and closing.
#include "qmSessionDialog.h"
#include "session_fakes.h"

#include <gtest/gtest.h>

using namespace qmtest;

namespace {

uint32_t ip(const char* dotted) {
    uint32_t a = 0;
    EXPECT_TRUE(qmParseIPv4(dotted, &a));
    return a;
}

class SessionDialogTest : public ::testing::Test {
protected:
    SessionDialogTest() {
        facts.connected = true;
        facts.pipes = 4;
        facts.collaboration = true;
        facts.userName = "ann";
        facts.connectionSerial = 1;
    }

    qmSessionDialog& dialog() {
        if (!dialog_)
            dialog_ = std::make_unique<qmSessionDialog>(
                model, messages, boxes, [this] { return facts; }, [this] { return interfaces; });
        return *dialog_;
    }

    qmClientModel model{codecTypes()};
    FakeMessages messages;
    FakeBoxes boxes;
    qmServerFacts facts;
    std::vector<qmInterfaceInfo> interfaces;
    std::unique_ptr<qmSessionDialog> dialog_;
};

TEST_F(SessionDialogTest, NamedConfigurationsThenPipeCountsAndAPipeCountChoice) {
    model.setVideoGroups({"left wall", "right wall"});
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().configuration().items,
              (std::vector<std::string>{"left wall", "right wall", "one pipe", "two pipes", "three pipes", "four pipes"}));
    EXPECT_EQ(dialog().configuration().selection, 2) << "the model's one pipe";

    dialog().chooseConfiguration(4); // "three pipes"
    EXPECT_EQ(model.pipes(), 3);
    EXPECT_EQ(model.configurationIndex(), -1);
    for (int i = 0; i < qmSessionDialog::kScreenBoxes; ++i) {
        EXPECT_EQ(dialog().screen(i).enabled, i < 3) << i;
        EXPECT_EQ(dialog().screen(i).checked, i < 3) << i;
    }
    EXPECT_FALSE(dialog().desktopSharing().checked);
    EXPECT_TRUE(dialog().desktopSharing().enabled);

    dialog().setScreenBox(1, false);
    EXPECT_TRUE(dialog().ok());
    EXPECT_EQ(model.screens(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(model.pipes(), 3);
}

TEST_F(SessionDialogTest, NamedConfigurationDisablesScreensAndTicksDesktopSharing) {
    model.setVideoGroups({"left wall", "right wall"});
    dialog().open(qmSessionDialog::Mode::Start, "host");
    dialog().setDesktopSharingBox(false);
    dialog().chooseConfiguration(1);
    EXPECT_EQ(model.pipes(), 0);
    EXPECT_EQ(model.configurationIndex(), 1);
    EXPECT_TRUE(dialog().desktopSharing().checked);
    EXPECT_FALSE(dialog().desktopSharing().enabled);
    EXPECT_TRUE(model.desktopSharing());
    for (int i = 0; i < qmSessionDialog::kScreenBoxes; ++i) EXPECT_FALSE(dialog().screen(i).enabled) << i;

    // Back to a pipe count: the box and the model's flag agree again.
    dialog().chooseConfiguration(2);
    EXPECT_FALSE(dialog().desktopSharing().checked);
    EXPECT_FALSE(model.desktopSharing());
    EXPECT_EQ(model.configurationIndex(), -1);

    // Reopening with pipes 0 selects the model's named configuration.
    dialog().chooseConfiguration(0);
    dialog().ok();
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().configuration().selection, 0);
}

TEST_F(SessionDialogTest, PipeCountsStopAtTenAndTheModelsPipesAreCappedAtTheServers) {
    facts.pipes = 16;
    dialog().open(qmSessionDialog::Mode::Start, "host");
    ASSERT_EQ(dialog().configuration().items.size(), 10u);
    EXPECT_EQ(dialog().configuration().items.back(), "ten pipes");

    facts.pipes = 2;
    model.setPipes(5);
    dialog().fill();
    EXPECT_EQ(dialog().configuration().selection, 1) << "two pipes";
    EXPECT_EQ(model.pipes(), 2);
}

TEST_F(SessionDialogTest, InterfacesAreTheUpNonLoopbackAddressesInOrder) {
    interfaces = {{ip("127.0.0.1"), true, true},
                  {ip("10.1.2.3"), true, false},
                  {ip("10.9.9.9"), false, false},
                  {ip("192.168.0.7"), true, false}};
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().interfaces().items, (std::vector<std::string>{"10.1.2.3", "192.168.0.7"}));
    EXPECT_EQ(dialog().interfaces().selection, -1);
    EXPECT_EQ(dialog().chosenInterface(), 0u);
    dialog().chooseInterface(1);
    EXPECT_EQ(dialog().chosenInterface(), ip("192.168.0.7"));
}

TEST_F(SessionDialogTest, CompressionGroupRefillsRatiosAndEveryChoiceReachesTheModel) {
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().group().items, (std::vector<std::string>{"(No Compression)", "Delta Color Cell", "Lossless"}));
    EXPECT_EQ(dialog().ratio().items, (std::vector<std::string>{"Default"}));
    EXPECT_EQ(dialog().spoiling().items, (std::vector<std::string>{"Spoiling OFF", "Spoiling ON", "Time-based"}));
    EXPECT_EQ(dialog().spoiling().selection, 1) << "the model's mode is what the session will use";

    dialog().chooseGroup(1);
    EXPECT_EQ(dialog().ratio().items,
              (std::vector<std::string>{"8:1", "4:1 (Interpolated)", "32:1 (Scaled)", "16:1 (Scaled Interpolated)"}));
    EXPECT_EQ(model.selectedGroup(), 1);
    EXPECT_EQ(model.selectedRatio(), 0);
    dialog().chooseRatio(1);
    dialog().chooseSpoiling(2);
    dialog().setZlibBox(true);
    EXPECT_EQ(model.selectedRatio(), 1);
    EXPECT_EQ(model.spoiling(), 2);
    EXPECT_TRUE(model.zlib());

    struct Query {
        uint32_t low;
        int64_t answer;
    };
    for (const Query& q : {Query{0x803, 1}, Query{0x807, 1}, Query{0x804, 2}, Query{0x11, 1}})
        EXPECT_EQ(dialog().handleMessage(q.low, 0), q.answer) << std::hex << q.low;

    // A refill on request takes the model's choices again.
    model.selectCompressor("qmIFLLC");
    dialog().handleMessage(0, 1);
    EXPECT_EQ(dialog().group().selection, 2);
    EXPECT_EQ(dialog().ratio().items, (std::vector<std::string>{"Delta"}));
}

// A session without compression reported no compressor and cleared the model's choice: the
// dialog opens with the user's last choice, or the first group when there was none.
TEST_F(SessionDialogTest, AClearedCompressorChoiceOpensWithAValidOne) {
    model.clearCompressorSelection();
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().group().selection, 0);
    EXPECT_EQ(dialog().ratio().selection, 0);
    EXPECT_EQ(model.selectedTypeName(), "None");
    dialog().chooseGroup(1);
    dialog().chooseRatio(2);
    model.clearCompressorSelection();
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().group().selection, 1);
    EXPECT_EQ(dialog().ratio().selection, 2);
    EXPECT_EQ(model.selectedTypeName(), "qmIFSCCC") << "the user's last choice";
}

TEST_F(SessionDialogTest, SessionTypeFollowsTheCollaborationFlagOncePerConnection) {
    dialog().open(qmSessionDialog::Mode::Start, "host");
    EXPECT_EQ(dialog().sessionType().items, (std::vector<std::string>{"Single", "Collaboration"}));
    EXPECT_EQ(dialog().sessionType().selection, 1);
    EXPECT_TRUE(dialog().sessionNameEnabled());

    model.setSessionName("left over");
    dialog().chooseSessionType(0);
    EXPECT_FALSE(dialog().sessionNameEnabled());
    EXPECT_EQ(model.sessionName(), "");
    dialog().fill();
    EXPECT_EQ(dialog().sessionType().selection, 0) << "the user's choice stays for the same connection";

    facts.connectionSerial = 2;
    dialog().fill();
    EXPECT_EQ(dialog().sessionType().selection, 1);

    facts.collaboration = false;
    dialog().fill();
    EXPECT_EQ(dialog().sessionType().selection, 0);
    EXPECT_FALSE(dialog().sessionType().enabled);
    EXPECT_FALSE(dialog().sessionNameEnabled());
}

TEST_F(SessionDialogTest, OpeningFillsTheNameAndTheOperationTexts) {
    dialog().open(qmSessionDialog::Mode::Start, "wall.example");
    EXPECT_TRUE(dialog().visible());
    EXPECT_EQ(dialog().sessionNameText(), "ann@wall.example");
    EXPECT_EQ(dialog().operationLabel(), "Operation: Starting a session");
    model.setState(6);
    EXPECT_EQ(dialog().paintedOperation(), "Operation:  Starting session...");

    dialog().open(qmSessionDialog::Mode::Join, "wall.example");
    EXPECT_EQ(dialog().sessionNameText(), "");
    EXPECT_EQ(dialog().operationLabel(), "Operation: Joining a session");
    for (int state : {7, 13}) {
        model.setState(state);
        EXPECT_EQ(dialog().paintedOperation(), "Operation:  Joining a session...");
    }

    facts.connected = false;
    dialog().open(qmSessionDialog::Mode::Start, "wall.example");
    EXPECT_EQ(dialog().sessionNameText(), "") << "no user name without a connection";
}

TEST_F(SessionDialogTest, SessionNameChecksOfOk) {
    struct Row {
        const char* typed;
        const char* notice; // null: accepted
        const char* stored;
    };
    const Row rows[] = {
        {"", "Invalid session name", nullptr},
        {"   \t ", "Invalid session name", nullptr},
        {"two words", "Session name cannot include white space", nullptr},
        {"tab\tinside", "Session name cannot include white space", nullptr},
        {"line\nbreak", "Session name cannot include white space", nullptr},
        {"  review  ", nullptr, "review"},
    };
    for (const Row& row : rows) {
        dialog().open(qmSessionDialog::Mode::Start, "host");
        model.setSessionName("");
        messages.take();
        dialog().editSessionName(row.typed);
        const bool closed = dialog().ok();
        EXPECT_EQ(closed, row.notice == nullptr) << row.typed;
        EXPECT_EQ(dialog().visible(), !closed) << row.typed;
        if (row.notice) {
            EXPECT_EQ(boxes.take(), (std::vector<Box>{{row.notice, "Quarvel Message", 0x30 | 0x2000}})) << row.typed;
            EXPECT_TRUE(messages.take().empty());
        } else {
            EXPECT_EQ(model.sessionName(), row.stored);
            EXPECT_EQ(messages.take(), (std::vector<Message>{sentTo(qmUiWindow::Main, 0x8000, 0x100008, 4)}));
        }
    }
}

TEST_F(SessionDialogTest, SingleUserNeedsNoNameAndCancelTellsTheMainWindow) {
    dialog().open(qmSessionDialog::Mode::Start, "host");
    dialog().chooseSessionType(0);
    model.setSessionName("stale");
    dialog().editSessionName("has blanks in it");
    EXPECT_TRUE(dialog().ok());
    EXPECT_EQ(model.sessionName(), "");
    EXPECT_TRUE(boxes.take().empty());

    dialog().open(qmSessionDialog::Mode::Start, "host");
    messages.take();
    dialog().cancel();
    EXPECT_FALSE(dialog().visible());
    EXPECT_EQ(messages.take(), (std::vector<Message>{sentTo(qmUiWindow::Main, 0x8000, 0x100009, 4)}));
}

TEST_F(SessionDialogTest, NoticesAreSilentUnderExitOnEnd) {
    boxes.xOption = true;
    dialog().open(qmSessionDialog::Mode::Start, "host");
    dialog().editSessionName("");
    EXPECT_FALSE(dialog().ok());
    EXPECT_TRUE(boxes.take().empty());
}

} // namespace
