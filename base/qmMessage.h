// The one reporting call of the system, its handlers and the log sinks.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

enum qmMessageLevel : int {
    qmHalt = 0,
    qmAlert = 1,
    qmCritical = 2,
    qmError = 3,
    qmWarning = 4,
    qmNotice = 5,
    qmInfo = 6,
    qmDebug = 7,
};

// Formats a message and hands it to the process's handler, chosen from QMERROR at the first
// call ("robust", "silent", anything else the default). Exit levels end the process with 1.
void qmMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void qmMessageV(int level, const char* format, va_list args);

// Writes one message to the diagnostic stream, the message box (Halt and Error) and the log
// file $QUARVEL_ROOT/quarvel.log (the current directory when unset), truncated on first use.
void qmLogWrite(int level, const char* format, va_list args);

// The level's printed name: the entry at (level AND 7).
const char* qmLevelName(int level);

// Shows an error box for a message of the level (Halt or Error); the platform's GUI installs the
// real one. The default writes the text to stderr and never blocks.
using qmMessageBoxFn = void (*)(const char* text, const char* caption, int level);
void qmSetMessageBox(qmMessageBoxFn box);
void qmShowMessageBox(const char* text, const char* caption, int level = qmError);

// The clock behind the log timestamps, in microseconds; replaceable for tests.
using qmLogClockFn = uint64_t (*)();
void qmSetLogClock(qmLogClockFn clock);

// The diagnostic stream (stderr from static initialisation; null turns it off).
void qmSetDiagnosticStream(FILE* stream);

// Formats "[hh:mm:ss.mmm]" from elapsed milliseconds (hours do not wrap).
void qmFormatTimestamp(uint32_t elapsedMs, char* out, size_t size);
