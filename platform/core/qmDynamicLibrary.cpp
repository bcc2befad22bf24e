#include "qmDynamicLibrary.h"

#include <dlfcn.h>

void* qmPlatformDlopen(const std::string& path, std::string* error) {
    // Local binding keeps each module's symbols to itself; a module's own copy of the base
    // runtime is hidden inside it, so it never mixes with the program's copy.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return handle;
}

void* qmPlatformDlsym(void* handle, const char* name) {
    return handle ? dlsym(handle, name) : nullptr;
}

void qmPlatformDlclose(void* handle) {
    if (handle) dlclose(handle);
}
