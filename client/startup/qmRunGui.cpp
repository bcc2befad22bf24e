#include "qmRunGui.h"

#include "qmClientModel.h"
#include "qmClientSession.h"
#include "qmCommandLine.h"
#include "qmGuiToolkit.h"
#include "qmMainWindow.h"
#include "qmMessageBox.h"
#include "qmSocket.h"
#include "qmX11Display.h"

#include <cstdio>
#include <memory>

int qmRunGui(qmCommandLine* commandLine) {
    std::string why;
    if (!qmGuiOpenDisplay(&why)) {
        std::fprintf(stderr, "qmclient: %s\n", why.c_str());
        return -1;
    }
    qmGuiReopenQueue();
    qmInstallMessageBoxes();
    // The login and the session manager's replies wait on the GUI thread: the windows still
    // paint meanwhile.
    qmSetSocketWaitHook(&qmGuiRepaintWhileBlocked);
    // Sessions show their remote windows as X windows on connections of their own.
    qmSetSessionDisplayFactory([](bool desktop) { return qmX11Display::forSession(desktop); });

    auto model = std::make_unique<qmClientModel>();
    qmSetTheClientModel(model.get());

    auto main = std::make_unique<qmMainWindow>(*model, commandLine);
    main->create(258);
    main->setOnDestroyed([] { qmGuiQuit(0); });

    main->show();
    const int code = qmGuiRun();

    // Teardown: the main window (its session window, session dialog and authentication window
    // first), then the model.
    main.reset();
    qmSetTheClientModel(nullptr);
    model.reset();
    qmGuiCloseQueue();
    return code;
}
