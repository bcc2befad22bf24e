#include "xvfb.h"

#include "qmProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Xvfb from the search path; posix_spawn needs the full path.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

std::string windowArgument(unsigned long window) {
    return window ? " -id " + std::to_string(window) : std::string(" -root");
}

}  // namespace

XvfbServer::XvfbServer(XvfbOptions options) : options_(std::move(options)) {
    std::string program = findProgram("Xvfb");
    if (program.empty()) {
        error_ = "Xvfb not found on the search path";
        return;
    }
    // The server writes the display number it chose to fd 1, which is our pipe.
    std::vector<std::string> argv = {program, "-displayfd", "1", "-screen", "0",
                                     std::to_string(options_.width) + "x" + std::to_string(options_.height) +
                                         "x" + std::to_string(options_.depth),
                                     "-nolisten", "tcp", "-noreset"};
    for (const std::string& e : options_.enable) argv.insert(argv.end(), {"+extension", e});
    for (const std::string& e : options_.disable) argv.insert(argv.end(), {"-extension", e});
    qmChildProcess child;
    if (!qmSpawnProcess(argv, child)) {
        error_ = "cannot start " + program;
        return;
    }
    pid_ = child.pid;
    stdoutFd_ = child.stdoutFd;
    std::string line;
    if (!qmReadLine(stdoutFd_, line, options_.startTimeoutMs) || line.empty()) {
        error_ = "Xvfb did not report a display number";
        stop();
        return;
    }
    number_ = std::atoi(line.c_str());
    display_ = ":" + std::to_string(number_);
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
    if (pid_ < 0) return;
    qmChildProcess child{pid_, stdoutFd_};
    qmStopProcess(child, 5000);
    pid_ = -1;
    stdoutFd_ = -1;
    number_ = -1;
}

std::string XvfbServer::environment() const {
    // The server has no access control on its local socket, so no authority file is wanted.
    return "export DISPLAY=" + display_ + " XAUTHORITY=/dev/null; ";
}

int XvfbServer::run(const std::string& command) const {
    std::string line = environment() + "( " + command + " ) >/dev/null";
    return qmRunShellCommand(line.c_str());
}

std::string XvfbServer::capture(const std::string& command, int* status) const {
    std::string line = environment() + command;
    std::string out;
    FILE* f = popen(line.c_str(), "r");
    if (!f) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int rc = pclose(f);
    if (status) *status = (rc != -1 && (rc & 0x7f) == 0) ? (rc >> 8) & 0xff : -1;
    return out;
}

bool grabScreen(const XvfbServer& server, RgbImage& out, unsigned long window) {
    out = {};
    if (!server.ok()) return false;
    int status = -1;
    // xwdtopnm always writes a raw 8-bit PPM for colour dumps: "P6 W H 255\n" then pixels.
    std::string ppm = server.capture("xwd -silent" + windowArgument(window) + " | xwdtopnm 2>/dev/null", &status);
    if (status != 0 || ppm.size() < 2 || ppm[0] != 'P' || ppm[1] != '6') return false;
    size_t pos = 2;
    int fields[3] = {0, 0, 0};
    for (int& field : fields) {
        while (pos < ppm.size() && (ppm[pos] == ' ' || ppm[pos] == '\n' || ppm[pos] == '\t' || ppm[pos] == '\r' ||
                                    ppm[pos] == '#')) {
            if (ppm[pos] == '#') {
                while (pos < ppm.size() && ppm[pos] != '\n') ++pos;
            } else {
                ++pos;
            }
        }
        size_t begin = pos;
        while (pos < ppm.size() && ppm[pos] >= '0' && ppm[pos] <= '9') field = field * 10 + (ppm[pos++] - '0');
        if (pos == begin || field > 100000) return false;
    }
    ++pos;  // the single white-space byte before the pixels
    size_t bytes = size_t(fields[0]) * size_t(fields[1]) * 3;
    if (fields[2] != 255 || ppm.size() < pos + bytes) return false;
    out.width = fields[0];
    out.height = fields[1];
    out.rgb.assign(ppm.begin() + std::ptrdiff_t(pos), ppm.begin() + std::ptrdiff_t(pos + bytes));
    return true;
}

std::string screenshotPath(const std::string& name) {
    return std::string(QM_TEST_SCREENS_DIR) + "/" + name + ".png";
}

bool saveScreenshot(const XvfbServer& server, const std::string& name, unsigned long window) {
    if (!server.ok()) return false;
    std::error_code ec;
    std::filesystem::create_directories(QM_TEST_SCREENS_DIR, ec);
    std::string path = screenshotPath(name);
    int status = server.run("xwd -silent" + windowArgument(window) + " | xwdtopnm 2>/dev/null | pnmtopng 2>/dev/null > '" +
                            path + "'");
    return status == 0 && std::filesystem::file_size(path, ec) > 0;
}
