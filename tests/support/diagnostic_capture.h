// Reading back what the code under test wrote to a file, and collecting what the system reports
// (the diagnostic stream) while a test runs.
#pragma once
#include "qmMessage.h"
#include "wait_until.h"

#include <cstdio>
#include <string>

// Everything written to the file so far; writing goes on at its end.
inline std::string fileText(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string s;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;)
        s.append(buf, n);
    std::fseek(file, 0, SEEK_END);
    return s;
}

class DiagnosticCapture {
  public:
    DiagnosticCapture() : file_(std::tmpfile()) { qmSetDiagnosticStream(file_); }
    ~DiagnosticCapture() {
        qmSetDiagnosticStream(stderr);
        if (file_) std::fclose(file_);
    }
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    // Everything reported so far.
    std::string text() { return file_ ? fileText(file_) : std::string(); }
    // How often the text has been reported so far.
    size_t count(const std::string& needle) {
        const std::string all = text();
        size_t hits = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++hits;
        return hits;
    }

    // Whether the text has been reported, or is within the time-out.
    bool waitFor(const std::string& needle, int timeoutMs = 10000) {
        return waitUntil([&] { return text().find(needle) != std::string::npos; }, timeoutMs);
    }

  private:
    FILE* file_;
};
