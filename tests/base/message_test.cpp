// Handler behaviour is decided once per process, so each case runs in a child process (gtest
// re-executes this program for each death-test statement).
#include "qmMessage.h"
#include "qmThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class MessageTest : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The death-test child re-runs this fixture: it shares the parent's directory and
        // must not clear it.
        bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
        dir_ = fs::temp_directory_path() /
               ("qm-msg-" + std::to_string(child ? getppid() : getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        if (child) return;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string log() const {
        std::ifstream in(dir_ / "quarvel.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool logExists() const { return fs::exists(dir_ / "quarvel.log"); }

    // Runs in the child: picks the handler and the log directory, then reports.
    void emit(const char* handler, int level, const char* text) const {
        if (handler) setenv("QMERROR", handler, 1);
        else unsetenv("QMERROR");
        setenv("QUARVEL_ROOT", dir_.c_str(), 1);
        setenv("QM_NO_BOXES", "1", 1);
        qmMessage(level, "%s", text);
    }

    fs::path dir_;
};

struct LevelCase {
    const char* handler;
    int level;
    bool exits;
    bool logged;
};

TEST_F(MessageTest, HandlersExitOrContinuePerLevel) {
    const LevelCase cases[] = {
        {nullptr, qmCritical, true, true},   {nullptr, qmError, false, true},
        {nullptr, qmAlert, true, true},      {"robust", qmCritical, false, true},
        {"robust", qmAlert, true, true},     {"silent", qmWarning, false, false},
        {"silent", qmCritical, true, true},  {"other", qmCritical, true, true},
        {"Robust", qmCritical, true, true},  {nullptr, qmDebug, false, true},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(std::string(c.handler ? c.handler : "(unset)") + " level " +
                     std::to_string(c.level));
        fs::remove(dir_ / "quarvel.log");
        std::string name = qmLevelName(c.level);
        std::string expectErr = c.logged ? "\\] " + name + ": the text" : "^$";
        if (c.exits) {
            EXPECT_EXIT(emit(c.handler, c.level, "the text"), testing::ExitedWithCode(1),
                        expectErr);
        } else {
            EXPECT_EXIT(
                {
                    emit(c.handler, c.level, "the text");
                    std::exit(0);
                },
                testing::ExitedWithCode(0), expectErr);
        }
        EXPECT_EQ(logExists() ? log() : std::string(), c.logged ? "the text\n" : "");
    }
}

TEST_F(MessageTest, ErrorShowsBoxAndContinuesAlertExitsWithout) {
    // Without a display the box text goes to stderr under the caption "Quarvel".
    EXPECT_EXIT(
        {
            emit(nullptr, qmError, "bad thing");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Error: bad thing\nQuarvel: bad thing");
    EXPECT_EXIT(emit(nullptr, qmAlert, "worse thing"), testing::ExitedWithCode(1),
                "Alert: worse thing\n$");
}

TEST_F(MessageTest, ExactlyOneLineFeedOnTheDiagnosticStream) {
    EXPECT_EXIT(
        {
            emit(nullptr, qmWarning, "");
            qmMessage(qmWarning, "with newline\n");
            qmMessage(qmWarning, "without newline");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "Warning: \n\\[[0-9:.]+\\] Warning: with newline\n\\[[0-9:.]+\\] Warning: without "
        "newline\n$");
}

uint64_t fakeMicros = 0;
uint64_t fakeClock() { return fakeMicros; }

TEST_F(MessageTest, TimestampCountsFromTheFirstLineAndHoursDoNotWrap) {
    EXPECT_EXIT(
        {
            qmSetLogClock(&fakeClock);
            fakeMicros = 5'000'123;
            emit(nullptr, qmInfo, "first");
            fakeMicros += 3'661'001'000;
            qmMessage(qmInfo, "second");
            fakeMicros += 25ull * 3600 * 1'000'000;
            qmMessage(qmInfo, "third");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^\\[00:00:00\\.000\\] Info: first\n\\[01:01:01\\.001\\] Info: second\n"
        "\\[26:01:01\\.001\\] Info: third\n$");
}

TEST(Timestamp, FormatsElapsedMilliseconds) {
    char buf[48];
    qmFormatTimestamp(3'661'001, buf, sizeof buf);
    EXPECT_STREQ(buf, "[01:01:01.001]");
    qmFormatTimestamp(100u * 3600 * 1000 + 59'999, buf, sizeof buf);
    EXPECT_STREQ(buf, "[100:00:59.999]");
}

TEST_F(MessageTest, SecondRunTruncatesTheLogAtItsFirstMessage) {
    EXPECT_EXIT(
        {
            emit(nullptr, qmWarning, "run one a");
            qmMessage(qmWarning, "run one b");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), "run one a\nrun one b\n");
    // A run that reports nothing leaves the earlier log alone.
    EXPECT_EXIT(
        {
            setenv("QUARVEL_ROOT", dir_.c_str(), 1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), "run one a\nrun one b\n");
    EXPECT_EXIT(
        {
            emit(nullptr, qmWarning, "run two");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), "run two\n");
}

TEST_F(MessageTest, LogGoesToTheCurrentDirectoryWithoutRoot) {
    EXPECT_EXIT(
        {
            unsetenv("QUARVEL_ROOT");
            setenv("QM_NO_BOXES", "1", 1);
            if (chdir(dir_.c_str()) != 0) std::exit(2);
            qmMessage(qmNotice, "here");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "Notice: here");
    EXPECT_EQ(log(), "here\n");
}

TEST_F(MessageTest, LongMessagesAreCutTo4095Characters) {
    EXPECT_EXIT(
        {
            std::string big(6000, 'x');
            emit(nullptr, qmWarning, big.c_str());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(log(), std::string(4095, 'x') + "\n");
}

TEST_F(MessageTest, UnwritableLogDirectoryStillReportsOnStderr) {
    EXPECT_EXIT(
        {
            setenv("QUARVEL_ROOT", "/nonexistent/qm/dir", 1);
            setenv("QM_NO_BOXES", "1", 1);
            qmMessage(qmWarning, "still seen");
            qmMessage(qmWarning, "and again");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "still seen\n.*and again");
}

int failingCreate(qmThread::Routine, void*) { return EAGAIN; }

TEST_F(MessageTest, ThreadCreationFailureHalts) {
    EXPECT_EXIT(
        {
            setenv("QMERROR", "robust", 1);
            setenv("QUARVEL_ROOT", dir_.c_str(), 1);
            setenv("QM_NO_BOXES", "1", 1);
            qmSetThreadCreate(&failingCreate);
            qmThread t;
            t.start([](void*) {}, nullptr);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Halt: could not start thread, Resource temporarily unavailable");
}

} // namespace

namespace {

// A static object whose destructor reports that it ran.
struct DestructorMarker {
    ~DestructorMarker() { std::fputs("static destructor ran\n", stderr); }
};

// Ending the process from a worker thread must not run static destructors under the feet of
// the threads that still use those objects; the log is complete all the same.
TEST_F(MessageTest, ExitFromAWorkerThreadFlushesTheLogAndSkipsStaticDestructors) {
    EXPECT_EXIT(
        {
            static DestructorMarker marker;
            (void)marker;
            std::thread([this] { emit(nullptr, qmCritical, "worker gives up"); }).join();
        },
        testing::ExitedWithCode(1), "worker gives up\n$");
    EXPECT_NE(log().find("worker gives up"), std::string::npos);
}

} // namespace
