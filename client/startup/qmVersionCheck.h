// Which operating-system versions the client refuses to run on: a pure rule over a version
// record, so that it can be tested with any version.
#pragma once
#include <string>

struct qmOsVersion {
    enum Family { Linux, Windows9x, WindowsNT };
    Family family = Linux;
    int major = 0;
    int minor = 0;
    std::string servicePack; // e.g. "Service Pack 6"
};

// Refused: the NT family with minor version 0 (4.0 and 5.0) without a service pack, or with one
// below the version's minimum (6 for 4.0, 2 for 5.0). Everything else is accepted.
bool qmVersionAccepted(const qmOsVersion& version);

// The running system's version (this system: Linux).
qmOsVersion qmCurrentOsVersion();
