// Running installed programs from tests: shell commands with a time bound, programs with a
// clean environment, and a session between an installed qmrefserver and qmstream.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The text quoted for /bin/sh.
std::string shellQuote(const std::string& text);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

// Runs a shell command, at most `seconds` long, its standard output and error into `log`; its
// exit status (124 when it ran out of time, -1 when it could not run).
int runLogged(const std::string& command, const std::string& log, int seconds = 300);

struct ProgramRun {
    int status = -1;
    std::string output; // standard output
    std::string errors; // standard error
};
// Runs argv (argv[0] a path) for at most 60 s without the variables that would point it at
// another tree (QM_REGISTRY_FILE, QM_COMPRESS_PATH, QM_AUTH_PATH), with the log in the test's
// directory, plus the "NAME=value" settings of `env`.
ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env);

struct SessionRun {
    bool serverStarted = false;
    ProgramRun client;
};
// bin/qmrefserver on a free port, ending its session after a few frames, and bin/qmstream
// against it through the 8:1 codec, both as runProgram runs them; the server is stopped after.
SessionRun runSession(const std::filesystem::path& bin, const std::vector<std::string>& env);

struct ClientSessionRun {
    bool serverStarted = false;
    ProgramRun client;
    std::string recorded; // what the server recorded of the session's event connection
};
// bin/qmrefserver (recording, ending its session after a few frames) and bin/qmclient logging in
// and starting a session with the 8:1 codec from its command line, on the X display `display`.
ClientSessionRun runClientSession(const std::filesystem::path& bin, const std::string& display);
