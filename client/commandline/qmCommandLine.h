// The client's command line: server, authentication values, compressor, spoiling, pipes,
// screens and a session to start or join, so that the main window runs the whole login and
// session without further input.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class qmCommandLine {
public:
    static constexpr const char* kKnownOptions = "-h -a -c -s -S -J -p -x";
    static constexpr const char* kUsage = "-h <hostname> -a <auth-field1>,<auth-field2>,... -c <compressor name> -s "
                                          "-S <session name> -J <session name> -p <number of pipes> -x";

    // Parses the argument text (what follows the program name). error() is empty when the line
    // was accepted, else it holds the message.
    explicit qmCommandLine(const std::string& arguments, const char* knownOptions = kKnownOptions);

    bool accepted() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Null when empty.
    const char* host() const { return host_.empty() ? nullptr : host_.c_str(); }
    const char* sessionName() const { return sessionName_.empty() ? nullptr : sessionName_.c_str(); }
    const char* compressor() const { return compressor_.empty() ? nullptr : compressor_.c_str(); }
    const std::vector<std::string>& authFields() const { return authFields_; }
    const std::vector<int32_t>& screens() const { return screens_; }
    // The screens one by one: -1 after the last.
    int32_t screenAt(size_t index) const { return index < screens_.size() ? screens_[index] : -1; }
    int32_t spoiling() const { return spoiling_; }
    // The flags are read by other threads (the notice thread, boxes) while the GUI thread may
    // reset them.
    bool startRequested() const { return start_.load(); }
    bool joinRequested() const { return join_.load(); }
    int32_t pipes() const { return pipes_; }
    const std::string& videoGroup() const { return videoGroup_; }
    bool exitOnEnd() const { return exitOnEnd_.load(); }
    bool dFlag() const { return dFlag_; }
    bool zFlag() const { return zFlag_; }
    const std::vector<std::string>& tokens() const { return tokens_; }
    const std::string& knownOptions() const { return knownOptions_; }

    // A command-line driven step ended or failed: every value back to its default, then with
    // exit-on-end "Command-line terminated. Exiting" at Warning and the process ends with 1;
    // otherwise a given message is reported at Error.
    void terminate(const char* message = nullptr);
    // The process end that terminate uses; replaceable for tests.
    using ExitFn = void (*)(int status);
    static void setExit(ExitFn exitFn);

    // Back to the defaults (what terminate does first).
    void reset();

private:
    std::string host_;
    std::vector<std::string> authFields_;
    std::string compressor_;
    int32_t spoiling_ = 1;
    std::atomic<bool> start_{false};
    std::atomic<bool> join_{false};
    std::string sessionName_;
    int32_t pipes_ = 1;
    std::string videoGroup_;
    std::vector<int32_t> screens_;
    std::atomic<bool> exitOnEnd_{false};
    bool dFlag_ = false;
    bool zFlag_ = false;
    std::vector<std::string> tokens_;
    std::string knownOptions_;
    std::string error_;
};

// The process-wide command line, null when the program was started without arguments.
qmCommandLine* qmTheCommandLine();
void qmSetTheCommandLine(qmCommandLine* commandLine);

// The C library's decimal conversion as the rules use it: leading blanks, a sign and digits;
// 0 when there are none.
int32_t qmDecimalValue(const std::string& text);
