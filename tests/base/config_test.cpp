#include "qmConfigStore.h"
#include "qmProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProfileFile : public testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("qm-profile-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove(path_); }
    void write(const std::string& text) { std::ofstream(path_) << text; }
    std::string read() const {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path path_;
};

TEST(ProfileLine, SplitsAtBlanksTabsAndEquals) {
    struct Case {
        const char* line;
        bool setting;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"NAME=value # trailing comment", true, "NAME", "value"},
        {"  NAME \t = = value extra", true, "NAME", "value"},
        {"ONLYNAME", true, "ONLYNAME", ""},
        {"ONLYNAME===", true, "ONLYNAME", ""},
        {"# comment line", false, "", ""},
        {"#NAME value", false, "", ""},
        {"   ", false, "", ""},
        {"", false, "", ""},
        {"=\t=", false, "", ""},
        {"NAME#x v", true, "NAME#x", "v"},
    };
    for (const Case& c : cases) {
        auto split = qmSplitProfileLine(c.line);
        ASSERT_EQ(split.has_value(), c.setting) << c.line;
        if (!split) continue;
        EXPECT_EQ(split->first, c.name) << c.line;
        EXPECT_EQ(split->second, c.value) << c.line;
    }
}

TEST_F(ProfileFile, StoreKeepsTheFirstValueOfANameAndCutsLongLines) {
    write("A=1\nB two\n# A=3\nA=2\n" + std::string(79, 'L') + "=x\nC " + std::string(76, 'v') +
          "ZZZ tail\nD=4");
    qmConfigStore store(path_);
    char buf[128];
    ASSERT_TRUE(store.getString("A", buf, sizeof buf));
    EXPECT_STREQ(buf, "1");
    ASSERT_TRUE(store.getString("B", buf, sizeof buf));
    EXPECT_STREQ(buf, "two");
    // The 79 characters that fit are the name; the rest of that line is not a line of its own.
    EXPECT_TRUE(store.getString(std::string(79, 'L').c_str(), buf, sizeof buf));
    EXPECT_FALSE(store.getString("x", buf, sizeof buf));
    // "C " and 77 characters of value fit in the line buffer.
    ASSERT_TRUE(store.getString("C", buf, sizeof buf));
    EXPECT_EQ(std::string(buf), std::string(76, 'v') + "Z");
    ASSERT_TRUE(store.getString("D", buf, sizeof buf));
    EXPECT_STREQ(buf, "4");
}

TEST_F(ProfileFile, ProfileWinsOverEnvironmentAndEnvironmentEntersOnlyThroughHas) {
    write("QM_T_PROFILE=fromfile\n");
    setenv("QM_T_PROFILE", "fromenv", 1);
    setenv("QM_T_ENV", "42abc", 1);
    unsetenv("QM_T_LATER");
    qmConfigStore store(path_);
    char buf[32];
    int n = -1;

    EXPECT_TRUE(store.has("QM_T_PROFILE"));
    ASSERT_TRUE(store.getString("QM_T_PROFILE", buf, sizeof buf));
    EXPECT_STREQ(buf, "fromfile");

    EXPECT_FALSE(store.getInt("QM_T_ENV", &n)) << "getInt must not fall back to the environment";
    EXPECT_TRUE(store.has("QM_T_ENV"));
    ASSERT_TRUE(store.getInt("QM_T_ENV", &n));
    EXPECT_EQ(n, 42);
    // Values copied in stay when the environment changes.
    setenv("QM_T_ENV", "7", 1);
    ASSERT_TRUE(store.getInt("QM_T_ENV", &n));
    EXPECT_EQ(n, 42);

    EXPECT_FALSE(store.has("QM_T_LATER"));
    EXPECT_FALSE(store.getString("QM_T_LATER", buf, sizeof buf));
    setenv("QM_T_LATER", "-12", 1);
    EXPECT_TRUE(store.has("QM_T_LATER"));
    ASSERT_TRUE(store.getInt("QM_T_LATER", &n));
    EXPECT_EQ(n, -12);

    store.set("QM_T_LATER", "99");
    store.set("QM_T_NEW", "word");
    ASSERT_TRUE(store.getInt("QM_T_LATER", &n));
    EXPECT_EQ(n, -12) << "set must not replace a stored value";
    ASSERT_TRUE(store.getInt("QM_T_NEW", &n));
    EXPECT_EQ(n, 0) << "a non-number reads as 0";
    unsetenv("QM_T_PROFILE");
    unsetenv("QM_T_ENV");
    unsetenv("QM_T_LATER");
}

TEST_F(ProfileFile, MissingProfileLeavesTheStoreEmpty) {
    qmConfigStore store(path_.string() + ".missing");
    char buf[8];
    EXPECT_FALSE(store.getString("A", buf, sizeof buf));
}

TEST_F(ProfileFile, GetStringCopiesAtMostSizeBytes) {
    write("LONG abcdefgh\n");
    qmConfigStore store(path_);
    char buf[6] = {'#', '#', '#', '#', '#', '#'};
    ASSERT_TRUE(store.getString("LONG", buf, 4));
    EXPECT_EQ(std::string(buf, 6), "abcd##");
}

TEST_F(ProfileFile, SectionTransformerReadsBackWhatItWrites) {
    write("GLOBAL 1\nQMX_DISABLE_VMC yes <otherhost>\n");
    {
        qmLineTransformer t("<*>", " ", "myhost");
        t.settings()["QMX_STEREO_VIDEO_FORMAT"] = "";
        t.settings()["QMX_DISABLE_VMC"] = "";
        qmProfile profile(t);
        ASSERT_TRUE(profile.read(path_));
        ASSERT_EQ(profile.settings().size(), 1u) << "another host's section must stay hidden";
        profile.set("QMX_DISABLE_VMC", "");
        profile.set("QMX_STEREO_VIDEO_FORMAT", "sync");
        ASSERT_TRUE(profile.write());
    }
    EXPECT_EQ(read(), "GLOBAL 1\nQMX_DISABLE_VMC yes <otherhost>\nQMX_DISABLE_VMC  <myhost>\n"
                      "QMX_STEREO_VIDEO_FORMAT sync <myhost>\n");
    qmLineTransformer again("<*>", " ", "myhost");
    again.settings()["QMX_STEREO_VIDEO_FORMAT"] = "";
    qmProfile profile(again);
    ASSERT_TRUE(profile.read(path_));
    ASSERT_EQ(profile.settings().size(), 3u);
    EXPECT_EQ(profile.settings()[1], std::make_pair(std::string("QMX_DISABLE_VMC"), std::string()));
    EXPECT_EQ(profile.settings()[2],
              std::make_pair(std::string("QMX_STEREO_VIDEO_FORMAT"), std::string("sync")));

    // The plain transformer leaves every line as it is.
    qmProfile plain;
    ASSERT_TRUE(plain.read(path_));
    EXPECT_EQ(plain.settings().size(), 4u);
}

TEST_F(ProfileFile, WriteNeedsASuccessfulRead) {
    qmProfile profile;
    EXPECT_FALSE(profile.read(path_.string() + ".missing"));
    EXPECT_FALSE(profile.write());
}

} // namespace
