// The session dialog and the session control window on a private Xvfb, driven with xdotool as a
// person would: what only a real screen shows (placement, drawing, menus, clicks).
#include "drop_down.h"
#include "qmControlWindow.h"
#include "qmNewSessionDialog.h"
#include "session_fakes.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace qmtest;

namespace {

// Stands in for the main window: records the messages the dialog and the session window send.
class MainStub : public qmWindow {
public:
    MainStub() : qmWindow(nullptr, "qmWorkWindow", 368, 130, 0, 0, 0, "Quarvel 3.5", qmWindowBackground, 3) {}
    intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) override {
        received.push_back({qmUiWindow::Main, true, message, wParam, lParam});
        return 0;
    }
    std::vector<Message> received;
};

// Pumps the GUI loop until the condition holds or the time is up.
template <class Condition>
bool pumpUntil(Condition done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        qmGuiWait(0.02);
    }
    return true;
}

// Runs a script on its own thread: a click on a drop-down list opens a menu whose loop runs on
// the GUI thread until the next keys arrive. body: the script; empty when it went well, else
// what did not.
class Script {
public:
  explicit Script(std::function<std::string()> body)
      : thread_([body = std::move(body), this] {
            result_ = body();
            done_ = true;
        }) {}
  ~Script() { thread_.join(); }
  bool done() const { return done_; }
  // Once done.
  const std::string& result() const { return result_; }

private:
    std::atomic<bool> done_{false};
    std::string result_;
    std::thread thread_;
};

class SessionWindowsX : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer();
        ASSERT_TRUE(server->ok()) << server->error();
        setenv("DISPLAY", server->display().c_str(), 1);
        std::string why;
        ASSERT_TRUE(qmGuiOpenDisplay(&why)) << why;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Runs the script and pumps the loop until it is done.
    void drive(const std::string& what, std::function<std::string()> body) {
        Script script(std::move(body));
        ASSERT_TRUE(pumpUntil([&] { return script.done(); }, 30000)) << what;
        EXPECT_EQ(script.result(), "") << what;
        qmGuiWait(0.1);
    }
    // Runs the xdotool commands and pumps the loop until they are done.
    void drive(const std::string& commands) {
        drive(commands, [commands] {
            return server->run("xdotool " + commands) == 0 ? std::string()
                                                           : std::string("xdotool failed");
        });
    }
    // Opens the drop-down list at (x, y) of the window and takes the entry below the current one
    // (the menu opens on it) by keys.
    void pickBelow(unsigned long window, int x, int y) {
        const std::string open = at(window, x, y) + "click 1";
        drive(open, [open] { return pickFromDropDown(*server, open, "key Down key Return"); });
    }

    // Pumps the loop until the window shows its light grey background in the top right corner
    // (drawn after it was mapped), then reads it.
    bool drawn(const qmWindow& window, RgbImage& image) {
        return pumpUntil(
            [&] {
                return window.nativeId() != 0 && grabScreen(*server, image, window.nativeId()) && image.width > 8 &&
                       image.pixel(image.width - 5, 3) == 0xC0C0C0u;
            },
            5000);
    }

    static std::string at(unsigned long window, int x, int y) {
        return "mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " +
               std::to_string(y) + " ";
    }

    static XvfbServer* server;
    qmClientModel model{codecTypes()};
    qmGuiWindowMessages messages;
    FakeBoxes boxes;
    FakeServer link;
};

XvfbServer* SessionWindowsX::server = nullptr;

TEST_F(SessionWindowsX, DialogPickFourToOneAndOk) {
    MainStub main;
    ASSERT_NE(main.create(0), 0u);
    main.show();
    qmServerFacts facts;
    facts.connected = true;
    facts.pipes = 2;
    facts.collaboration = false;
    facts.userName = "ann";
    qmNewSessionDialog dialog(&main, model, messages, boxes, [&] { return facts; });
    ASSERT_NE(dialog.create(8), 0u);
    model.setState(qmStateStartRequested);
    dialog.open(qmSessionDialog::Mode::Start, "127.0.0.1");
    RgbImage image;
    ASSERT_TRUE(drawn(dialog, image)) << "light grey background";
    EXPECT_FALSE(main.isEnabled()) << "the dialog is modal";
    // Placement 3 on the 1024-pixel screen, shifted as an owned window.
    EXPECT_EQ(dialog.x(), 1024 - 480 - 40 + 20);
    EXPECT_EQ(dialog.y(), 60);

    EXPECT_EQ(image.width, 480);
    EXPECT_EQ(image.height, 345);

    const unsigned long w = dialog.nativeId();
    // Compression group: the menu opens on the current entry; one down is "Delta Color Cell".
    pickBelow(w, 200, 168);
    ASSERT_TRUE(pumpUntil([&] { return model.selectedGroup() == 1; }, 5000));
    // Ratio: one down from "8:1" is "4:1 (Interpolated)".
    pickBelow(w, 360, 168);
    ASSERT_TRUE(pumpUntil([&] { return model.selectedRatio() == 1; }, 5000));
    EXPECT_EQ(model.selectedTypeName(), "qmIFICC");
    ASSERT_TRUE(saveScreenshot(*server, "session-dialog", w));

    drive(at(w, 200, 305) + "click 1");
    ASSERT_TRUE(pumpUntil([&] { return !main.received.empty(); }, 5000));
    EXPECT_EQ(main.received, (std::vector<Message>{{qmUiWindow::Main, true, 0x8000, 0x100008, 4}}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(model.pipes(), 1);
    EXPECT_EQ(model.screens(), (std::vector<int32_t>{0}));
}

TEST_F(SessionWindowsX, SessionWindowLayoutsAndACompressorChange) {
    MainStub main;
    ASSERT_NE(main.create(0), 0u);
    main.show();
    qmControlWindow window(&main, model, link, messages);
    ASSERT_NE(window.create(2051), 0u);
    model.setDisplayHost("127.0.0.1:0");
    model.selectCompressor("qmIFCCC");

    // Collaborative: the full height with the user list.
    model.setSessionName("review");
    model.setSessionId(1, 2);
    window.open(false);
    model.addUser("ann", "a.example", 1);
    model.addUser("bob", "b.example", 2);
    ASSERT_TRUE(qmPostMessage(window.handle(), qmMsgApp, 2054, qmLbResetContent));
    ASSERT_TRUE(qmPostMessage(window.handle(), qmMsgApp, (2u << 16) | 2054, qmLbSetCurSel));
    ASSERT_TRUE(pumpUntil([&] { return window.rules().holder() == 1; }, 5000));
    RgbImage image;
    ASSERT_TRUE(drawn(window, image));
    EXPECT_EQ(image.width, 480);
    EXPECT_EQ(image.height, 418);
    ASSERT_TRUE(saveScreenshot(*server, "session-window-collaborative", window.nativeId()));

    // The ratio list: one down from "8:1" is "4:1 (Interpolated)", sent at once.
    link.take();
    const unsigned long w = window.nativeId();
    pickBelow(w, 370, 68);
    ASSERT_TRUE(pumpUntil([&] { return model.selectedRatio() == 1; }, 5000));
    EXPECT_EQ(link.take(), (std::vector<Request>{{"compressor", "review", "qmIFICC"}}));

    // Stop session: hidden, the main window asked to stop.
    drive(at(w, 398, 366) + "click 1");
    ASSERT_TRUE(pumpUntil([&] { return !main.received.empty(); }, 5000));
    EXPECT_EQ(main.received, (std::vector<Message>{{qmUiWindow::Main, true, 0x8000, 0x10000E, 5}}));
    EXPECT_FALSE(window.isVisible());

    // Single-user: the list goes, the window shrinks.
    model.resetSession();
    window.open(false);
    ASSERT_TRUE(drawn(window, image));
    EXPECT_EQ(window.rules().header(), "SINGLE-USER SESSION (Active)");
    EXPECT_EQ(image.height, window.rules().layout().height);
    ASSERT_TRUE(saveScreenshot(*server, "session-window-single", window.nativeId()));
}

} // namespace
