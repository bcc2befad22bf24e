// Loading shared libraries and finding symbols in them.
#pragma once
#include <string>

// A loaded library handle, or null with the loader's text in *error.
void* qmPlatformDlopen(const std::string& path, std::string* error);
// The address of an exported symbol, or null.
void* qmPlatformDlsym(void* handle, const char* name);
void qmPlatformDlclose(void* handle);
