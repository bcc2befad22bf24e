#include "qmCommandLine.h"

#include "qmMessage.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<qmCommandLine*> theCommandLine{nullptr};
std::atomic<qmCommandLine::ExitFn> exitFn{&std::exit};

std::vector<std::string> split(const std::string& text, char separator, bool dropEmpty) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            if (!dropEmpty || !part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!dropEmpty || !part.empty()) parts.push_back(part);
    return parts;
}

} // namespace

int32_t qmDecimalValue(const std::string& text) {
    // atoi's result for values that fit; values beyond 32 bits wrap as the C library's do here.
    return int32_t(std::strtol(text.c_str(), nullptr, 10));
}

qmCommandLine* qmTheCommandLine() { return theCommandLine.load(); }
void qmSetTheCommandLine(qmCommandLine* commandLine) { theCommandLine = commandLine; }
void qmCommandLine::setExit(ExitFn e) { exitFn = e ? e : &std::exit; }

qmCommandLine::qmCommandLine(const std::string& arguments, const char* knownOptions)
    : knownOptions_(knownOptions ? knownOptions : "") {
    tokens_ = split(arguments + " ", ' ', true);
    const size_t n = tokens_.size();
    auto isValue = [&](size_t i) { return i < n && !tokens_[i].empty() && tokens_[i][0] != '-'; };
    auto fail = [&](std::string message) { error_ = std::move(message); };

    for (size_t i = 0; i < n; ++i) {
        const std::string& t = tokens_[i];
        const bool last = t == tokens_.back(); // compared by text, as the rule says
        if (t == "-h") {
            if (!isValue(i + 1)) { fail("Missing argument, expecting hostname name"); return; }
            host_ = tokens_[++i];
        } else if (t == "-a") {
            if (!isValue(i + 1)) { fail("Missing argument, expecting authentication values"); return; }
            for (std::string& piece : split(tokens_[++i], ',', false)) authFields_.push_back(std::move(piece));
        } else if (t == "-S") {
            if (join_) { fail("Arguments -J and -S cannot be used together"); return; }
            start_ = true;
            if (!last && isValue(i + 1)) sessionName_ = tokens_[++i];
        } else if (t == "-p") {
            if (!isValue(i + 1)) { fail("Missing argument for -p, expecting number of pipes or videoGroup"); return; }
            pipes_ = qmDecimalValue(tokens_[++i]);
            if (pipes_ == 0) {
                pipes_ = 1;
                videoGroup_ = tokens_[i];
            }
        } else if (t == "-J") {
            if (start_) { fail("Arguments -J and -S cannot be used together"); return; }
            join_ = true;
            if (!isValue(i + 1)) { fail("Missing argument for -J (join), expecting session name"); return; }
            sessionName_ = tokens_[++i];
        } else if (t == "-c") {
            if (!isValue(i + 1)) { fail("Missing argument, expecting compressor name"); return; }
            compressor_ = tokens_[++i];
        } else if (t == "-s") {
            spoiling_ = 0;
            if (!last && isValue(i + 1)) {
                // The whole value: 65536 must not pass as 0 and then reach the server as 65536.
                const long mode = std::strtol(tokens_[++i].c_str(), nullptr, 10);
                if (mode < 0 || mode > 2) {
                    fail("Wrong spoiling mode, must be 0,1, or 2");
                    return;
                }
                spoiling_ = int32_t(mode);
            }
        } else if (t == "-x") {
            exitOnEnd_ = true;
        } else if (t == "-D") {
            dFlag_ = true;
        } else if (t == "-z") {
            zFlag_ = true;
        } else if (t == "-A") {
            if (!isValue(i + 1)) { fail("Missing argument, expecting screen ids"); return; }
            for (const std::string& piece : split(tokens_[++i], ',', false)) screens_.push_back(qmDecimalValue(piece));
        } else if (t[0] == '-') {
            { fail("Invalid argument " + t); return; }
        } else {
            fail("Unknown argument " + t); // the walk goes on; the line stays refused
        }
    }
}

void qmCommandLine::reset() {
    tokens_.clear();
    host_.clear();
    authFields_.clear();
    screens_.clear();
    sessionName_.clear();
    compressor_.clear();
    videoGroup_.clear();
    spoiling_ = 1;
    pipes_ = 1;
    start_ = false;
    join_ = false;
    exitOnEnd_ = false;
    dFlag_ = zFlag_ = false;
}

void qmCommandLine::terminate(const char* message) {
    const bool exitNow = exitOnEnd_;
    reset();
    if (exitNow) {
        qmMessage(qmWarning, "Command-line terminated. Exiting");
        exitFn.load()(1);
        return;
    }
    if (message) qmMessage(qmError, "%s", message);
}
