// The processor time of another process, for tests and benchmarks that watch a server or an X
// server work.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// The processor time (user and system) the process has used so far, in ms, from its /proc
// entry; 0 when it cannot be read.
inline double processCpuMs(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')'); // the command may hold spaces
    if (name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(name + 2));
    std::string field;
    double ticks = 0;
    // From the state (field 3): user time and system time are fields 14 and 15.
    for (int k = 3; k <= 15 && fields >> field; ++k)
        if (k >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}
