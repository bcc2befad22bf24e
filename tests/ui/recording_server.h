// qmrefserver with --record for the UI tests: the port it picked, then every input and
// parameter message it receives, searchable as they arrive. Stopped and reaped when it goes.
#pragma once
#include "qmProcess.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// qmrefserver with --record: its standard output carries the port, then the messages received.
class RecordingServer {
public:
    explicit RecordingServer(std::vector<std::string> args) {
        std::vector<std::string> argv = {QM_REFSERVER, "--port", "0", "--record"};
        argv.insert(argv.end(), args.begin(), args.end());
        if (!qmSpawnProcess(argv, child_)) return;
        std::string line;
        if (qmReadLine(child_.stdoutFd, line, 10000)) port_ = uint16_t(std::atoi(line.c_str()));
    }
    ~RecordingServer() { qmStopProcess(child_); }
    uint16_t port() const { return port_; }

    // Reads the lines recorded since the last match until one holds the text.
    bool waitLine(const std::string& text, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            if (!qmReadLine(child_.stdoutFd, line, 200)) continue;
            seen_ += line + "\n";
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    const std::string& seen() const { return seen_; }

private:
    qmChildProcess child_;
    uint16_t port_ = 0;
    std::string seen_;
};

