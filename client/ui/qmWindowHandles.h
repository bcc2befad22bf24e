// Window handles: numbers that name the client's windows, by which any thread may post or send
// them a message, find a top-level window by its class name or ask whether it is shown.
#pragma once
#include <cstdint>

// A window's handle: 0 is none. Handles are never reused within a process.
using qmWindowHandle = uint32_t;

// The application messages of the client's windows (their parameters are given by each window).
constexpr uint32_t qmMsgApp = 0x8000;
constexpr uint32_t qmMsgApp1 = 0x8001;

class qmWindow;

// Posts the message to the window's handler on the GUI thread and returns at once; false when
// the window does not exist (any more) or the GUI loop has ended.
bool qmPostMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam);
// Sends the message and waits for the handler's result (runs it at once on the GUI thread);
// 0 when the window does not exist or the loop has ended.
intptr_t qmSendMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam);
// The first existing top-level window with this class name, 0 when none.
qmWindowHandle qmFindWindow(const char* className);
// Whether the window exists and is shown.
bool qmIsWindowVisible(qmWindowHandle window);
// The window object for a handle (GUI thread only), null when there is none.
qmWindow* qmWindowFromHandle(qmWindowHandle window);

// The registry behind the handles, kept by qmWindow (GUI thread).
qmWindowHandle qmRegisterWindow(qmWindow* window, const char* className, bool topLevel);
void qmUnregisterWindow(qmWindowHandle window);
void qmSetRegisteredVisible(qmWindowHandle window, bool visible);
