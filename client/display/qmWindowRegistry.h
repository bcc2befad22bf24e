// Remote window ids and the native windows that show them, for every part of the client.
#pragma once
#include "qmThread.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// An opaque native window handle; 0 is no window.
using qmNativeWindow = uint64_t;

class qmWindowRegistry {
public:
    enum List { Added = 0, Removed = 1 };
    using Callback = void (*)(int32_t windowId, qmNativeWindow native, void* user);

    // The process's registry, created at first use.
    static qmWindowRegistry& instance();

    // Both directions under the lock; callbacks run after the lock is released, in list order.
    void add(int32_t windowId, qmNativeWindow native);
    void remove(int32_t windowId);
    qmNativeWindow nativeOf(int32_t windowId);
    std::optional<int32_t> idOf(qmNativeWindow native);

    void addCallback(List list, Callback callback, void* user);
    void removeCallback(List list, Callback callback, void* user);

private:
    struct Entry {
        Callback callback;
        void* user;
    };
    qmLock lock_;
    std::map<int32_t, qmNativeWindow> byId_;
    std::map<qmNativeWindow, int32_t> byNative_;
    std::vector<Entry> callbacks_[2];
};
