// The real qmclient under a private Xvfb against the real qmrefserver: log in and out by mouse
// and keyboard, the failures with their texts, the command-line flows and their exit statuses.
#include "gui_client.h"
#include "qmNamedSemaphore.h"
#include "qmSocket.h"
#include "recording_server.h"
#include "refserver.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

// The main bar's controls (window coordinates).
struct Rect {
    int x, y, w, h;
};
constexpr Rect kHostField{158, 10, 194, 24};
constexpr Rect kLogin{10, 62, 68, 24};
constexpr Rect kStart{81, 62, 98, 24};
constexpr Rect kLogout{283, 62, 68, 24};
// The authentication window's edits start after the widest label; these points are inside them.
constexpr int kAuthEditX = 220, kAuthUserY = 26;

class GuiFlow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(std::filesystem::exists(QM_CLIENT)) << "qmclient is not built: " << QM_CLIENT;
        ASSERT_TRUE(std::filesystem::exists(QM_REFSERVER)) << "qmrefserver is not built";
        x_ = new XvfbServer(XvfbOptions{1280, 1024, 24, {}, {}, 10000});
        ASSERT_TRUE(x_->ok()) << x_->error();
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(x_, nullptr);
        users_ = testDir() + "users"; // the test's own directory, removed after it
        std::ofstream(users_) << "user:password\n";
    }

    const XvfbServer& x() { return *x_; }
    std::string port(const RefServer& s) { return "QM_SERVER_PORT=" + std::to_string(s.port()); }
    // A server with the arguments in `server`, or none when they are empty; the client's port
    // setting for it (a closed port for none).
    std::string serverOrNone(const std::vector<std::string>& args,
                             std::unique_ptr<RefServer>& server) {
        if (args.empty()) return "QM_SERVER_PORT=" + std::to_string(closedPort());
        server = std::make_unique<RefServer>(args);
        return port(*server);
    }
    bool enabled(unsigned long window, Rect r) { return buttonEnabled(x(), window, r.x, r.y, r.w, r.h); }
    // Waits until the button shows enabled (or disabled).
    bool waitButton(unsigned long window, Rect r, bool on) {
        return waitUntil([&] { return enabled(window, r) == on; }, 15000);
    }
    // Types user and password into the authentication window and presses Enter.
    void answerAuthWindow(const std::string& user, const std::string& password) {
        unsigned long auth = waitForWindow(x(), "Quarvel Authentication Window");
        ASSERT_NE(auth, 0u) << "no authentication window";
        clickIn(x(), auth, kAuthEditX, kAuthUserY);
        pressKeys(x(), "ctrl+a BackSpace");
        typeText(x(), user);
        pressKeys(x(), "Tab");
        typeText(x(), password);
        pressKeys(x(), "Return");
    }

    static XvfbServer* x_;
    std::string users_;
};
XvfbServer* GuiFlow::x_ = nullptr;

TEST_F(GuiFlow, LoginByMouseAndKeyboardThenLogoutAndClose) {
    RefServer server({"--users", users_});
    ASSERT_TRUE(server.ok());
    ClientRun client(x(), {}, {port(server), "QM_NO_BOXES=1"});
    ASSERT_TRUE(client.started());
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(qmNamedSemaphore::exists("Quarvel Semaphore")); // while the GUI runs
    // Placement 3 on a 1280-pixel screen.
    std::string geometry = x().capture("xdotool getwindowgeometry " + std::to_string(main));
    EXPECT_NE(geometry.find("Position: 872,40"), std::string::npos) << geometry;
    EXPECT_FALSE(enabled(main, kLogin)); // empty host field
    EXPECT_FALSE(enabled(main, kLogout));

    clickIn(x(), main, kHostField.x + 20, kHostField.y + 12);
    typeText(x(), "127.0.0.1");
    ASSERT_TRUE(waitButton(main, kLogin, true)) << "typing a host enables Log in";
    clickIn(x(), main, kLogin.x + 30, kLogin.y + 12);
    answerAuthWindow("user", "password");

    ASSERT_TRUE(waitButton(main, kLogout, true)) << client.errors();
    EXPECT_TRUE(enabled(main, kStart));
    EXPECT_FALSE(enabled(main, kLogin));
    EXPECT_TRUE(saveScreenshot(x(), "main-bar", main));

    clickIn(x(), main, kLogout.x + 30, kLogout.y + 12);
    ASSERT_TRUE(waitButton(main, kLogin, true));
    EXPECT_FALSE(enabled(main, kLogout));

    // Escape does nothing in the bar; closing it ends the program normally.
    clickIn(x(), main, 200, 110);
    pressKeys(x(), "Escape");
    EXPECT_FALSE(client.waitExit(1000).has_value()) << "Escape ended the program";
    ASSERT_TRUE(closeWindow(x(), main));
    std::optional<int> status = client.waitExit(15000);
    ASSERT_TRUE(status.has_value()) << client.errors();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(qmNamedSemaphore::exists("Quarvel Semaphore"));
}

// The whole flow as a person runs it: log in, start a session with 4:1 chosen in the dialog,
// change the compressor in the session window while it runs, stop, log out.
TEST_F(GuiFlow, SessionStartedFromTheDialogAndTunedInTheSessionWindow) {
    RecordingServer server({"--users", users_, "--fps", "20", "--size", "160x120"});
    ASSERT_NE(server.port(), 0);
    ClientRun client(x(), {"-h", "127.0.0.1"}, {"QM_SERVER_PORT=" + std::to_string(server.port()), "QM_NO_BOXES=1"});
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    answerAuthWindow("user", "password");
    ASSERT_TRUE(waitButton(main, kStart, true)) << client.errors();

    clickIn(x(), main, kStart.x + 40, kStart.y + 12);
    unsigned long dialog = waitForWindow(x(), "Quarvel");
    ASSERT_NE(dialog, 0u) << client.errors();
    // Compression group "Delta Color Cell" (one down from "(No Compression)"), then 4:1, the
    // second ratio of that group.
    clickIn(x(), dialog, 200, 168);
    pressKeys(x(), "Down Return");
    clickIn(x(), dialog, 360, 168);
    pressKeys(x(), "Down Return");
    x().run("xdotool windowraise " + std::to_string(dialog));
    EXPECT_TRUE(saveScreenshot(x(), "dialog", dialog));
    clickIn(x(), dialog, 200, 305); // Ok

    unsigned long control = waitForWindow(x(), "Quarvel Session Control");
    ASSERT_NE(control, 0u) << client.errors();
    // Opening the session window sends the chosen compressor: qmIFICC, the second codec type.
    EXPECT_TRUE(server.waitLine("EventSetCompressor 1", 15000)) << server.seen();
    EXPECT_TRUE(waitButton(main, kLogout, true));
    EXPECT_FALSE(enabled(main, kStart));
    // The remote window shows the server's animated frames: read back from the screen twice.
    unsigned long remote = 0;
    ASSERT_TRUE(waitUntil([&] { return (remote = findShownWindowOfSize(x(), 160, 120)) != 0; }, 15000));
    RgbImage first, later;
    auto lit = [](const RgbImage& img) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int px = 0; px < img.width; ++px) n += img.pixel(px, y) != 0;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return grabScreen(x(), first, remote) && lit(first) > 160 * 120 / 2; }, 15000));
    EXPECT_TRUE(waitUntil([&] { return grabScreen(x(), later, remote) && later.rgb != first.rgb; }, 15000))
        << "the remote window does not change";
    x().run("xdotool windowraise " + std::to_string(control));
    EXPECT_TRUE(saveScreenshot(x(), "session-window", control));
    EXPECT_TRUE(saveScreenshot(x(), "client-session")); // the whole screen: bar, session window

    // One ratio further down in the session window: 32:1, the fourth codec type, sent at once.
    pickNextEntry(x(), control, 370, 68);
    EXPECT_TRUE(server.waitLine("EventSetCompressor 3", 15000)) << server.seen();

    // Stop session (single-user layout: the bottom buttons sit on the moderated-input row).
    clickIn(x(), control, 398, 160);
    ASSERT_TRUE(waitButton(main, kStart, true)) << client.errors();
    EXPECT_TRUE(waitUntil([&] { return findWindow(x(), "Quarvel Session Control") == 0 ||
                                       !x().capture("xdotool search --onlyvisible --name '^Quarvel Session Control$'").size(); },
                          5000));
    clickIn(x(), main, kLogout.x + 30, kLogout.y + 12);
    ASSERT_TRUE(waitButton(main, kLogin, true));
    ASSERT_TRUE(closeWindow(x(), main));
    EXPECT_EQ(client.waitExit(15000).value_or(-1), 0) << client.errors();
}

// The same from the command line: the server ends the session after its frames and -x ends the
// program with status 1.
TEST_F(GuiFlow, CommandLineSessionEndsWithStatusOneWhenTheServerEndsIt) {
    RecordingServer server({"--users", users_, "--fps", "30", "--frames", "60"});
    ASSERT_NE(server.port(), 0);
    ClientRun client(x(), {"-h", "127.0.0.1", "-a", "user,password", "-S", "-c", "qmIFICC", "-x"},
                     {"QM_SERVER_PORT=" + std::to_string(server.port()), "QM_NO_BOXES=1"});
    std::optional<int> status = client.waitExit(30000);
    ASSERT_TRUE(status.has_value()) << client.errors();
    EXPECT_EQ(*status, 1) << client.errors();
    EXPECT_NE(client.errors().find("Warning: Session stopped"), std::string::npos) << client.errors();
    EXPECT_NE(client.errors().find("Warning: Command-line terminated. Exiting"), std::string::npos);
    // An orderly end: its connections' ends are no failures.
    EXPECT_EQ(client.errors().find("connection failed"), std::string::npos) << client.errors();
    EXPECT_EQ(client.errors().find("the UI connection sent"), std::string::npos) << client.errors();
    EXPECT_TRUE(server.waitLine("EventSetCompressor 1", 5000)) << server.seen();
    EXPECT_FALSE(qmNamedSemaphore::exists("Quarvel Semaphore"));
}

// Closing the bar while logged in, and while a session runs, logs out first and never hangs.
TEST_F(GuiFlow, ClosingTheLoggedInBarLogsOutAndEnds) {
    RefServer server({"--users", users_, "--fps", "20"});
    ASSERT_TRUE(server.ok());
    for (bool withSession : {false, true}) {
        std::vector<std::string> args = {"-h", "127.0.0.1", "-a", "user,password"};
        if (withSession) args.push_back("-S");
        ClientRun client(x(), args, {port(server), "QM_NO_BOXES=1"});
        unsigned long main = waitForWindow(x(), "Quarvel 3.5");
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(waitButton(main, kLogout, true)) << client.errors();
        if (withSession) {
            ASSERT_NE(waitForWindow(x(), "Quarvel Session Control"), 0u) << client.errors();
            ASSERT_TRUE(waitButton(main, kStart, false)); // the session is active
        }
        // Escape in the bar neither stops the session nor ends the program.
        clickIn(x(), main, 200, 110);
        pressKeysIn(x(), main, "Escape");
        EXPECT_FALSE(client.waitExit(1000).has_value())
            << "session " << withSession << ": Escape ended it";
        if (withSession) {
            EXPECT_TRUE(waitButton(main, kStart, false)) << "Escape stopped the session";
        }
        ASSERT_TRUE(closeWindow(x(), main));
        EXPECT_EQ(client.waitExit(15000).value_or(-1), 0) << "session " << withSession << ": " << client.errors();
        if (withSession) {
            EXPECT_NE(client.errors().find("Warning: Session stopped, logging out"), std::string::npos) << client.errors();
        }
    }
}

TEST_F(GuiFlow, LoginFailuresInTheWindowShowTheirNotices) {
    struct Row {
        const char* user;
        const char* password;
        const char* notice;
    } rows[] = {
        {"user", "wrong", "Quarvel Message: Login failure\n"},
        {"nobody", "x", "Quarvel Message: Login failure - user not in server's users database\n"},
    };
    RefServer server({"--users", users_});
    ASSERT_TRUE(server.ok());
    for (const Row& r : rows) {
        ClientRun client(x(), {"-h", "127.0.0.1"}, {port(server), "QM_NO_BOXES=1"});
        unsigned long main = waitForWindow(x(), "Quarvel 3.5");
        ASSERT_NE(main, 0u);
        answerAuthWindow(r.user, r.password);
        EXPECT_TRUE(client.errorsContain(r.notice, 15000)) << client.errors();
        // Back to the logged-out bar.
        EXPECT_TRUE(waitButton(main, kLogin, true));
        EXPECT_FALSE(enabled(main, kLogout));
        ASSERT_TRUE(closeWindow(x(), main));
        EXPECT_EQ(client.waitExit(15000).value_or(-1), 0);
    }
}

TEST_F(GuiFlow, CancelledLoginReturnsToDisconnected) {
    RefServer server({"--users", users_});
    ASSERT_TRUE(server.ok());
    // user -> password -> Ok -> Cancel, back to Ok and on to Cancel again; Enter on Cancel. Or
    // Escape, the login window's Cancel.
    for (const char* keys : {"Tab Tab Tab shift+Tab Tab Return", "Escape"}) {
        ClientRun client(x(), {"-h", "127.0.0.1"}, {port(server), "QM_NO_BOXES=1"});
        unsigned long auth = waitForWindow(x(), "Quarvel Authentication Window");
        ASSERT_NE(auth, 0u);
        clickIn(x(), auth, kAuthEditX, kAuthUserY);
        pressKeys(x(), keys);
        EXPECT_TRUE(client.errorsContain("Warning: Login canceled.", 15000))
            << keys << ": " << client.errors();
        unsigned long main = findWindow(x(), "Quarvel 3.5");
        EXPECT_TRUE(waitButton(main, kLogin, true)) << keys;
        EXPECT_FALSE(client.exited()) << keys;
        // The bar has the keyboard again, on Log in: Enter logs in anew.
        pressKeys(x(), "Return");
        EXPECT_NE(waitForWindow(x(), "Quarvel Authentication Window", 10000), 0u)
            << keys << ": Enter after the cancel did not log in\n"
            << client.errors();
    }
}

TEST_F(GuiFlow, ConnectionFailuresShowTheirBoxes) {
    struct Row {
        const char* name;
        std::vector<std::string> serverArgs; // empty: nothing listens
        std::vector<std::string> clientArgs; // empty: the host is typed by hand
        const char* box;
    } rows[] = {
        {"refused, typed", {}, {}, "Connection error: Could not connect to 127.0.0.1\nConnection refused, no active server on that host.\n"},
        {"unknown module", {"--auth-tag", "NO-SUCH-MODULE"}, {"-h", "127.0.0.1"},
         "Authentication error: Required authentication module could not be loaded.\n"},
        {"version 3.6", {"--protocol", "3.6"}, {"-h", "127.0.0.1"},
         "Connection error: This client can't connect to the specified server due to a versions mismatch.\n"},
        {"unresolvable", {}, {"-h", "nohost.invalid"}, "Quarvel: Unable to determine IP address of nohost.invalid.\n"},
    };
    for (const Row& r : rows) {
        std::unique_ptr<RefServer> server;
        const std::string portSetting = serverOrNone(r.serverArgs, server);
        if (server) {
            ASSERT_TRUE(server->ok()) << r.name;
        }
        ClientRun client(x(), r.clientArgs, {portSetting, "QM_NO_BOXES=1"});
        unsigned long main = waitForWindow(x(), "Quarvel 3.5");
        ASSERT_NE(main, 0u) << r.name;
        if (r.clientArgs.empty()) {
            clickIn(x(), main, kHostField.x + 20, kHostField.y + 12);
            typeText(x(), "127.0.0.1");
            pressKeys(x(), "Return"); // Enter in the host field logs in
        }
        EXPECT_TRUE(client.errorsContain(r.box, 20000)) << r.name << ": " << client.errors();
        EXPECT_TRUE(waitButton(main, kLogin, true)) << r.name;
        EXPECT_FALSE(client.exited()) << r.name; // without -x the bar stays
    }
}

// The command line with -x: every failure ends the program with status 1.
TEST_F(GuiFlow, CommandLineFailuresEndWithStatusOne) {
    struct Row {
        const char* name;
        std::vector<std::string> serverArgs; // empty: no server at all
        std::vector<std::string> clientArgs;
        const char* expected;
    } rows[] = {
        {"wrong password", {"--users", ""}, {"-h", "127.0.0.1", "-a", "user,wrong", "-x"}, "Command-line terminated. Exiting"},
        {"unknown user", {"--users", ""}, {"-h", "127.0.0.1", "-a", "nobody,x", "-x"}, "Command-line terminated. Exiting"},
        {"version 3.6",
         {"--protocol", "3.6"},
         {"-h", "127.0.0.1", "-x"},
         "This client can't connect to the specified server due to a versions mismatch."},
        {"no server", {}, {"-h", "127.0.0.1", "-a", "user,password", "-x"}, "Command-line terminated. Exiting"},
    };
    for (Row& r : rows) {
        for (std::string& a : r.serverArgs)
            if (a.empty()) a = users_;
        std::unique_ptr<RefServer> server;
        const std::string portSetting = serverOrNone(r.serverArgs, server);
        if (server) {
            ASSERT_TRUE(server->ok()) << r.name;
        }
        ClientRun client(x(), r.clientArgs, {portSetting, "QM_NO_BOXES=1"});
        std::optional<int> status = client.waitExit(20000);
        ASSERT_TRUE(status.has_value()) << r.name << ": " << client.errors();
        EXPECT_EQ(*status, 1) << r.name << ": " << client.errors();
        EXPECT_NE(client.errors().find(r.expected), std::string::npos) << r.name << ": " << client.errors();
        EXPECT_FALSE(qmNamedSemaphore::exists("Quarvel Semaphore")) << r.name;
    }
}

// While the login waits for a server that accepted and says nothing, the bar is painted with its
// status, and repaints when a window that covered it goes away.
TEST_F(GuiFlow, TheBarPaintsWhileTheLoginWaits) {
    qmSocketHandle silent = qmSocketListen(loopbackAddress(), 0, 4); // accepts, never answers
    ASSERT_NE(silent, qmInvalidSocket);
    struct Closer {
        qmSocketHandle s;
        ~Closer() { qmSocketClose(s); }
    } closer{silent};
    ClientRun client(x(), {"-h", "127.0.0.1"},
                     {"QM_SERVER_PORT=" + std::to_string(qmSocketLocalPort(silent)),
                      "QM_SERVER_TIMEOUT=30", "QM_NO_BOXES=1"});
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    // Painted: the grey of the bar and the dark text of its status line, not a black rectangle.
    auto painted = [&] {
        RgbImage img;
        if (!grabScreen(x(), img, main)) return false;
        int grey = 0;
        for (int py = 0; py < img.height; ++py)
            for (int px = 0; px < img.width; ++px)
                grey += img.pixel(px, py) == 0xC0C0C0;
        return grey > img.width * img.height / 2 && darkPixels(img, 100, 36, 200, 20) > 20;
    };
    EXPECT_TRUE(waitUntil(painted, 5000)) << "the bar is not painted while the login waits";
    EXPECT_TRUE(saveScreenshot(x(), "bar-while-waiting", main));
    // A window over the bar, then gone: the uncovered bar paints again at once.
    const std::string geometry =
        x().capture("xdotool getwindowgeometry --shell " + std::to_string(main));
    auto field = [&](const std::string& name) {
        const size_t at = geometry.find(name + "=");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + name.size() + 1);
    };
    qmChildProcess cover;
    ASSERT_TRUE(qmSpawnProcess(
        {"/usr/bin/env", "DISPLAY=" + x().display(), "xmessage", "-geometry",
         "420x160+" + std::to_string(field("X") - 20) + "+" + std::to_string(field("Y") - 20),
         "covering the bar"},
        cover));
    EXPECT_TRUE(waitUntil([&] { return findWindow(x(), "xmessage") != 0; }, 5000));
    qmSleepMs(300);
    qmStopProcess(cover);
    EXPECT_TRUE(waitUntil(painted, 3000))
        << "the uncovered bar stays unpainted while the login waits";
    EXPECT_FALSE(client.exited()) << client.errors();
}

// The server dies mid-session: the remote windows go and the bar is back to logged out before
// the box says what happened (not a stale picture behind a box, with every button disabled).
TEST_F(GuiFlow, AServerThatDiesLeavesNoStalePicture) {
    auto server =
        std::make_unique<RefServer>(std::vector<std::string>{"--users", users_, "--fps", "10"});
    ASSERT_TRUE(server->ok());
    ClientRun client(x(), {"-h", "127.0.0.1", "-a", "user,password", "-S", "s"}, {port(*server)});
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(waitUntil([&] { return findShownWindowOfSize(x(), 64, 48) != 0; }, 15000))
        << client.errors();
    server.reset();
    if (std::getenv("QM_NO_BOXES")) {
        ASSERT_TRUE(client.errorsContain("Server has disconnected unexpectedly", 15000))
            << client.errors();
        const std::string err = client.errors();
        EXPECT_LT(err.find("Session stopped, logging out"),
                  err.find("Server has disconnected unexpectedly"))
            << "the box came before the log-out\n"
            << err;
    } else {
        ASSERT_NE(waitForWindow(x(), "Quarvel Message"), 0u) << client.errors();
    }
    // While the box is up (or its text written): no remote window, and Log in works.
    EXPECT_EQ(findShownWindowOfSize(x(), 64, 48), 0u) << "the last picture stays on the screen";
    EXPECT_TRUE(waitButton(main, kLogin, true));
    EXPECT_TRUE(saveScreenshot(x(), "server-gone"));
}

// Each window says what it is, so that window managers, task bars and users' rules can tell them
// apart: its own WM_CLASS instance in class "Quarvel", the process and machine, and the logo as
// the bar's icon; the remote windows too.
TEST_F(GuiFlow, TheWindowsTellWhoTheyAre) {
    RefServer server({"--users", users_, "--fps", "10"});
    ASSERT_TRUE(server.ok());
    ClientRun client(x(), {"-h", "127.0.0.1", "-a", "user,password", "-S", "s"}, {port(server), "QM_NO_BOXES=1"});
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    unsigned long control = waitForWindow(x(), "Quarvel Session Control");
    ASSERT_NE(control, 0u) << client.errors();
    unsigned long remote = 0;
    ASSERT_TRUE(waitUntil([&] { return (remote = findShownWindowOfSize(x(), 64, 48)) != 0; }, 15000));
    const std::string pid = x().capture("xdotool getwindowpid " + std::to_string(main));
    struct Row {
        unsigned long window;
        const char* instance;
    } rows[] = {{main, "qmWorkWindow"}, {control, "qmSessionWindow"}, {remote, "qmOverlayWindow"}};
    for (const Row& r : rows) {
        const std::string props =
            x().capture("xprop -id " + std::to_string(r.window) + " WM_CLASS _NET_WM_PID WM_CLIENT_MACHINE");
        EXPECT_NE(props.find(std::string("WM_CLASS(STRING) = \"") + r.instance + "\", \"Quarvel\""),
                  std::string::npos)
            << props;
        EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(std::atoi(pid.c_str()))), std::string::npos)
            << props;
        EXPECT_NE(props.find("WM_CLIENT_MACHINE(STRING) = \""), std::string::npos) << props;
    }
    EXPECT_NE(x().capture("xprop -id " + std::to_string(main) + " _NET_WM_ICON").find("_NET_WM_ICON(CARDINAL) ="),
              std::string::npos)
        << "the bar has no icon";
}

// The keyboard goes where the user clicks: starting a session takes nothing from the window the
// user types in; a click in a remote window gives the keys to the session, and a click in the
// client's own windows takes them back, so that keys typed there never reach the server.
TEST_F(GuiFlow, TheKeyboardGoesWhereTheUserClicks) {
    RecordingServer server({"--users", users_, "--fps", "10"});
    ASSERT_NE(server.port(), 0);
    ClientRun client(x(), {"-h", "127.0.0.1", "-a", "user,password", "-S", "s"},
                     {"QM_SERVER_PORT=" + std::to_string(server.port()), "QM_NO_BOXES=1"});
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    unsigned long control = waitForWindow(x(), "Quarvel Session Control");
    ASSERT_NE(control, 0u) << client.errors();
    unsigned long remote = 0;
    ASSERT_TRUE(
        waitUntil([&] { return (remote = findShownWindowOfSize(x(), 64, 48)) != 0; }, 15000));
    // Typed into the bar with the session running: the bar has them, the server nothing. (Tab
    // and the letter as the server would record them: symbol 9, and 97 for a.)
    const auto heard = [&](const std::string& key) {
        return server.waitLine("EventKey 1 " + key, 1500);
    };
    clickIn(x(), main, 200, 110);
    pressKeys(x(), "Tab a");
    EXPECT_FALSE(heard("9 ")) << "a key typed into the bar reached the server\n" << server.seen();
    EXPECT_FALSE(heard("97 ")) << server.seen();
    // A click in the remote window: its keys go to the session.
    clickIn(x(), remote, 20, 20);
    pressKeys(x(), "a");
    EXPECT_TRUE(heard("97 ")) << "a key typed into the remote window did not reach the server\n"
                              << server.seen();
    // And back: the session window, then the bar, each take the keyboard with a click.
    for (unsigned long own : {control, main}) {
        clickIn(x(), own, own == main ? 200 : 400, own == main ? 110 : 12);
        pressKeys(x(), "Tab");
        EXPECT_FALSE(heard("9 ")) << (own == main ? "bar" : "session window")
                                  << ": Tab reached the server\n"
                                  << server.seen();
    }
    EXPECT_FALSE(client.exited()) << client.errors();
}

// A command-line session that cannot go on, or whose outcome never comes, ends the program with
// status 1 within the server time-out and a few seconds, says why, and asks the server to stop a
// session it made. No QM_NO_BOXES here: under -x no box may wait for a click.
TEST_F(GuiFlow, FailingCommandLineSessionsEndWithStatusOne) {
    struct Row {
        const char* name;
        std::vector<std::string> serverArgs;
        const char* reason;
        bool stopAsked;
        int withinMs;
    } rows[] = {
        {"session ports refuse",
         {"--no-session-listen"},
         "the server did not accept the event connection",
         true,
         15000 + 8000},
        {"opening exchange silent",
         {"--hostile", "silent-session"},
         "the UI connection did not answer its opening exchange within 3 s",
         true,
         3000 + 8000},
        {"no outcome",
         {"--hostile", "no-outcome"},
         "The server did not report the outcome of the session s within 3 s",
         false,
         3000 + 8000},
        {"connections end",
         {"--hostile", "close-session", "--fps", "20"},
         "the UI connection failed (it sent the end of its stream) and the GL connection failed "
         "(it ended)",
         true,
         8000},
    };
    for (const Row& r : rows) {
        std::vector<std::string> serverArgs = {"--users", users_};
        serverArgs.insert(serverArgs.end(), r.serverArgs.begin(), r.serverArgs.end());
        RecordingServer server(serverArgs);
        ASSERT_NE(server.port(), 0) << r.name;
        const auto begin = std::chrono::steady_clock::now();
        ClientRun client(
            x(), {"-h", "127.0.0.1", "-a", "user,password", "-S", "s", "-x"},
            {"QM_SERVER_PORT=" + std::to_string(server.port()), "QM_SERVER_TIMEOUT=3"});
        std::optional<int> status = client.waitExit(r.withinMs);
        const auto took = std::chrono::steady_clock::now() - begin;
        ASSERT_TRUE(status.has_value())
            << r.name << ": still running after " << r.withinMs << " ms\n"
            << client.errors();
        EXPECT_EQ(*status, 1) << r.name << ": " << client.errors();
        EXPECT_NE(client.errors().find(r.reason), std::string::npos)
            << r.name << ": " << client.errors();
        EXPECT_NE(client.errors().find("Warning: Command-line terminated. Exiting"),
                  std::string::npos)
            << r.name << ": " << client.errors();
        EXPECT_EQ(server.waitLine("StopSession s", r.stopAsked ? 5000 : 300), r.stopAsked)
            << r.name << ": " << server.seen();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), r.withinMs)
            << r.name;
        EXPECT_FALSE(qmNamedSemaphore::exists("Quarvel Semaphore")) << r.name;
    }
}

// Without -x the same failure brings the bar back to logged in, with the reason in a box that
// does not hold the client: Start works again while the box is open.
TEST_F(GuiFlow, AFailedSessionReturnsToLoggedInWithItsReason) {
    RecordingServer server({"--users", users_, "--hostile", "close-session", "--fps", "20"});
    ASSERT_NE(server.port(), 0);
    ClientRun client(x(), {"-h", "127.0.0.1", "-a", "user,password", "-S", "s"},
                     {"QM_SERVER_PORT=" + std::to_string(server.port())});
    unsigned long main = waitForWindow(x(), "Quarvel 3.5");
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(server.waitLine("StopSession s", 15000)) << server.seen() << client.errors();
    // The box, or its text where the suite keeps boxes off the screen.
    if (std::getenv("QM_NO_BOXES")) {
        EXPECT_TRUE(client.errorsContain(
            "Connection failure: Session s ended: the UI connection failed", 5000))
            << client.errors();
    } else {
        EXPECT_NE(waitForWindow(x(), "Connection failure"), 0u)
            << "no box says why the session ended\n"
            << client.errors();
    }
    EXPECT_TRUE(client.errorsContain("Session s ended: the UI connection failed", 5000))
        << client.errors();
    EXPECT_TRUE(waitButton(main, kStart, true)) << "Start does not work again\n" << client.errors();
    EXPECT_FALSE(client.exited()) << client.errors();
    EXPECT_TRUE(saveScreenshot(x(), "session-failed"));
}

// A screen whose pixel format the client cannot draw: the client says so, not that the server
// refused anything, and a command-line run ends with status 1.
TEST_F(GuiFlow, AnUnsupportedScreenDepthIsSaidSo) {
    XvfbServer x15({.width = 640, .height = 480, .depth = 15});
    ASSERT_TRUE(x15.ok()) << x15.error();
    RefServer server({"--users", users_});
    ASSERT_TRUE(server.ok());
    ClientRun client(x15, {"-h", "127.0.0.1", "-a", "user,password", "-S", "s", "-x"},
                     {port(server)});
    std::optional<int> status = client.waitExit(20000);
    ASSERT_TRUE(status.has_value()) << client.errors();
    EXPECT_EQ(*status, 1) << client.errors();
    EXPECT_NE(client.errors().find(
                  "This X display's pixel format is not supported (its default visual is 15-bit "
                  "TrueColor)"),
              std::string::npos)
        << client.errors();
    EXPECT_EQ(client.errors().find("refused"), std::string::npos) << client.errors();
}

TEST_F(GuiFlow, RefusedCommandLineAndNoDisplay) {
    ClientRun refused(x(), {"-S", "a", "-J", "b"}, {"QM_NO_BOXES=1"});
    EXPECT_EQ(refused.waitExit(10000).value_or(-1), 255);
    EXPECT_NE(refused.errors().find("Command line error: Arguments -J and -S cannot be used together\n\tUsage: qmclient -h "
                                    "<hostname> -a <auth-field1>,<auth-field2>,... -c <compressor name> -s -S <session "
                                    "name> -J <session name> -p <number of pipes> -x\n"),
              std::string::npos)
        << refused.errors();
    // The log has it too.
    std::ifstream log(refused.directory() / "quarvel.log");
    std::string first;
    std::getline(log, first);
    EXPECT_EQ(first, "Command line error: Arguments -J and -S cannot be used together");

    ClientRun headless(x(), {}, {"DISPLAY=", "QM_NO_BOXES=1"});
    EXPECT_EQ(headless.waitExit(10000).value_or(-1), 255);
    EXPECT_NE(headless.errors().find("qmclient: cannot open display"), std::string::npos) << headless.errors();
}

} // namespace
