// The headless client qmstream against servers that end or fall silent: it stops at once when
// its connection is lost, and never runs past its --seconds.
#include "qmProcess.h"
#include "refserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Runs qmstream and waits (at most limitSeconds) for it to end: the seconds it ran, or a
// negative number when it was still running and had to be stopped.
double runQmstream(const std::vector<std::string>& args, double limitSeconds,
                   const std::function<void()>& meanwhile = {}, std::string* output = nullptr) {
    std::vector<std::string> argv = {QM_QMSTREAM};
    argv.insert(argv.end(), args.begin(), args.end());
    qmChildProcess child;
    if (!qmSpawnProcess(argv, child)) return -2;
    const auto begin = Clock::now();
    if (meanwhile) meanwhile();
    // Its standard output ends when it does.
    std::string line;
    for (;;) {
        const double left = limitSeconds - std::chrono::duration<double>(Clock::now() - begin).count();
        if (left <= 0 || !qmReadLine(child.stdoutFd, line, int(left * 1000))) break;
        if (output) *output += line + "\n";
    }
    const double took = std::chrono::duration<double>(Clock::now() - begin).count();
    qmStopProcess(child);
    return took < limitSeconds ? took : -1;
}

TEST(Qmstream, ASilentServerCannotHoldItPastItsSeconds) {
    // Accepts the connection (the listen queue does) and never says a word.
    qmSocketHandle listener = qmSocketListen(loopbackAddress(), 0, 4);
    ASSERT_NE(listener, qmInvalidSocket);
    const std::string port = std::to_string(qmSocketLocalPort(listener));
    const double took = runQmstream({"127.0.0.1", "--port", port, "--seconds", "1"}, 15);
    qmSocketClose(listener);
    EXPECT_GE(took, 0.5) << "qmstream did not start or did not end in time";
    EXPECT_LT(took, 5.0);
}

TEST(Qmstream, EndsAtOnceWhenTheServerGoesAway) {
    auto server = std::make_unique<RefServer>(std::vector<std::string>{"--windows", "1"});
    ASSERT_TRUE(server->ok());
    const std::string port = std::to_string(server->port());
    Clock::time_point killed;
    const double took = runQmstream({"127.0.0.1", "--port", port, "--seconds", "60"}, 20, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.reset(); // ends the server process
        killed = Clock::now();
    });
    ASSERT_GT(took, 0) << "qmstream still ran long after the server had gone";
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - killed).count(), 5.0);
}

// The frames it reports are those drawn once the session, and its pipeline, have ended: every
// frame the server sent, and no window contents counted as frames.
TEST(Qmstream, CountsTheFramesDrawnWhenTheStreamHasEnded) {
    for (const char* codec : {"None", "qmIFCCC"}) {
        RefServer server({"--windows", "1", "--size", "96x64", "--frames", "40"});
        ASSERT_TRUE(server.ok());
        std::string output;
        const double took = runQmstream({"127.0.0.1", "--port", std::to_string(server.port()),
                                         "--codec", codec, "--seconds", "20"},
                                        25, {}, &output);
        ASSERT_GT(took, 0) << output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(output, m,
                                      std::regex(R"((\d+) frames in .*; (\d+) frames received)")))
            << output;
        const int drawn = std::stoi(m[1]), received = std::stoi(m[2]);
        // 40 frames after the last parameter change (codec or zlib); one more before each.
        EXPECT_GE(received, 40) << codec << ": " << output;
        EXPECT_LE(received, 42) << codec << ": " << output;
        // The stop at the session's end frees a frame that still waits in the pipeline's
        // hand-off between its reader and its drawing thread: at most one.
        EXPECT_LE(drawn, received) << codec << ": " << output;
        EXPECT_GE(drawn, received - 1) << codec << ": " << output;
    }
}

} // namespace
