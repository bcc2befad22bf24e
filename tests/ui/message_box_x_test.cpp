// Error boxes on a real screen: one raised on a thread other than the GUI thread is shown there
// without holding its reporter (a stop or a termination may be waiting for that thread), and
// under -x every box goes to standard error and none waits for a click.
#include "qmCommandLine.h"
#include "qmGuiToolkit.h"
#include "qmMessage.h"
#include "qmMessageBox.h"
#include "qmProcess.h"
#include "qmSystem.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace {

// The first window named exactly `name`, 0 when there is none.
unsigned long findWindow(const XvfbServer& x, const std::string& name) {
    const std::string out =
        x.capture("xdotool search --name '^" + name + "$' 2>/dev/null | head -1");
    return out.empty() ? 0 : std::strtoul(out.c_str(), nullptr, 10);
}

unsigned long waitForWindow(const XvfbServer& x, const std::string& name, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (unsigned long id = findWindow(x, name)) return id;
        qmSleepMs(100);
    }
    return 0;
}

TEST(ErrorBoxes, AnotherThreadsErrorIsShownWithoutHoldingIt) {
    XvfbServer x({.width = 640, .height = 480, .depth = 24});
    ASSERT_TRUE(x.ok()) << x.error();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qm-boxes-" + std::to_string(qmProcessId()));
    std::filesystem::create_directories(dir);
    // This process's own screen and log; the caller's DISPLAY is not ours to use.
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QUARVEL_ROOT", dir.c_str(), 1);
    unsetenv("QM_NO_BOXES");
    ASSERT_TRUE(qmGuiOpenDisplay());
    qmInstallMessageBoxes();

    auto reporter =
        std::async(std::launch::async, [] { qmMessage(qmError, "a reader thread cannot go on"); });
    EXPECT_EQ(reporter.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "the reporting thread waits for the box to be closed";
    // The box opens once the GUI thread runs; a person closes it.
    unsigned long box = 0;
    std::thread person([&] {
        box = waitForWindow(x, "Quarvel", 10000);
        if (!box) return;
        saveScreenshot(x, "box-error", box);
        x.run("xdotool windowfocus --sync " + std::to_string(box) + " key Return");
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && (!box || findWindow(x, "Quarvel")))
        qmGuiWait(0.1);
    person.join();
    EXPECT_NE(box, 0u) << "the error was never shown";
    EXPECT_EQ(findWindow(x, "Quarvel"), 0u) << "the box did not close";

    // A question: Yes and No, Return for Yes, Escape for No, its caption as its title.
    for (const char* key : {"Return", "Escape"}) {
        auto asked = std::async(std::launch::async, [] {
            return qmMessageBox("Do you accept ?", "Quarvel Question",
                                qmMbYesNo | qmMbIconQuestion);
        });
        std::thread answerer([&] {
            const unsigned long question = waitForWindow(x, "Quarvel Question", 10000);
            if (!question) return;
            if (std::string(key) == "Return") saveScreenshot(x, "box-question", question);
            x.run("xdotool windowfocus --sync " + std::to_string(question) + " key " + key);
        });
        while (asked.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < end + std::chrono::seconds(30))
            qmGuiWait(0.1);
        answerer.join();
        ASSERT_EQ(asked.wait_for(std::chrono::seconds(1)), std::future_status::ready) << key;
        EXPECT_EQ(asked.get(), std::string(key) == "Return" ? qmIdYes : qmIdNo) << key;
    }

    // Under -x nobody is there to click: the text goes to standard error, also on this thread.
    qmCommandLine line("-h host -x");
    ASSERT_TRUE(line.accepted()) << line.error();
    qmSetTheCommandLine(&line);
    testing::internal::CaptureStderr();
    auto answered = std::async(std::launch::async, [] { qmMessage(qmError, "no one to click"); });
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(qmMessageBox("Could not start session", "Quarvel Error", qmMbIconWarning), qmIdOk);
    const std::string err = testing::internal::GetCapturedStderr();
    qmSetTheCommandLine(nullptr);
    EXPECT_NE(err.find("Quarvel: no one to click\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Quarvel Error: Could not start session\n"), std::string::npos) << err;
    EXPECT_EQ(findWindow(x, "Quarvel Error"), 0u);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
