// qmclient: the client program. Version check, sockets, command line, installation root, the
// named semaphore, the GUI, teardown; exit status 0, 255 after a start-up failure, 1 when a
// command-line driven run ends with -x.
#include "qmCommandLine.h"
#include "qmFileSystem.h"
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

// The installation writes this file under its root (packaging/CMakeLists.txt); a build tree has
// none. Deciding by what is written rather than by what is writable: as root every directory is.
constexpr const char* kInstalledMarker = "share/quarvel/installed";

// The root of the tree the executable is in: the directory above its bin/.
std::string treeRoot() {
    const std::string dir = qmExecutableDirectory();
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : dir.substr(0, slash);
}

bool runsFromAnInstallation() {
    return qmPathExists(treeRoot() + "/" + kInstalledMarker);
}

// This user's directory for the client's logs: $XDG_STATE_HOME/quarvel, or
// ~/.local/state/quarvel (a relative XDG_STATE_HOME is ignored, as the XDG rules say). Empty
// when there is no home directory either.
std::string userLogDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/quarvel";
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    else
        home = qmHomeDirectory();
    return home.empty() ? std::string() : home + "/.local/state/quarvel";
}

// What went wrong choosing the log's directory, said once the log can be announced.
std::string logDirectoryProblem;

// QUARVEL_ROOT, the directory of quarvel.log and of the windows' logs, when the user has not set
// it: the executable's directory in a build tree, the user's own state directory in an
// installation, whose bin/ is not the user's to write.
void chooseLogDirectory() {
    if (std::getenv("QUARVEL_ROOT")) return;
    std::string dir = qmExecutableDirectory();
    if (runsFromAnInstallation()) {
        const std::string own = userLogDirectory();
        if (own.empty()) {
            logDirectoryProblem = "No home directory is known; the log stays in " + dir;
        } else {
            dir = own;
            if (int error = qmMakeDirectories(dir, 0700))
                logDirectoryProblem =
                    "Could not make the log directory " + dir + ": " + qmSystemErrorText(error);
        }
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread exists yet
    if (!dir.empty()) setenv("QUARVEL_ROOT", dir.c_str(), 1);
}

// Says where the log is, once: the first message of a run opens it, so this also tells whether
// it could be written.
void announceLog() {
    if (!logDirectoryProblem.empty()) qmMessage(qmWarning, "%s", logDirectoryProblem.c_str());
    std::string path;
    if (const char* root = std::getenv("QUARVEL_ROOT"))
        path = root;
    else
        path = qmCurrentDirectory();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "quarvel.log";
    qmMessage(qmNotice, "Log file: %s", path.c_str());
    // Without a file after a message the log could not be made: say so rather than lose it
    // without a word (the message above reached standard error all the same).
    if (!qmPathExists(path))
        qmMessage(qmWarning, "The log file %s could not be written", path.c_str());
}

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
    // 4. The installation root, which is where the logs go: see chooseLogDirectory.
    chooseLogDirectory();
    // 5. Run the GUI.
    if (!commandLine || commandLine->accepted()) {
        announceLog();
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
    announceLog();
    return -1;
}
