// The tunnel command's port file decides where the login goes, so only a file this user's command
// made is believed: one that was there before, a link, a pipe, a directory or another user's file
// is refused with a Warning and the direct connection is kept. Without QM_TUNNEL_PORT_FILE the
// file lives in a private directory that is removed afterwards.
#include "../rpc/loopback.h"
#include "diagnostic_capture.h"
#include "qmClientServerConnection.h"
#include "qmFileSystem.h"
#include "qmMessage.h"
#include "qmProcess.h"
#include "refserver.h"
#include "test_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string writeScript(const std::string& name, const std::string& body) {
    const std::string path = testDir() + name + ".sh";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// A connection attempt with the diagnostic stream caught: its result and what was reported.
struct Attempt {
    qmErrorCode rc = NoError;
    bool connected = false;
    std::string messages;
};

Attempt connectWithTunnel(uint16_t directPort, const std::string& script) {
    ScopedEnv port("QM_SERVER_PORT", std::to_string(directPort));
    ScopedEnv tunnel("QM_TUNNEL_SCRIPT", script);
    Attempt attempt;
    std::unique_ptr<qmClientServerConnection> c;
    DiagnosticCapture reports;
    attempt.rc = connectToServer(loopbackAddress(), c);
    attempt.connected = c != nullptr;
    attempt.messages = reports.text();
    return attempt;
}

struct RefusedCase {
    const char* name;
    // The command's body; PORT stands for the port it claims, which leads nowhere.
    const char* body;
    bool preCreated; // the file is there before the command runs
    bool needsRoot;  // giving a file away takes root
    const char* warning;
};

const RefusedCase refusedCases[] = {
    {"PreCreated", "touch ran", true, false, "exists already"},
    {"SymbolicLink", "echo PORT > target\nln -s \"$PWD/target\" \"$3\"", false, false,
     "is not a regular file"},
    {"Fifo", "mkfifo \"$3\"", false, false, "is not a regular file"},
    {"Directory", "mkdir \"$3\"", false, false, "is not a regular file"},
    {"AnotherUsersFile", "echo PORT > \"$3\"\nchown 65534 \"$3\"", false, true,
     "belongs to another user"},
};

class RefusedPortFile : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPortFile, KeepsTheDirectConnectionWithAWarning) {
    const RefusedCase& c = GetParam();
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
    RefServer server({});
    ASSERT_TRUE(server.ok());
    const std::string wrongPort = std::to_string(closedPort());
    std::string body = "cd " + testDir() + "\n" + c.body;
    for (size_t at; (at = body.find("PORT")) != std::string::npos;)
        body.replace(at, 4, wrongPort);

    const std::string pattern = testDir() + "port.%d";
    const std::string file = testDir() + "port." + std::to_string(qmProcessId());
    if (c.preCreated) std::ofstream(file) << wrongPort << "\n";
    ScopedEnv portFile("QM_TUNNEL_PORT_FILE", pattern);
    Attempt attempt = connectWithTunnel(server.port(), writeScript("tunnel", body));

    // Had the client believed the file, it would have gone to the port that leads nowhere.
    EXPECT_EQ(attempt.rc, NoError) << attempt.messages;
    EXPECT_TRUE(attempt.connected);
    EXPECT_NE(attempt.messages.find("Warning: The tunnel's port file " + file + " " + c.warning),
              std::string::npos)
        << attempt.messages;
    EXPECT_EQ(attempt.messages.find("the resulting local port"), std::string::npos)
        << attempt.messages;
    if (c.preCreated) {
        EXPECT_FALSE(fs::exists(testDir() + "ran"))
            << "the command ran although its answer would be refused";
        EXPECT_EQ(readText(file), wrongPort + "\n") << "someone else's file is left alone";
    } else {
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)))
            << "only the client's own file is removed";
    }
}

INSTANTIATE_TEST_SUITE_P(Tunnel, RefusedPortFile, testing::ValuesIn(refusedCases),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return info.param.name;
                         });

TEST(TunnelPortFile, AGoodFileOfTheGivenPatternIsUsedAndRemoved) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    ScopedEnv portFile("QM_TUNNEL_PORT_FILE", testDir() + "good.%d");
    Attempt attempt = connectWithTunnel(
        closedPort(), writeScript("tunnel", "echo " + std::to_string(server.port()) + " > \"$3\""));
    EXPECT_EQ(attempt.rc, NoError) << attempt.messages;
    EXPECT_NE(attempt.messages.find("the resulting local port is " + std::to_string(server.port())),
              std::string::npos)
        << attempt.messages;
    EXPECT_FALSE(fs::exists(testDir() + "good." + std::to_string(qmProcessId())));
}

TEST(TunnelPortFile, ANumberTooLargeForAPortKeepsTheDirectConnection) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    ScopedEnv portFile("QM_TUNNEL_PORT_FILE", testDir() + "big.%d");
    Attempt attempt =
        connectWithTunnel(server.port(), writeScript("tunnel", "echo 65536 > \"$3\""));
    EXPECT_EQ(attempt.rc, NoError) << attempt.messages;
    EXPECT_NE(attempt.messages.find("does not hold a port number"), std::string::npos)
        << attempt.messages;
}

// Where the default port file goes for a given XDG_RUNTIME_DIR.
struct DefaultCase {
    const char* name;
    const char* runtime;  // relative to the test's directory; "" unset, "~" a relative path
    unsigned runtimeMode; // the mode it is given when made
    bool usesRuntime;     // else /tmp
};

const DefaultCase defaultCases[] = {
    {"PrivateRuntimeDirectory", "run", 0700, true},
    {"NoRuntimeDirectory", "", 0, false},
    {"RuntimeDirectoryOthersMayWrite", "shared", 0777, false},
    {"RuntimeDirectoryGroupMayWrite", "group", 0770, false},
    {"RelativeRuntimeDirectory", "~", 0, false},
    {"MissingRuntimeDirectory", "missing", 0, false},
};

class DefaultPortFile : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultPortFile, LivesInAPrivateDirectoryThatIsRemovedAfterwards) {
    const DefaultCase& c = GetParam();
    RefServer server({});
    ASSERT_TRUE(server.ok());
    std::optional<std::string> runtime;
    std::string parent = "/tmp";
    if (std::string(c.runtime) == "~") {
        runtime = "relative/run";
    } else if (*c.runtime) {
        runtime = testDir() + c.runtime;
        if (c.runtimeMode) {
            fs::create_directory(*runtime);
            ASSERT_EQ(chmod(runtime->c_str(), c.runtimeMode), 0);
        }
        if (c.usesRuntime) parent = *runtime;
    }
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime);
    ScopedEnv portFile("QM_TUNNEL_PORT_FILE", std::nullopt);
    // The command says which file it was given and how its directory looked, then the port.
    const std::string seen = testDir() + "seen";
    const std::string script =
        writeScript("tunnel", "test -e \"$3\" && echo taken >> " + seen + "\necho \"$3\" >> " +
                                  seen + "\nstat -c '%a %u' \"$(dirname \"$3\")\" >> " + seen +
                                  "\necho " + std::to_string(server.port()) + " > \"$3\"");
    Attempt attempt = connectWithTunnel(closedPort(), script);
    EXPECT_EQ(attempt.rc, NoError) << attempt.messages;
    EXPECT_NE(attempt.messages.find("the resulting local port is " + std::to_string(server.port())),
              std::string::npos)
        << attempt.messages;

    EXPECT_EQ(readText(seen).find("taken"), std::string::npos) << "the chosen file existed already";
    std::istringstream lines(readText(seen));
    std::string file, directoryMode;
    std::getline(lines, file);
    std::getline(lines, directoryMode);
    const fs::path directory = fs::path(file).parent_path();
    EXPECT_EQ(directory.parent_path().string(), parent) << file;
    EXPECT_EQ(directory.filename().string().rfind("quarvel-tunnel-", 0), 0u) << file;
    EXPECT_EQ(fs::path(file).filename().string(), "qmport." + std::to_string(qmProcessId()));
    EXPECT_EQ(directoryMode, "700 " + std::to_string(qmUserId()))
        << "only this user may write there";
    EXPECT_FALSE(fs::exists(fs::symlink_status(directory))) << directory << " is left behind";
}

INSTANTIATE_TEST_SUITE_P(Tunnel, DefaultPortFile, testing::ValuesIn(defaultCases),
                         [](const testing::TestParamInfo<DefaultCase>& info) {
                             return info.param.name;
                         });

TEST(TunnelPortFile, AFailingCommandLeavesNothingBehind) {
    RefServer server({});
    ASSERT_TRUE(server.ok());
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", testDir());
    ASSERT_EQ(chmod(testDir().c_str(), 0700), 0);
    ScopedEnv portFile("QM_TUNNEL_PORT_FILE", std::nullopt);
    Attempt attempt =
        connectWithTunnel(server.port(), writeScript("tunnel", "echo 1 > \"$3\"\nexit 3"));
    EXPECT_EQ(attempt.rc, NoError) << attempt.messages;
    for (const fs::directory_entry& e : fs::directory_iterator(testDir()))
        EXPECT_EQ(e.path().filename().string().rfind("quarvel-tunnel-", 0), std::string::npos)
            << e.path();
}

} // namespace
