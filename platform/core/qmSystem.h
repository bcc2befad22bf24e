// The operating-system services the base runtime needs, wrapped once. Nothing here depends on
// the rest of the system: failures come back as errno values or empty results.
#pragma once
#include <cstdint>
#include <string>

// The system's message text for an errno value; never empty.
std::string qmSystemErrorText(int err);

// Monotonic counter in ticks and its frequency in ticks per second (10^9 here).
uint64_t qmCounterNow();
uint64_t qmCounterFrequency();

// Bit n set: the process may run on processor n (only the low 64 processors are reported).
uint64_t qmActiveProcessorMask();

void qmSleepMs(unsigned milliseconds);

// Login name and home directory of the current user from the user database; empty when the
// database has no entry.
std::string qmUserName();
std::string qmHomeDirectory();

// Directory of the running executable, without a trailing '/'.
std::string qmExecutableDirectory();

// Current working directory; empty when it cannot be read.
std::string qmCurrentDirectory();

// This machine's DNS domain: "domain" or the first "search" item of the resolver configuration
// file, else the domain part of the canonical host name; empty when none is known.
std::string qmResolverDomain(const char* resolvConfPath = "/etc/resolv.conf");
