// Message boxes and user notices. Boxes run on the GUI thread; a box asked for on another
// thread is carried there and its caller waits for the answer. With QM_NO_BOXES set, or with no
// display, or under the command line's exit-on-end option (-x), the text goes to standard error
// and nothing waits: a Yes/No question then answers No, or what QM_BOX_ANSWER ("yes" or "no")
// says.
#pragma once
#include <cstdint>

// The style flags of a box (the values the client's tables use).
enum : uint32_t {
    qmMbOk = 0x0,
    qmMbYesNo = 0x4,
    qmMbIconError = 0x10,
    qmMbIconQuestion = 0x20,
    qmMbIconWarning = 0x30,
    qmMbIconInformation = 0x40,
    qmMbTaskModal = 0x2000,
    qmMbTopmost = 0x40000,
};
// The answers.
enum : int { qmIdOk = 1, qmIdYes = 6, qmIdNo = 7 };

// Shows a box and returns the answer (qmIdOk, or qmIdYes / qmIdNo for a Yes/No box).
int qmMessageBox(const char* text, const char* caption, uint32_t flags);

// The same box shown on the GUI thread without waiting for it (no answer): for threads that
// others wait for. Goes to standard error where qmMessageBox would.
void qmMessageBoxDetached(const char* text, const char* caption, uint32_t flags);

// User notices: this caption, the task-modal flag added, and nothing shown under the command
// line's exit-on-end option (nobody is there to read them).
constexpr const char* qmNoticeCaption = "Quarvel Message";
bool qmNoticesSuppressed();
// A user notice; under exit-on-end 0 (not a Yes) is returned.
int qmShowNotice(const char* text, uint32_t flags);

// Makes the base runtime's error boxes (Halt and Error messages) these boxes.
void qmInstallMessageBoxes();
