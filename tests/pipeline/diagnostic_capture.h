// Collects what the system reports (the diagnostic stream) while a test runs.
#pragma once
#include "qmMessage.h"
#include "qmSystem.h"

#include <cstdio>
#include <string>

class DiagnosticCapture {
public:
    DiagnosticCapture() : file_(std::tmpfile()) { qmSetDiagnosticStream(file_); }
    ~DiagnosticCapture() {
        qmSetDiagnosticStream(stderr);
        std::fclose(file_);
    }
    DiagnosticCapture(const DiagnosticCapture&) = delete;
    DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

    // Everything reported so far.
    std::string text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) s.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        return s;
    }

    // Whether the text has been reported, polling every 5 ms until it has or the time is up.
    bool waitFor(const std::string& needle, int timeoutMs = 10000) {
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            if (text().find(needle) != std::string::npos) return true;
            qmSleepMs(5);
        }
        return text().find(needle) != std::string::npos;
    }

private:
    FILE* file_;
};
