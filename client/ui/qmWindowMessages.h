// The GUI message queue as the windows' rules use it, over an interface the tests fake, and its
// implementation over the toolkit's window handles.
#pragma once
#include "qmMainRules.h"
#include "qmWindowHandles.h"

#include <cstdint>

// The control requests the notice thread's qmMsgApp messages carry as their second parameter.
enum : int64_t {
    qmBmSetState = 0xF3,
    qmCbSetCurSel = 0x14E,
    qmLbResetContent = 0x184,
    qmLbSetCurSel = 0x186,
};

constexpr uint32_t qmMakeParam(uint32_t low, uint32_t high) {
    return (high << 16) | (low & 0xFFFFu);
}
constexpr uint32_t qmParamLow(uint32_t p) {
    return p & 0xFFFFu;
}
constexpr uint32_t qmParamHigh(uint32_t p) {
    return p >> 16;
}

enum class qmUiWindow { Main, SessionDialog, SessionWindow };

// The GUI message queue as the windows' rules use it: post returns at once, send waits until
// the GUI thread has handled the message and returns its answer.
class qmWindowMessages {
  public:
    virtual ~qmWindowMessages() = default;
    virtual void post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) = 0;
    virtual int64_t send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) = 0;
    // Whether the window exists and whether it is shown now.
    virtual bool exists(qmUiWindow window) = 0;
    virtual bool isVisible(qmUiWindow window) = 0;

    // A message of the main window's table with its argument, posted (or sent and waited for).
    void toMain(qmMainAction action, uint32_t argument, bool wait = false);
};

// The GUI queue of the toolkit; each window is found by its class name ("qmWorkWindow",
// "qmStartWindow", "qmSessionWindow") when a message is addressed to it.
class qmGuiWindowMessages final : public qmWindowMessages {
  public:
    void post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) override;
    int64_t send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) override;
    bool exists(qmUiWindow window) override;
    bool isVisible(qmUiWindow window) override;
    static qmWindowHandle handleOf(qmUiWindow window);
};
