// qmclient: the client program. Version check, sockets, command line, installation root, the
// named semaphore, the GUI, teardown; exit status 0, 255 after a start-up failure, 1 when a
// command-line driven run ends with -x.
#include "qmCommandLine.h"
#include "qmMessage.h"
#include "qmMessageBox.h"
#include "qmNamedSemaphore.h"
#include "qmRunGui.h"
#include "qmSocket.h"
#include "qmSystem.h"
#include "qmVersionCheck.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

qmNamedSemaphore* theSemaphore = nullptr;

// The command line's "end the process": the semaphore is removed and the streams flushed, then
// the process ends at once, without running other threads' objects' destructors under them.
[[noreturn]] void exitProcess(int status) {
    if (theSemaphore) theSemaphore->remove();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv) {
    // 1. Version check.
    if (!qmVersionAccepted(qmCurrentOsVersion())) {
        qmMessageBox("Quarvel cannot be used with this version of windows", "Quarvel Error", qmMbIconError);
        return -1;
    }
    // 2. Sockets.
    if (qmSocketStartup() != NoError) {
        qmMessageBox("Could not initialized Winsock. Halting", "Quarvel Error", qmMbIconError);
        return -1;
    }
    // 3. The command line: the arguments joined by blanks, as one text.
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) arguments += ' ';
        arguments += argv[i];
    }
    std::unique_ptr<qmCommandLine> commandLine;
    if (!arguments.empty()) commandLine = std::make_unique<qmCommandLine>(arguments);
    // 4. The installation root: the executable's directory when unset.
    if (!std::getenv("QUARVEL_ROOT")) {
        const std::string dir = qmExecutableDirectory();
        if (!dir.empty()) setenv("QUARVEL_ROOT", dir.c_str(), 1);
    }
    // 5. Run the GUI.
    if (!commandLine || commandLine->accepted()) {
        qmNamedSemaphore semaphore("Quarvel Semaphore", 0);
        theSemaphore = &semaphore;
        qmSetTheCommandLine(commandLine.get());
        qmCommandLine::setExit(&exitProcess);
        const int code = qmRunGui(commandLine.get());
        qmSetTheCommandLine(nullptr);
        theSemaphore = nullptr;
        semaphore.remove();
        qmSocketCleanup();
        commandLine.reset();
        return code < 0 ? -1 : 0;
    }
    // 6. A refused line: the usage on standard error and in the log.
    std::string program = argc > 0 ? argv[0] : "qmclient";
    if (size_t slash = program.rfind('/'); slash != std::string::npos) program = program.substr(slash + 1);
    char text[1024];
    std::snprintf(text, sizeof text, "Command line error: %s\n\tUsage: %s %s\n", commandLine->error().c_str(),
                  program.c_str(), qmCommandLine::kUsage);
    std::fputs(text, stderr);
    qmMessage(qmWarning, "%s", text);
    return -1;
}
