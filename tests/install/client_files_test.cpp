// Where qmclient writes its files. An installed client keeps quarvel.log and its windows' logs in
// the user's state directory ($XDG_STATE_HOME/quarvel, made private); a build tree keeps them
// beside the executable; QUARVEL_ROOT wins over both; the working directory is never written.
#include "install_util.h"
#include "qmProcess.h"
#include "qmSystem.h"
#include "qmX11.h"
#include "wait_until.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A directory of the suite's own, removed with everything in it when the suite ends.
fs::path suiteDir;
// The build installed once for the whole suite.
fs::path prefix;
bool installedOk = false;

class ClientFiles : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        suiteDir =
            fs::temp_directory_path() / ("quarvel-client-files-" + std::to_string(qmProcessId()));
        fs::remove_all(suiteDir);
        fs::create_directories(suiteDir);
        prefix = suiteDir / "prefix";
        installedOk = runLogged(shellQuote(QM_CMAKE) + " --install " + shellQuote(QM_BUILD_DIR) +
                                    " --prefix " + shellQuote(prefix.string()),
                                (suiteDir / "install.log").string()) == 0;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(suiteDir, ignored);
    }
    void SetUp() override {
        ASSERT_TRUE(installedOk) << readFile(suiteDir / "install.log");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name());
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = suiteDir / name;
        fs::create_directories(dir_ / "cwd");
        fs::create_directories(dir_ / "home");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The environment of a user's shell: a HOME of the test's own and nothing that points the
    // client at another tree or display, plus the "NAME=value" settings given.
    std::string environment(const std::vector<std::string>& settings) const {
        std::string env = "env";
        for (const char* name : {"QUARVEL_ROOT", "XDG_STATE_HOME", "QM_REGISTRY_FILE",
                                 "QM_COMPRESS_PATH", "QM_AUTH_PATH", "DISPLAY", "QMERROR"})
            env += std::string(" -u ") + name;
        env += " " + shellQuote("HOME=" + (dir_ / "home").string()) + " QM_NO_BOXES=1";
        for (const std::string& s : settings)
            env += " " + shellQuote(s);
        return env;
    }

    fs::path dir_;
};

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

bool isEmptyDirectory(const fs::path& path) {
    return fs::is_directory(path) && fs::is_empty(path);
}

std::string listing(const fs::path& path) {
    std::string names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(path, ec))
        names += e.path().filename().string() + " ";
    return names;
}

struct LogCase {
    const char* name;
    bool installed;
    // Settings, with DIR standing for the test's directory.
    std::vector<std::string> settings;
    // Where the log is expected: relative to the test's directory, or "BUILD" for the build
    // tree's bin/.
    const char* log;
    // Directories the client made for the log, relative to the test's directory: mode 0700.
    std::vector<std::string> made;
};

const LogCase logCases[] = {
    {"InstalledUsesXdgStateHome",
     true,
     {"XDG_STATE_HOME=DIR/state"},
     "state/quarvel",
     {"state", "state/quarvel"}},
    {"InstalledUsesTheHomeStateDirectory",
     true,
     {},
     "home/.local/state/quarvel",
     {"home/.local", "home/.local/state", "home/.local/state/quarvel"}},
    {"InstalledIgnoresARelativeXdgStateHome",
     true,
     {"XDG_STATE_HOME=state"},
     "home/.local/state/quarvel",
     {"home/.local/state/quarvel"}},
    {"InstalledWithQuarvelRoot",
     true,
     {"QUARVEL_ROOT=DIR/root", "XDG_STATE_HOME=DIR/state"},
     "root",
     {}},
    {"BuildTreeKeepsTheExecutablesDirectory", false, {"XDG_STATE_HOME=DIR/state"}, "BUILD", {}},
    {"BuildTreeWithQuarvelRoot",
     false,
     {"QUARVEL_ROOT=DIR/root", "XDG_STATE_HOME=DIR/state"},
     "root",
     {}},
};

class LogLocation : public ClientFiles, public testing::WithParamInterface<LogCase> {};

// A refused command line ends the client at once, after a Warning that opens the log.
TEST_P(LogLocation, OfARefusedCommandLine) {
    const LogCase& c = GetParam();
    fs::create_directories(dir_ / "root");
    std::vector<std::string> settings;
    for (std::string s : c.settings) {
        if (size_t at = s.find("DIR"); at != std::string::npos) s.replace(at, 3, dir_.string());
        settings.push_back(s);
    }
    const fs::path client = c.installed ? prefix / "bin/qmclient" : fs::path(QM_QMCLIENT);
    const fs::path logDir =
        std::string(c.log) == "BUILD" ? fs::path(QM_QMCLIENT).parent_path() : dir_ / c.log;
    // The option names the test, so that its lines are known to come from this run.
    const std::string option = std::string("-q") + c.name;
    const fs::path err = dir_ / "stderr";
    const int status =
        qmRunShellCommand(("cd " + shellQuote((dir_ / "cwd").string()) + " && timeout 60 " +
                           environment(settings) + " " + shellQuote(client.string()) + " " +
                           shellQuote(option) + " 2> " + shellQuote(err.string()))
                              .c_str());
    EXPECT_EQ(status, 255) << readFile(err);

    const fs::path log = logDir / "quarvel.log";
    const std::string text = readFile(log);
    EXPECT_NE(text.find("Command line error: Invalid argument " + option), std::string::npos)
        << log << ": " << text;
    EXPECT_NE(text.find("Log file: " + log.string()), std::string::npos) << text;
    const std::string errors = readFile(err);
    EXPECT_NE(errors.find("Notice: Log file: " + log.string() + "\n"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Warning: The log file"), std::string::npos) << errors;
    EXPECT_TRUE(isEmptyDirectory(dir_ / "cwd")) << listing(dir_ / "cwd");
    for (const std::string& made : c.made)
        EXPECT_EQ(modeOf(dir_ / made), 0700u) << made;
    if (c.made.empty()) {
        EXPECT_FALSE(fs::exists(dir_ / "state")) << "a state directory nobody needed";
    }
}

INSTANTIATE_TEST_SUITE_P(Client, LogLocation, testing::ValuesIn(logCases),
                         [](const testing::TestParamInfo<LogCase>& info) {
                             return info.param.name;
                         });

TEST_F(ClientFiles, AnExistingStateDirectoryIsUsedAsItIs) {
    fs::create_directories(dir_ / "state/quarvel");
    fs::permissions(dir_ / "state/quarvel", fs::perms(0750));
    const int status =
        qmRunShellCommand(("cd " + shellQuote((dir_ / "cwd").string()) + " && timeout 60 " +
                           environment({"XDG_STATE_HOME=" + (dir_ / "state").string()}) + " " +
                           shellQuote((prefix / "bin/qmclient").string()) + " -q 2>/dev/null")
                              .c_str());
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(fs::exists(dir_ / "state/quarvel/quarvel.log"));
    EXPECT_EQ(modeOf(dir_ / "state/quarvel"), 0750u) << "the user's own choice is kept";
}

TEST_F(ClientFiles, AStateDirectoryThatCannotBeMadeIsReported) {
    // A file where the directory should be: not even root can make a directory there.
    std::string blocked = (dir_ / "blocked").string();
    writeFile(blocked, "");
    const fs::path err = dir_ / "stderr";
    const int status = qmRunShellCommand(
        ("cd " + shellQuote((dir_ / "cwd").string()) + " && timeout 60 " +
         environment({"XDG_STATE_HOME=" + blocked}) + " " +
         shellQuote((prefix / "bin/qmclient").string()) + " -q 2> " + shellQuote(err.string()))
            .c_str());
    EXPECT_EQ(status, 255);
    const std::string errors = readFile(err);
    EXPECT_NE(errors.find("Warning: Could not make the log directory " + blocked +
                          "/quarvel: Not a directory"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Warning: The log file " + blocked +
                          "/quarvel/quarvel.log could not be written"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(isEmptyDirectory(dir_ / "cwd")) << listing(dir_ / "cwd");
}

struct GuiCase {
    const char* name;
    bool installed;
    const char* setting; // DIR stands for the test's directory
    const char* logDir;  // relative to the test's directory
};

const GuiCase guiCases[] = {
    {"Installed", true, "XDG_STATE_HOME=DIR/state", "state/quarvel"},
    {"BuildTreeWithQuarvelRoot", false, "QUARVEL_ROOT=DIR/root", "root"},
};

class GuiRun : public ClientFiles, public testing::WithParamInterface<GuiCase> {};

// The windows write their own logs at start-up (the session window's second registration): they
// go beside quarvel.log, and the directory the client was started from stays empty.
TEST_P(GuiRun, LeavesTheWorkingDirectoryEmpty) {
    const GuiCase& c = GetParam();
    XvfbServer x(XvfbOptions{1280, 1024, 24, {}, {}, 10000});
    ASSERT_TRUE(x.ok()) << x.error();
    std::string setting = c.setting;
    setting.replace(setting.find("DIR"), 3, dir_.string());
    fs::create_directories(dir_ / "root");
    const fs::path client = c.installed ? prefix / "bin/qmclient" : fs::path(QM_QMCLIENT);
    const fs::path status = dir_ / "status", err = dir_ / "stderr";
    const std::string command = "cd " + shellQuote((dir_ / "cwd").string()) + " && timeout 20 " +
                                environment({setting, "DISPLAY=" + x.display()}) + " " +
                                shellQuote(client.string()) + " 2> " + shellQuote(err.string()) +
                                "; echo $? > " + shellQuote(status.string());
    qmChildProcess shell;
    ASSERT_TRUE(qmSpawnProcess({"/bin/sh", "-c", command}, shell));

    std::string window;
    const bool shown = waitUntil(
        [&] {
            window = x.capture("xdotool search --name '^Quarvel 3.5$' 2>/dev/null | head -1");
            while (!window.empty() && window.back() == '\n')
                window.pop_back();
            return !window.empty();
        },
        15000);
    EXPECT_TRUE(shown) << readFile(err);
    if (shown) {
        // Closed as a window manager's close button closes it.
        std::unique_ptr<qmX11TestInput> input = qmX11TestInput::open(x.display());
        EXPECT_TRUE(input && input->askToClose(std::stoul(window)));
    }
    // The client's own time bound ends it when the close did not.
    const bool ended = waitUntil([&] { return !readFile(status).empty(); }, 25000);
    qmStopProcess(shell);
    ASSERT_TRUE(ended) << readFile(err);
    EXPECT_EQ(std::stoi(readFile(status)), shown ? 0 : 124) << readFile(err);

    EXPECT_TRUE(isEmptyDirectory(dir_ / "cwd")) << listing(dir_ / "cwd");
    const fs::path logDir = dir_ / c.logDir;
    EXPECT_TRUE(fs::exists(logDir / "quarvel.log")) << listing(logDir);
    EXPECT_EQ(readFile(logDir / "qmSessionWindow.log"), "fail to register my own window with NT.\n")
        << listing(logDir);
    if (c.installed) {
        EXPECT_EQ(modeOf(logDir), 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(Client, GuiRun, testing::ValuesIn(guiCases),
                         [](const testing::TestParamInfo<GuiCase>& info) {
                             return info.param.name;
                         });

} // namespace
