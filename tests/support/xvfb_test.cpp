// The test X server itself: it starts on its own display, honours the options, ends with the object.
#include "xvfb.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

TEST(Xvfb, StartsOnItsOwnDisplayWithTheAskedGeometry) {
    XvfbServer a({.width = 320, .height = 200, .depth = 16});
    XvfbServer b({.width = 640, .height = 480, .depth = 24, .disable = {"MIT-SHM"}});
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_NE(a.display(), b.display());

    std::string info = a.capture("xdpyinfo");
    EXPECT_NE(info.find("320x200 pixels"), std::string::npos);
    EXPECT_NE(info.find("depth of root window:    16 planes"), std::string::npos);
    EXPECT_NE(info.find("MIT-SHM"), std::string::npos);
    info = b.capture("xdpyinfo");
    EXPECT_NE(info.find("640x480 pixels"), std::string::npos);
    EXPECT_EQ(info.find("MIT-SHM"), std::string::npos);

    RgbImage screen;
    ASSERT_TRUE(grabScreen(b, screen));
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(screen.height, 480);
    ASSERT_TRUE(saveScreenshot(a, "xvfb-selftest"));
    EXPECT_GT(std::filesystem::file_size(screenshotPath("xvfb-selftest")), 0u);
    std::filesystem::remove(screenshotPath("xvfb-selftest"));
}

TEST(Xvfb, EndsWithTheObject) {
    int pid = -1;
    {
        XvfbServer server({.width = 64, .height = 64});
        ASSERT_TRUE(server.ok()) << server.error();
        pid = server.pid();
        ASSERT_GT(pid, 0);
        EXPECT_EQ(server.run("xdpyinfo"), 0);
    }
    // The process is gone and reaped. (Connecting to the display number again proves nothing:
    // another test's server may have taken the free number by then.)
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}
