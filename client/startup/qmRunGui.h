// The GUI main routine: the client model, the main window, the session dialog and the session
// window, the event loop, and the teardown in a fixed order.
#pragma once

class qmCommandLine;

// Runs the GUI until the main window is closed; returns the loop's exit code (0), or -1 when
// there is no display ("qmclient: cannot open display" on standard error).
int qmRunGui(qmCommandLine* commandLine);
