// A directory of its own for each test's files, made when the test starts and removed with
// everything in it when the test ends.
#pragma once
#include <string>

// The running test's directory, ending in '/'.
std::string testDir();
