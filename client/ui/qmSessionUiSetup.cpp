#include "qmSessionUiSetup.h"

// Until the session dialog and window are wired in, the main window runs without them.
std::unique_ptr<qmSessionUi> qmCreateSessionUi(qmMainWindow&, qmClientModel&) { return nullptr; }
