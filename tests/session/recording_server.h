// qmrefserver with --record: the port it picked, then every input and parameter message it
// receives and what it does with its sessions, searchable as they arrive. Stopped and reaped
// when it goes.
#pragma once
#include "qmProcess.h"
#include "refserver.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A RefServer whose standard output, after the port, carries one line a thing recorded.
class RecordingServer : public RefServer {
  public:
    explicit RecordingServer(std::vector<std::string> args)
        : RefServer(withRecord(std::move(args))) {}

    // Reads the lines recorded since the last match until one holds the text.
    bool waitLine(const std::string& text, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        while (std::chrono::steady_clock::now() < end) {
            if (!readLine(line, 200)) continue;
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Every line recorded so far, one a line.
    const std::string& seen() const { return seen_; }

    // Whether a line of all recorded so far, or of those arriving within 10 s, matches; the
    // first such line in `found`. Unlike waitLine, earlier lines stay searchable.
    bool waitFor(const std::function<bool(const std::string&)>& match,
                 std::string* found = nullptr) {
        return scan([&](const std::string& l) {
            if (!match(l)) return false;
            if (found) *found = l;
            return true;
        });
    }

    // The first line starting with `prefix` of all lines recorded so far, or of those arriving
    // within 10 s; empty when none came.
    std::string firstLineStarting(const std::string& prefix) {
        std::string found;
        waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, &found);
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

    // The event connection's parameter messages recorded so far, in order; waits (10 s at most)
    // until `count` of them have come.
    std::vector<std::string> parameterLines(size_t count) {
        std::vector<std::string> out;
        auto take = [&](const std::string& l) {
            if (l.rfind("EVENT", 0) == 0 && l.find("EventSet") != std::string::npos)
                out.push_back(l);
            return count > 0 && out.size() >= count;
        };
        if (count > 0) {
            scan(take);
            return out;
        }
        for (const std::string& l : lines_)
            take(l);
        return out;
    }

  private:
    std::string seen_;
    std::vector<std::string> lines_;

    static std::vector<std::string> withRecord(std::vector<std::string> args) {
        args.insert(args.begin(), "--record");
        return args;
    }

    // The next recorded line within the time, kept for the searches.
    bool readLine(std::string& line, int timeoutMs) {
        if (!qmReadLine(stdoutFd(), line, timeoutMs)) return false;
        lines_.push_back(line);
        seen_ += line + "\n";
        return true;
    }

    // Offers every line recorded so far, then those arriving within 10 s, to `stop` until it
    // answers true; false when none did.
    template <class Stop> bool scan(Stop stop) {
        for (const std::string& l : lines_)
            if (stop(l)) return true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string line;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readLine(line, int(left.count()))) return false;
            if (stop(line)) return true;
        }
    }
};
