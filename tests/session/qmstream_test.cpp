// The headless client qmstream against servers that end or fall silent: it stops at once when
// its connection is lost, and never runs past its --seconds.
#include "qmProcess.h"
#include "refserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Runs qmstream and waits (at most limitSeconds) for it to end: the seconds it ran, or a
// negative number when it was still running and had to be stopped.
double runQmstream(const std::vector<std::string>& args, double limitSeconds, const std::function<void()>& meanwhile = {}) {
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

} // namespace
