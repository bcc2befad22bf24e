#include "qmWindowRegistry.h"

#include <algorithm>

qmWindowRegistry& qmWindowRegistry::instance() {
    static qmWindowRegistry registry;
    return registry;
}

void qmWindowRegistry::add(int32_t windowId, qmNativeWindow native) {
    std::vector<Entry> callbacks;
    {
        qmLockGuard guard(lock_);
        byId_[windowId] = native;
        byNative_[native] = windowId;
        callbacks = callbacks_[Added];
    }
    for (const Entry& e : callbacks) e.callback(windowId, native, e.user);
}

void qmWindowRegistry::remove(int32_t windowId) {
    std::vector<Entry> callbacks;
    qmNativeWindow native = 0;
    {
        qmLockGuard guard(lock_);
        auto it = byId_.find(windowId);
        if (it == byId_.end()) return;
        native = it->second;
        byId_.erase(it);
        byNative_.erase(native);
        callbacks = callbacks_[Removed];
    }
    for (const Entry& e : callbacks) e.callback(windowId, native, e.user);
}

qmNativeWindow qmWindowRegistry::nativeOf(int32_t windowId) {
    qmLockGuard guard(lock_);
    auto it = byId_.find(windowId);
    return it == byId_.end() ? 0 : it->second;
}

std::optional<int32_t> qmWindowRegistry::idOf(qmNativeWindow native) {
    qmLockGuard guard(lock_);
    auto it = byNative_.find(native);
    if (it == byNative_.end()) return std::nullopt;
    return it->second;
}

void qmWindowRegistry::addCallback(List list, Callback callback, void* user) {
    qmLockGuard guard(lock_);
    callbacks_[list].push_back({callback, user});
}

void qmWindowRegistry::removeCallback(List list, Callback callback, void* user) {
    qmLockGuard guard(lock_);
    auto& v = callbacks_[list];
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const Entry& e) { return e.callback == callback && e.user == user; }),
            v.end());
}
