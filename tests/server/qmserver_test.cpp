// qmserver end to end: the tests' X application runs on the served display; the client library
// shows the session on a second private Xvfb through its X11 display. The client's screen must
// show the application's window pixel for pixel (lossless codec, raw pixels) after it is
// created, drawn, moved, resized and destroyed, and keys and clicks typed into the client's
// window must reach the application.
#include "qmClientServerConnection.h"
#include "qmClientSession.h"
#include "qmMemoryDisplay.h"
#include "qmProcess.h"
#include "qmServerSession.h"
#include "qmX11.h"
#include "qmX11Display.h"
#include "scoped_env.h"
#include "server_process.h"
#include "session_helpers.h"
#include "test_dir.h"
#include "test_pattern.h"
#include "x11_test_util.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// A qmserver process on a free port; stopped (and its X server with it) when the object goes.
class QmServer : public ServerProcess {
  public:
    explicit QmServer(const std::vector<std::string>& args)
        : ServerProcess({QM_SERVER}, args, 5000) {}
};

// The application's files: commands in, what it saw out.
struct App {
    std::string control, output;
    explicit App(const std::string& name = "app")
        : control(testDir() + name + "-control"), output(testDir() + name + "-output") {
        std::ofstream(control).close();
        std::ofstream(output).close();
    }
    std::string command(int x, int y, int w, int h, uint32_t seed = 1) const {
        return std::string(QM_XTESTAPP) + " " + control + " " + output + " " + std::to_string(x) +
               " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
               std::to_string(seed);
    }
    void send(const std::string& line) const {
        std::ofstream out(control, std::ios::app);
        out << line << "\n";
    }
    std::vector<std::string> lines() const {
        std::ifstream in(output);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
    size_t count(const std::string& line) const {
        const std::vector<std::string> all = lines();
        return size_t(std::count(all.begin(), all.end(), line));
    }
    bool saw(const std::string& line, int timeoutMs = 10000) const {
        return waitUntil(
            [&] {
                for (const std::string& l : lines())
                    if (l == line) return true;
                return false;
            },
            timeoutMs);
    }
};

// The client shows the session on the display, in the mode the session asks for (overlay, or
// desktop: framed windows, which a bare X server leaves where they are put).
struct ClientDisplay {
    explicit ClientDisplay(const std::string& name) {
        qmSetSessionDisplayFactory([name](bool desktop) -> std::unique_ptr<qmDisplay> {
            std::string error;
            return qmX11Display::create(desktop ? qmDisplayBase::Desktop : qmDisplayBase::Overlay,
                                        name, error);
        });
    }
    ~ClientDisplay() { qmSetSessionDisplayFactory(nullptr); }
};

// How many pixels of the screen's area differ from the pattern (-1: no screen).
long differing(const XvfbServer& x, int left, int top, int w, int h, uint32_t seed) {
    RgbImage screen;
    if (!grabScreen(x, screen) || left + w > screen.width || top + h > screen.height) return -1;
    const std::vector<uint32_t> expected = testPattern(w, h, seed);
    long differ = 0;
    for (int y = 0; y < h; ++y)
        for (int px = 0; px < w; ++px)
            if (screen.pixel(left + px, top + y) != expected[size_t(y) * size_t(w) + size_t(px)])
                ++differ;
    return differ;
}

// Waits until the area shows the pattern; the pixels that differ at the end otherwise.
long showsPattern(const XvfbServer& x, int left, int top, int w, int h, uint32_t seed) {
    long differ = -1;
    waitUntil([&] { return (differ = differing(x, left, top, w, h, seed)) == 0; }, 15000);
    return differ;
}

void needPrograms() {
    ASSERT_TRUE(std::filesystem::exists(QM_SERVER)) << QM_SERVER << " is not built";
    ASSERT_TRUE(std::filesystem::exists(QM_XTESTAPP)) << QM_XTESTAPP << " is not built";
}

struct Case {
    const char* codec;
    bool zlib;
    bool desktop; // pointer positions inside the window rather than on the screen
};

class QmServerDisplay : public testing::TestWithParam<Case> {};

// Served display given with --display, the application started with --run, logins from a file.
TEST_P(QmServerDisplay, TheClientShowsTheWindowsAndTheApplicationGetsTheInput) {
    needPrograms();
    const Case k = GetParam();
    XvfbServer served({.width = 480, .height = 360, .depth = 24});
    ASSERT_TRUE(served.ok()) << served.error();
    XvfbServer client({.width = 480, .height = 360, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    App app;
    const std::string users = testDir() + "users";
    std::ofstream(users) << "tester:pw\n";
    QmServer server(
        {"--display", served.display(), "--users", users, "--run", app.command(40, 30, 120, 90)});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";

    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, k.desktop, loopbackAddress(), false, "served", {}), NoError);
    c->setCompressor("served", k.codec);
    if (k.zlib) c->setZlib("served", true);
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    ASSERT_TRUE(app.saw("drawn 1 120 90")) << "the application did not start with the session";

    // Created: where the application put it, with its pixels.
    EXPECT_EQ(showsPattern(client, 40, 30, 120, 90, 1), 0) << "after creation";
    // Drawn anew.
    app.send("draw 2");
    ASSERT_TRUE(app.saw("drawn 2 120 90"));
    EXPECT_EQ(showsPattern(client, 40, 30, 120, 90, 2), 0) << "after drawing";
    // Moved and resized.
    app.send("move 200 150 160 100");
    ASSERT_TRUE(app.saw("drawn 2 160 100"));
    EXPECT_EQ(showsPattern(client, 200, 150, 160, 100, 2), 0) << "after the move and resize";
    saveScreenshot(client, std::string("qmserver-") + k.codec + (k.zlib ? "-zlib" : "") +
                               (k.desktop ? "-desktop" : ""));

    // Keys and clicks typed into the client's window reach the application.
    auto input = qmX11TestInput::open(client.display());
    ASSERT_TRUE(input);
    input->motion(200 + 17, 150 + 11);
    input->button(1, true);
    input->button(1, false);
    EXPECT_TRUE(app.saw("button 1 17 11"));
    ASSERT_TRUE(input->key(0x61, true)); // a
    ASSERT_TRUE(input->key(0x61, false));
    EXPECT_TRUE(app.saw("key a"));
    ASSERT_TRUE(input->key(0xFFE1, true)); // Shift, B
    ASSERT_TRUE(input->key(0x62, true));
    ASSERT_TRUE(input->key(0x62, false));
    ASSERT_TRUE(input->key(0xFFE1, false));
    EXPECT_TRUE(app.saw("key B"));
    // Shift let go before the key: the key's release then names its plain symbol, and the key
    // must still come up, or it stays held and swallows its next press.
    ASSERT_TRUE(input->key(0xFFE1, true)); // Shift, C, Shift up first
    ASSERT_TRUE(input->key(0x63, true));
    ASSERT_TRUE(input->key(0xFFE1, false));
    ASSERT_TRUE(input->key(0x63, false));
    EXPECT_TRUE(app.saw("key C"));
    ASSERT_TRUE(input->key(0x63, true)); // c
    ASSERT_TRUE(input->key(0x63, false));
    EXPECT_TRUE(app.saw("key c")) << "the key stayed held on the served display";
    // The same for a symbol this display has unshifted on another key: '(' twice.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(input->key(0xFFE1, true));
        ASSERT_TRUE(input->key(0x39, true));
        ASSERT_TRUE(input->key(0xFFE1, false));
        ASSERT_TRUE(input->key(0x39, false));
    }
    EXPECT_TRUE(waitUntil([&] { return app.count("key parenleft") == 2; }))
        << "the second '(' was lost: its key stayed held";
    ASSERT_TRUE(input->key(0xFF0D, true)); // Return
    ASSERT_TRUE(input->key(0xFF0D, false));
    EXPECT_TRUE(app.saw("key Return"));

    // Unmapped: the client's window goes from the screen.
    app.send("unmap");
    EXPECT_TRUE(
        waitUntil([&] { return differing(client, 200, 150, 160, 100, 2) > 160 * 100 / 2; }, 10000))
        << "the window is still shown after the unmap";
    // Destroyed with the application's end, which ends the session (the last --run command).
    app.send("quit");
    ASSERT_TRUE(app.saw("bye"));
    auto notice = waitEvent(*c, qmXQuarvelEvent::kSessionNotice);
    EXPECT_TRUE(notice) << "no termination notice after the last command ended";
}

INSTANTIATE_TEST_SUITE_P(Codecs, QmServerDisplay,
                         testing::Values(Case{"qmIFLLC", false, false}, Case{"None", false, false},
                                         Case{"qmIFLLC", true, false},
                                         Case{"qmIFLLC", false, true}),
                         [](const testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.codec) + (i.param.zlib ? "_zlib" : "") +
                                    (i.param.desktop ? "_desktop" : "");
                         });

// Without --display the session starts an X server of its own for its --run commands, and both
// end with the session.
TEST(QmServerOwnDisplay, RunsTheCommandsOnItsOwnServerAndEndsWithThem) {
    needPrograms();
    XvfbServer client({.width = 480, .height = 360, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    App app;
    QmServer server({"--geometry", "480x360", "--run", app.command(60, 50, 100, 70)});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "own", {}), NoError);
    c->setCompressor("own", "qmIFLLC");
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    ASSERT_TRUE(app.saw("drawn 1 100 70")) << "the application did not start with the session";
    EXPECT_EQ(showsPattern(client, 60, 50, 100, 70, 1), 0);
    // A second session while one runs is refused: the display is the first one's.
    std::unique_ptr<qmClientServerConnection> other;
    ASSERT_EQ(connectAndLogin(server.port(), other), NoError);
    ASSERT_EQ(other->startSession(1, false, loopbackAddress(), false, "second", {}), NoError);
    auto refused = waitEvent(*other, qmXQuarvelEvent::kSessionOutcome);
    ASSERT_TRUE(refused);
    EXPECT_EQ(other->sessionCount(), 0u);
    app.send("quit");
    ASSERT_TRUE(app.saw("bye"));
    EXPECT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionNotice))
        << "the session did not end with its command";
}

// A GL application on the server's own X server (rendered in software there): its frames reach
// the client's screen, and they differ from one another as the gears turn.
TEST(QmServerGl, TheFramesOfAGlApplicationArrive) {
    needPrograms();
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/glxgears")) << "glxgears is not installed";
    XvfbServer client({.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    QmServer server({"--geometry", "320x240", "--run", "glxgears -geometry 200x150+40+30"});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "gl", {}), NoError);
    c->setCompressor("gl", "qmIFCCC");
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    // The gears' window: coloured pixels where the root stays black.
    auto area = [&](std::vector<uint32_t>& pixels) {
        RgbImage screen;
        if (!grabScreen(client, screen) || screen.width < 240 || screen.height < 180) return 0;
        pixels.clear();
        int coloured = 0;
        for (int y = 30; y < 180; ++y)
            for (int x = 40; x < 240; ++x) {
                pixels.push_back(screen.pixel(x, y));
                if ((pixels.back() & 0xFF0000) > 0x400000 || (pixels.back() & 0xFF00) > 0x4000)
                    ++coloured;
            }
        return coloured;
    };
    std::vector<uint32_t> first, later;
    ASSERT_TRUE(waitUntil([&] { return area(first) > 2000; }, 20000))
        << "no gears on the client's screen";
    saveScreenshot(client, "qmserver-gears");
    EXPECT_TRUE(waitUntil([&] { return area(later) > 2000 && later != first; }, 10000))
        << "the gears did not turn on the client's screen";
}

// The X server a session starts admits the session's programs (they are given its authority
// file) and nobody else: other programs of the machine can neither watch the session nor type
// into it. The file goes with the session.
TEST(QmServerOwnDisplay, ItsXServerAdmitsOnlyTheSessionsPrograms) {
    needPrograms();
    XvfbServer client({.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    const std::string told = testDir() + "environment";
    QmServer server({"--geometry", "320x240", "--run",
                     "echo \"$DISPLAY $XAUTHORITY\" > " + told + "; exec sleep 60"});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "own", {}), NoError);
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    std::string name, authority;
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream in(told);
        return bool(in >> name >> authority);
    })) << "the program did not start";
    struct stat file {
    }, directory{};
    const std::string folder = std::filesystem::path(authority).parent_path().string();
    ASSERT_EQ(::stat(authority.c_str(), &file), 0);
    ASSERT_EQ(::stat(folder.c_str(), &directory), 0);
    EXPECT_EQ(file.st_mode & 077, 0u) << "the authority file is open to others";
    EXPECT_EQ(directory.st_mode & 077, 0u) << "its directory is open to others";
    // Other programs: one with no authority, one given the session's (each opens the display
    // in a process of its own, as strangers and the session's programs do).
    const std::string probe = "xdpyinfo -display " + name + " > /dev/null 2>&1";
    EXPECT_NE(qmRunShellCommand(("XAUTHORITY=" + testDir() + "no-such-file " + probe).c_str()), 0)
        << "a stranger opened the session's display";
    EXPECT_EQ(qmRunShellCommand(("XAUTHORITY=" + authority + " " + probe).c_str()), 0)
        << "the session's authority file did not open its display";
    c->stopSession("own");
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(folder); }))
        << "the authority file outlived the session";
}

// A member's key is all that admits a connection to the session's ports: no two keys alike,
// also for the same user in sessions of the same number, and nothing of the session's number or
// the user's in them for a stranger to derive.
TEST(QmServerSessionKeys, AreUnguessable) {
    struct Session : qmServerSession {
        Session() : qmServerSession("keys", 7, true, "test", false, false) {}
        void serve(qmServerConnection, qmServerMember&, qmSocketHandle) override {}
    };
    std::set<std::array<uint8_t, 8>> keys;
    for (int round = 0; round < 4; ++round) {
        Session session;
        for (int member = 0; member < 4; ++member)
            keys.insert(session.addMember(5, "u", "h", nullptr));
    }
    EXPECT_EQ(keys.size(), 16u) << "two members got the same key";
}

// The served X server going away ends the session, and the client hears it; qmserver itself
// goes on and logs the next client in.
TEST(QmServerDisplayLoss, TheSessionEndsAndTheServerGoesOn) {
    needPrograms();
    auto served =
        std::make_unique<XvfbServer>(XvfbOptions{.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(served->ok()) << served->error();
    XvfbServer client({.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    App app;
    QmServer server({"--display", served->display(), "--run", app.command(20, 20, 80, 60, 9)});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "lost", {}), NoError);
    c->setCompressor("lost", "qmIFLLC");
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    ASSERT_TRUE(app.saw("drawn 9 80 60"));
    EXPECT_EQ(showsPattern(client, 20, 20, 80, 60, 9), 0);
    served.reset(); // the X server ends
    EXPECT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionNotice))
        << "the client did not hear the end";
    std::unique_ptr<qmClientServerConnection> next;
    EXPECT_EQ(connectAndLogin(server.port(), next), NoError) << "qmserver ended with the display";
    next.reset();
    c.reset();
    EXPECT_TRUE(server.stop()) << "qmserver did not end when asked after the loss";
}

// Two applications: their windows overlap, and the client stacks them as the display does;
// one of them ends, its window goes, and the session goes on with the other.
TEST(QmServerWindows, StackingAndDestructionFollowTheDisplay) {
    needPrograms();
    XvfbServer served({.width = 480, .height = 360, .depth = 24});
    ASSERT_TRUE(served.ok()) << served.error();
    XvfbServer client({.width = 480, .height = 360, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    App first("first"), second("second");
    QmServer server({"--display", served.display(), "--run", first.command(20, 20, 120, 90, 3),
                     "--run", second.command(80, 60, 120, 90, 5)});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "two", {}), NoError);
    c->setCompressor("two", "qmIFLLC");
    ASSERT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionOutcome));
    ASSERT_TRUE(first.saw("drawn 3 120 90"));
    ASSERT_TRUE(second.saw("drawn 5 120 90"));
    // The first window's part that the second does not cover, and the second whole, whichever
    // started first: raise the second to be sure.
    second.send("raise");
    EXPECT_EQ(showsPattern(client, 80, 60, 120, 90, 5), 0) << "the second window on top";
    // The first raised: its whole picture shows, over the second.
    first.send("raise");
    EXPECT_EQ(showsPattern(client, 20, 20, 120, 90, 3), 0) << "the first window raised";
    saveScreenshot(client, "qmserver-stacking");
    // The first ends: its window goes, the second shows whole, and the session goes on.
    first.send("quit");
    ASSERT_TRUE(first.saw("bye"));
    EXPECT_EQ(showsPattern(client, 80, 60, 120, 90, 5), 0)
        << "the second window after the first went";
    EXPECT_TRUE(waitUntil([&] { return differing(client, 20, 20, 60, 40, 3) == 60 * 40; }, 10000))
        << "the first window is still shown after its end";
    EXPECT_EQ(c->sessionCount(), 1u);
    second.send("quit");
    EXPECT_TRUE(waitEvent(*c, qmXQuarvelEvent::kSessionNotice))
        << "no termination notice after both ended";
}

// A collaborative session: a second client joins the session whose window the first sees.
TEST(QmServerJoin, ASecondClientJoinsTheRunningSession) {
    needPrograms();
    XvfbServer client({.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    // The master shows the session on the screen; the guest (in the same process, whose window
    // registry is one) in memory.
    const std::string name = client.display();
    int made = 0;
    qmSetSessionDisplayFactory([name, &made](bool) -> std::unique_ptr<qmDisplay> {
        std::string error;
        if (made++ == 0) return qmX11Display::create(qmDisplayBase::Overlay, name, error);
        return std::make_unique<qmMemoryDisplay>();
    });
    struct ResetFactory {
        ~ResetFactory() { qmSetSessionDisplayFactory(nullptr); }
    } reset;
    App app;
    QmServer server(
        {"--collaborative", "--geometry", "320x240", "--run", app.command(30, 40, 90, 60, 7)});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> master;
    ASSERT_EQ(connectAndLogin(server.port(), master), NoError);
    ASSERT_EQ(master->startSession(1, false, loopbackAddress(), true, "shared", {}), NoError);
    ASSERT_TRUE(waitEvent(*master, qmXQuarvelEvent::kSessionOutcome));
    ASSERT_TRUE(app.saw("drawn 7 90 60"));
    EXPECT_EQ(showsPattern(client, 30, 40, 90, 60, 7), 0);
    std::unique_ptr<qmClientServerConnection> guest;
    ASSERT_EQ(connectAndLogin(server.port(), guest), NoError);
    ASSERT_EQ(guest->joinSession(loopbackAddress(), "shared"), NoError);
    auto outcome = waitEvent(*guest, qmXQuarvelEvent::kSessionOutcome);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(static_cast<qmSessionOutcomeEvent&>(*outcome).status, 0);
    qmClientSession* s = guest->findSession("shared");
    ASSERT_TRUE(s);
    EXPECT_TRUE(waitUntil([&] { return s->connected(); }));
    master->stopSession("shared");
    EXPECT_TRUE(waitEvent(*guest, qmXQuarvelEvent::kSessionNotice))
        << "the guest did not hear the end";
}

// A stranger's bytes end only the stranger's connections: on the session manager's port, and on
// the session's ports without the member's key. The member's session goes on.
TEST(QmServerSafety, AStrangersBytesLeaveTheSessionRunning) {
    needPrograms();
    XvfbServer client({.width = 320, .height = 240, .depth = 24});
    ASSERT_TRUE(client.ok()) << client.error();
    ClientDisplay display(client.display());
    App app;
    QmServer server({"--geometry", "320x240", "--run", app.command(20, 30, 80, 50, 4)});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> c;
    ASSERT_EQ(connectAndLogin(server.port(), c), NoError);
    ASSERT_EQ(c->startSession(1, false, loopbackAddress(), false, "kept", {}), NoError);
    c->setCompressor("kept", "qmIFLLC");
    auto outcome = waitEvent(*c, qmXQuarvelEvent::kSessionOutcome);
    ASSERT_TRUE(outcome);
    const uint16_t base = static_cast<qmSessionOutcomeEvent&>(*outcome).basePort;
    EXPECT_EQ(showsPattern(client, 20, 30, 80, 50, 4), 0);
    // A message id nobody knows and a length far beyond the caps on each port, and a GL hello
    // with a key the server never gave.
    const std::vector<uint8_t> junk = {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFF, 0xF0,
                                       1,    2,    3,    4,    5,    6,    7,    8};
    const std::vector<uint8_t> wrongKey = {0x00, 0x08, 0x00, 0x00, 3,   8,   'n',
                                           'o',  't',  'a',  'k',  'e', 'y', '!'};
    const std::vector<std::pair<uint16_t, const std::vector<uint8_t>*>> tries = {
        {server.port(), &junk},
        {base, &junk},
        {uint16_t(base + 1), &junk},
        {uint16_t(base + 2), &junk},
        {uint16_t(base + 2), &wrongKey}};
    for (const auto& [port, bytes] : tries) {
        qmSocketHandle s = qmSocketCreateStream(0);
        ASSERT_NE(s, qmInvalidSocket);
        if (qmSocketConnect(s, loopbackAddress(), port, 2000)) {
            sendAll(s, bytes->data(), bytes->size());
            qmSocketWaitReadable(s, 2000); // the server closes it
        }
        qmSocketClose(s);
    }
    app.send("draw 6");
    EXPECT_EQ(showsPattern(client, 20, 30, 80, 50, 6), 0) << "the session stopped drawing";
    EXPECT_EQ(c->sessionCount(), 1u);
}

// Logs in as the user with password "pw" through the prompt relay.
qmErrorCode loginAs(uint16_t port, const std::string& user,
                    std::unique_ptr<qmClientServerConnection>& c) {
    {
        ScopedEnv env("QM_SERVER_PORT", std::to_string(port));
        if (qmErrorCode rc = connectToServer(loopbackAddress(), c)) return rc;
    }
    qmErrorCode rc = c->login(nullptr);
    if (rc != NeedToTryAgain) return rc;
    qmAuthFieldList fields = c->authFields().value_or(qmAuthFieldList{});
    for (qmAuthField& f : fields)
        f.value = f.label == "Password:" ? "pw" : user;
    return c->login(&fields);
}

// With --pam the system's service decides: here one of the test's own that admits one user.
TEST(QmServerPam, TheServiceDecidesWhoLogsIn) {
    needPrograms();
    std::ofstream(testDir() + "qmtest") << "auth required pam_succeed_if.so user = tester\n"
                                           "account required pam_permit.so\n";
    QmServer server({"--pam", "qmtest", "--pam-dir", testDir(), "--run", "/bin/true"});
    ASSERT_TRUE(server.ok()) << "qmserver did not announce its port";
    std::unique_ptr<qmClientServerConnection> admitted, refused;
    EXPECT_EQ(loginAs(server.port(), "tester", admitted), NoError);
    EXPECT_NE(loginAs(server.port(), "intruder", refused), NoError);
}

} // namespace
