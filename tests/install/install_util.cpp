#include "install_util.h"

#include "qmProcess.h"
#include "test_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

int runLogged(const std::string& command, const std::string& log, int seconds) {
    const std::string line =
        "timeout " + std::to_string(seconds) + " sh -c " + shellQuote(command) + " > " + shellQuote(log) + " 2>&1";
    return qmRunShellCommand(line.c_str());
}

namespace {

// `env` with the variables that would point a program at another tree removed.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& env) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "QM_REGISTRY_FILE", "-u", "QM_COMPRESS_PATH",
                                     "-u", "QM_AUTH_PATH", "QUARVEL_ROOT=" + testDir()};
    argv.insert(argv.end(), env.begin(), env.end());
    return argv;
}

} // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::string command = "timeout 60";
    for (const std::string& word : cleanEnvironment(env)) command += " " + shellQuote(word);
    for (const std::string& word : argv) command += " " + shellQuote(word);
    const std::string out = testDir() + "run.out", err = testDir() + "run.err";
    command += " > " + shellQuote(out) + " 2> " + shellQuote(err);
    ProgramRun run;
    run.status = qmRunShellCommand(command.c_str());
    run.output = readFile(out);
    run.errors = readFile(err);
    return run;
}

namespace {

// bin/qmrefserver with these arguments on a free port: its port, 0 when it did not start.
int startServer(const std::filesystem::path& bin, const std::vector<std::string>& args,
                const std::vector<std::string>& env, qmChildProcess& server) {
    std::vector<std::string> argv = cleanEnvironment(env);
    argv.push_back((bin / "qmrefserver").string());
    argv.push_back("--port");
    argv.push_back("0");
    argv.insert(argv.end(), args.begin(), args.end());
    if (!qmSpawnProcess(argv, server)) return 0;
    std::string port;
    return qmReadLine(server.stdoutFd, port, 10000) ? std::atoi(port.c_str()) : 0;
}

} // namespace

SessionRun runSession(const std::filesystem::path& bin, const std::vector<std::string>& env) {
    SessionRun session;
    qmChildProcess server;
    const int port = startServer(bin, {"--frames", "30"}, env, server);
    session.serverStarted = port > 0;
    if (session.serverStarted)
        session.client = runProgram({(bin / "qmstream").string(), "127.0.0.1", "--port", std::to_string(port),
                                     "--codec", "qmIFCCC", "--seconds", "20"},
                                    env);
    qmStopProcess(server);
    return session;
}

ClientSessionRun runClientSession(const std::filesystem::path& bin, const std::string& display) {
    ClientSessionRun session;
    qmChildProcess server;
    const int port = startServer(bin, {"--record", "--fps", "30", "--frames", "30"}, {}, server);
    session.serverStarted = port > 0;
    if (session.serverStarted) {
        session.client = runProgram({(bin / "qmclient").string(), "-h", "127.0.0.1", "-a", "demo,demo", "-S", "-c",
                                     "qmIFCCC", "-x"},
                                    {"DISPLAY=" + display, "QM_SERVER_PORT=" + std::to_string(port), "QM_NO_BOXES=1"});
        // The client has ended: what the server recorded is all in its pipe.
        std::string line;
        while (qmReadLine(server.stdoutFd, line, 500)) session.recorded += line + "\n";
    }
    qmStopProcess(server);
    return session;
}
