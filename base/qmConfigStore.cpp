#include "qmConfigStore.h"

#include "qmProfile.h"
#include "qmSystem.h"

#include <cstdlib>
#include <cstring>

qmConfigStore& qmConfigStore::instance() {
    // Created on whichever thread asks first, never destroyed.
    static qmConfigStore* store = [] {
        std::string home = qmHomeDirectory();
        if (qmUserName().empty() || home.empty()) return new qmConfigStore();
        return new qmConfigStore(home + "/.quarvel.profile");
    }();
    return *store;
}

qmConfigStore::qmConfigStore(const std::string& profilePath) {
    qmProfile profile;
    if (!profile.read(profilePath)) return;
    for (const auto& [name, value] : profile.settings()) values_.emplace(name, value);
}

bool qmConfigStore::has(const char* name) {
    std::lock_guard<std::mutex> guard(lock_);
    if (values_.count(name)) return true;
    const char* env = std::getenv(name);
    if (!env) return false;
    values_.emplace(name, env);
    return true;
}

bool qmConfigStore::getString(const char* name, char* buffer, size_t size) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values_.find(name);
    if (it == values_.end()) return false;
    if (size > 0) std::strncpy(buffer, it->second.c_str(), size);
    return true;
}

bool qmConfigStore::getInt(const char* name, int* out) {
    char buf[256] = {};
    if (!getString(name, buf, sizeof buf - 1)) return false;
    *out = std::atoi(buf);
    return true;
}

void qmConfigStore::set(const char* name, const char* value) {
    std::lock_guard<std::mutex> guard(lock_);
    values_.emplace(name, value);
}
