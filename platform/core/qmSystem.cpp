#include "qmSystem.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <time.h>
#include <unistd.h>
#include <vector>

std::string qmSystemErrorText(int err) {
    char buf[512];
    buf[0] = 0;
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(err, buf, sizeof buf);
    if (text == nullptr || *text == 0) return "Unknown error " + std::to_string(err);
    return text;
}

uint64_t qmCounterNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t qmCounterFrequency() { return 1000000000ull; }

uint64_t qmActiveProcessorMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    uint64_t mask = 0;
    for (int i = 0; i < 64 && i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) mask |= uint64_t(1) << i;
    return mask;
}

void qmSleepMs(unsigned milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
bool userEntry(std::string& name, std::string& home) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr)
        return false;
    name = pw.pw_name ? pw.pw_name : "";
    home = pw.pw_dir ? pw.pw_dir : "";
    return true;
}
} // namespace

std::string qmUserName() {
    std::string name, home;
    return userEntry(name, home) ? name : std::string();
}

std::string qmHomeDirectory() {
    std::string name, home;
    return userEntry(name, home) ? home : std::string();
}

std::string qmExecutableDirectory() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string qmCurrentDirectory() {
    char buf[PATH_MAX + 1];
    if (getcwd(buf, sizeof buf) == nullptr) return {};
    return buf;
}

std::string qmResolverDomain(const char* resolvConfPath) {
    std::ifstream in(resolvConfPath);
    std::string line, domain, search;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, value;
        words >> key >> value;
        if (key == "domain" && domain.empty()) domain = value;
        if (key == "search" && search.empty()) search = value;
    }
    if (!domain.empty()) return domain;
    if (!search.empty()) return search;

    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* info = nullptr;
    std::string canonical = host;
    if (getaddrinfo(host, nullptr, &hints, &info) == 0 && info) {
        if (info->ai_canonname) canonical = info->ai_canonname;
        freeaddrinfo(info);
    }
    size_t dot = canonical.find('.');
    return dot == std::string::npos ? std::string() : canonical.substr(dot + 1);
}
