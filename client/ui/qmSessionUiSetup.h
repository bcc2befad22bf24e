// The session dialog, the session window and the server-notice thread as the main window sees
// them: made once at start-up, owned by the main routine, destroyed session window first.
#pragma once
#include "qmMainWindow.h"

#include <memory>

class qmSessionUi {
public:
    virtual ~qmSessionUi() = default;
    // What the main window calls on them.
    virtual qmMainWindowPeers peers() = 0;
};

// Creates the dialog (focus identifier 8) and the session window (2051, then 2055) owned by the
// main window; null when this build has none.
std::unique_ptr<qmSessionUi> qmCreateSessionUi(qmMainWindow& mainWindow, qmClientModel& model);
