#include "qmMessage.h"

#include "qmSystem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

const char* const levelNames[8] = {"Halt",    "Alert",  "Critical", "Error",
                                   "Warning", "Notice", "Info",     "Debug"};

using Handler = void (*)(int, const char*, va_list);

std::atomic<Handler> currentHandler{nullptr};
FILE* diagnosticStream = stderr;

// Serialises the sinks so that lines of concurrent threads never mix.
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

uint64_t counterMicros() {
    static const double microsPerTick = 1.0 / (double(qmCounterFrequency()) * 1e-6);
    return uint64_t(double(qmCounterNow()) * microsPerTick);
}

std::atomic<qmLogClockFn> logClock{&counterMicros};
bool haveOrigin = false;
uint64_t originMs = 0;

uint32_t elapsedMs() {
    uint64_t t = logClock.load()();
    uint64_t s = t / 1000000;
    uint64_t m = (t % 1000000) / 1000;
    uint64_t now = s * 1000 + m;
    if (!haveOrigin) {
        haveOrigin = true;
        originMs = now;
    }
    return uint32_t(now - originMs);
}

FILE* logFile = nullptr;
bool logOpened = false;

void openLog() {
    logOpened = true;
    std::string dir;
    if (const char* root = std::getenv("QUARVEL_ROOT")) dir = root;
    else dir = qmCurrentDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    logFile = std::fopen((dir + "quarvel.log").c_str(), "w");
}

void defaultBox(const char* text, const char* caption, int) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
}

std::atomic<qmMessageBoxFn> messageBox{&defaultBox};

// Ends the process from whichever thread reports: the sinks are flushed, but static
// destructors do not run, since other threads may still be using those objects.
[[noreturn]] void endProcess() {
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        if (logFile) std::fflush(logFile);
        std::fflush(nullptr);
    }
    std::_Exit(1);
}

void defaultHandler(int level, const char* format, va_list args) {
    qmLogWrite(level, format, args);
    if (level < qmError) endProcess();
}

void robustHandler(int level, const char* format, va_list args) {
    qmLogWrite(level, format, args);
    if (level < qmCritical) endProcess();
}

void silentHandler(int level, const char* format, va_list args) {
    if (level < qmError) {
        qmLogWrite(level, format, args);
        endProcess();
    }
}

Handler chooseHandler() {
    Handler h = currentHandler.load();
    if (h) return h;
    const char* choice = std::getenv("QMERROR");
    if (choice && std::strcmp(choice, "robust") == 0) h = &robustHandler;
    else if (choice && std::strcmp(choice, "silent") == 0) h = &silentHandler;
    else h = &defaultHandler;
    Handler expected = nullptr;
    // The first stored choice wins for every thread.
    if (!currentHandler.compare_exchange_strong(expected, h)) h = expected;
    return h;
}

} // namespace

const char* qmLevelName(int level) { return levelNames[level & 7]; }

void qmSetMessageBox(qmMessageBoxFn box) { messageBox = box ? box : &defaultBox; }
void qmShowMessageBox(const char* text, const char* caption, int level) {
    messageBox.load()(text, caption, level);
}
void qmSetLogClock(qmLogClockFn clock) { logClock = clock ? clock : &counterMicros; }
void qmSetDiagnosticStream(FILE* stream) {
    std::lock_guard<std::mutex> guard(sinkLock());
    diagnosticStream = stream;
}

void qmFormatTimestamp(uint32_t elapsed, char* out, size_t size) {
    uint32_t seconds = elapsed / 1000;
    std::snprintf(out, size, "[%02u:%02u:%02u.%03u]", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60, elapsed % 1000);
}

void qmLogWrite(int level, const char* format, va_list args) {
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    size_t formatLength = std::strlen(format);
    bool endsWithNewline = formatLength > 0 && format[formatLength - 1] == '\n';

    {
        std::lock_guard<std::mutex> guard(sinkLock());
        if (diagnosticStream) {
            char stamp[48];
            qmFormatTimestamp(elapsedMs(), stamp, sizeof stamp);
            std::fprintf(diagnosticStream, "%s %s: %s%s", stamp, qmLevelName(level), text,
                         endsWithNewline ? "" : "\n");
            std::fflush(diagnosticStream);
        }
    }
    if (level == qmHalt || level == qmError) qmShowMessageBox(text, "Quarvel", level);
    {
        std::lock_guard<std::mutex> guard(sinkLock());
        if (!logOpened) openLog();
        if (logFile) {
            std::fputs(text, logFile);
            std::fputc('\n', logFile);
            std::fflush(logFile);
        }
    }
}

void qmMessageV(int level, const char* format, va_list args) { chooseHandler()(level, format, args); }

void qmMessage(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    qmMessageV(level, format, args);
    va_end(args);
}
