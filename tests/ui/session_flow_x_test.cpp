// A collaborative session between two real qmclient programs under a private Xvfb against the
// real qmrefserver: the master starts it, a second client joins, the master accepts, both
// session windows list the two users; the master stops it and the guest's window closes.
#include "gui_client.h"
#include "recording_server.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Where the session window shows its second user line and its Stop/Leave button.
constexpr int kSecondLineX = 40, kSecondLineY = 190, kLineWidth = 300, kLineHeight = 14;
constexpr int kStopX = 398, kStopY = 366;
constexpr int kRadioX = 20;

std::vector<unsigned long> sessionWindows(const XvfbServer& x, bool onlyVisible) {
    std::string out = x.capture(std::string("xdotool search ") + (onlyVisible ? "--onlyvisible " : "") +
                                "--name '^Quarvel Session Control$' 2>/dev/null");
    std::vector<unsigned long> ids;
    std::istringstream in(out);
    for (unsigned long id; in >> id;) ids.push_back(id);
    return ids;
}

// The second line of the window's user list shows text.
bool showsSecondUser(const XvfbServer& x, unsigned long window) {
    x.run("xdotool windowraise " + std::to_string(window));
    RgbImage image;
    if (!grabScreen(x, image, window)) return false;
    return darkPixels(image, kSecondLineX, kSecondLineY, kLineWidth, kLineHeight) > 10;
}

// The second line of the list shows its radio button: the list's white is broken left of the text.
bool showsSecondRadio(const XvfbServer& x, unsigned long window) {
    x.run("xdotool windowraise " + std::to_string(window));
    RgbImage image;
    if (!grabScreen(x, image, window)) return false;
    int marked = 0;
    for (int py = kSecondLineY; py < kSecondLineY + kLineHeight; ++py)
        for (int px = kRadioX - 6; px < kRadioX + 8; ++px)
            if ((image.pixel(px, py) & 0xFFFFFF) != 0xFFFFFF) ++marked;
    return marked > 10;
}

class SessionFlow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(QM_CLIENT)) << "qmclient is not built: " << QM_CLIENT;
        ASSERT_TRUE(std::filesystem::exists(QM_REFSERVER)) << "qmrefserver is not built";
        users_ = testDir() + "users"; // the test's own directory, removed after it
        std::ofstream(users_) << "ann:secret\nbob:secret\n";
    }

    XvfbServer x_{XvfbOptions{1280, 1024, 24, {}, {}, 10000}};
    std::string users_;
};

TEST_F(SessionFlow, MasterAcceptsAJoinAndBothSeeTheUsers) {
    ASSERT_TRUE(x_.ok()) << x_.error();
    RecordingServer server({"--users", users_, "--collaborative", "--join-requests", "--fps", "10"});
    ASSERT_NE(server.port(), 0);
    const std::string port = "QM_SERVER_PORT=" + std::to_string(server.port());

    // The master starts "shared" from its command line and answers the join question Yes.
    ClientRun master(x_, {"-h", "127.0.0.1", "-a", "ann,secret", "-S", "shared"},
                     {port, "QM_NO_BOXES=1", "QM_BOX_ANSWER=yes"});
    ASSERT_TRUE(master.started());
    ASSERT_TRUE(waitUntil([&] { return sessionWindows(x_, true).size() == 1; }, 20000)) << master.errors();
    const unsigned long masterWindow = sessionWindows(x_, true).front();
    ASSERT_TRUE(server.waitLine("CONNECTED 1 GL", 15000)) << server.seen();

    ClientRun guest(x_, {"-h", "127.0.0.1", "-a", "bob,secret", "-J", "shared"}, {port, "QM_NO_BOXES=1"});
    ASSERT_TRUE(guest.started());
    EXPECT_TRUE(master.errorsContain("bob@", 20000)) << master.errors();
    EXPECT_TRUE(master.errorsContain(" wants to join the session shared.\nDo you accept ?", 5000)) << master.errors();
    ASSERT_TRUE(waitUntil([&] { return sessionWindows(x_, true).size() == 2; }, 20000)) << guest.errors();
    unsigned long guestWindow = 0;
    for (unsigned long id : sessionWindows(x_, true))
        if (id != masterWindow) guestWindow = id;
    ASSERT_NE(guestWindow, 0u);
    ASSERT_TRUE(server.waitLine("CONNECTED 2 GL", 15000)) << server.seen();

    // Both windows list the master and the guest.
    EXPECT_TRUE(waitUntil([&] { return showsSecondUser(x_, masterWindow); }, 10000));
    EXPECT_TRUE(saveScreenshot(x_, "session-window-master", masterWindow));
    EXPECT_TRUE(waitUntil([&] { return showsSecondUser(x_, guestWindow); }, 10000));
    EXPECT_TRUE(saveScreenshot(x_, "session-window-guest", guestWindow));
    EXPECT_TRUE(showsSecondRadio(x_, guestWindow));
    // A guest's click in the list redraws the list alone; the radio buttons over its lines stay.
    clickIn(x_, guestWindow, kSecondLineX + 100, kSecondLineY + kLineHeight / 2);
    EXPECT_FALSE(waitUntil([&] { return !showsSecondRadio(x_, guestWindow); }, 1500))
        << "the radio button vanished";
    EXPECT_TRUE(saveScreenshot(x_, "session-window-guest-clicked", guestWindow));

    // The master, who holds the input, hands it to the guest with the guest's radio button.
    clickIn(x_, masterWindow, kRadioX, kSecondLineY + kLineHeight / 2);
    EXPECT_TRUE(server.waitLine("EVENT 1 EventSetSessionValue 2", 10000)) << server.seen();

    // The master stops the session: the server ends it for both, the guest's window closes.
    clickIn(x_, masterWindow, kStopX, kStopY);
    EXPECT_TRUE(waitUntil([&] { return sessionWindows(x_, true).empty(); }, 20000))
        << master.errors() << "\n--- guest\n" << guest.errors();
}

} // namespace
