#include "qmVersionCheck.h"

#include <cstdlib>

bool qmVersionAccepted(const qmOsVersion& v) {
    if (v.family != qmOsVersion::WindowsNT || v.minor != 0) return true;
    const std::string marker = "Service Pack";
    size_t at = v.servicePack.find(marker);
    if (at == std::string::npos) return false;
    // The number after the marker; a missing number counts as 0.
    int pack = std::atoi(v.servicePack.c_str() + at + marker.size());
    int minimum = v.major == 4 ? 6 : v.major == 5 ? 2 : 0;
    return pack >= minimum;
}

qmOsVersion qmCurrentOsVersion() { return qmOsVersion{}; }
