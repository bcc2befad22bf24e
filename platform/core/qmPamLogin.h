// Logins checked by the system's authentication modules (PAM), for a server.
#pragma once
#include <string>

// True when the service accepts the user with the password (authentication and account
// checks). configDir: where the service's file is read, empty for the system's own directory.
bool qmPamLogin(const std::string& service, const std::string& user, const std::string& password,
                const std::string& configDir = {});
