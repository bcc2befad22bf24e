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

    // The first line starting with `prefix` of all lines recorded so far, or of those arriving
    // within 10 s; empty when none came. Unlike waitLine, earlier lines stay searchable.
    std::string firstLineStarting(const std::string& prefix) {
        std::string found;
        scan([&](const std::string& l) {
            if (l.rfind(prefix, 0) != 0) return false;
            found = l;
            return true;
        });
        return found;
    }

    // The lines starting with `prefix`, of all lines recorded before the first one holding
    // `marker` (which must come within 10 s; empty when it does not).
    std::vector<std::string> linesBefore(const std::string& marker, const std::string& prefix) {
        std::vector<std::string> out;
        const bool marked = scan([&](const std::string& l) {
            if (l.find(marker) != std::string::npos) return true;
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
            return false;
        });
        return marked ? out : std::vector<std::string>{};
    }

  private:
    qmChildProcess child_;
    uint16_t port_ = 0;
    std::string seen_;
    std::vector<std::string> lines_;

    // Offers every line recorded so far, then those arriving within 10 s (kept), to `stop`
    // until it answers true; false when none did.
    template <class Stop> bool scan(Stop stop) {
        for (const std::string& l : lines_)
            if (stop(l)) return true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !qmReadLine(child_.stdoutFd, line, int(left.count())))
                return false;
            lines_.push_back(line);
            seen_ += line + "\n";
            if (stop(line)) return true;
        }
    }
};

