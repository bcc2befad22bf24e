#include "qmWindowHandles.h"

#include "qmGuiToolkit.h"
#include "qmWindow.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace {

// Every window with a handle, for messages from other threads and look-ups by class name.
struct Registered {
    qmWindow* window;
    std::string className;
    bool topLevel;
    bool visible;
};
std::mutex registryMutex;
std::map<qmWindowHandle, Registered> registry;
std::atomic<qmWindowHandle> nextHandle{1};

} // namespace

qmWindowHandle qmRegisterWindow(qmWindow* window, const char* className, bool topLevel) {
    std::lock_guard<std::mutex> guard(registryMutex);
    qmWindowHandle h = nextHandle++;
    registry[h] = Registered{window, className, topLevel, false};
    return h;
}

void qmUnregisterWindow(qmWindowHandle window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    registry.erase(window);
}

void qmSetRegisteredVisible(qmWindowHandle window, bool visible) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry.find(window);
    if (it != registry.end()) it->second.visible = visible;
}

bool qmPostMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam) {
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (!registry.count(window)) return false;
    }
    return qmGuiPost([=] {
        if (qmWindow* w = qmWindowFromHandle(window)) w->handleMessage(message, wParam, lParam);
    });
}

intptr_t qmSendMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam) {
    intptr_t result = 0;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (!registry.count(window)) return 0;
    }
    qmGuiSend([&] {
        if (qmWindow* w = qmWindowFromHandle(window))
            result = w->handleMessage(message, wParam, lParam);
    });
    return result;
}

qmWindowHandle qmFindWindow(const char* className) {
    std::lock_guard<std::mutex> guard(registryMutex);
    for (const auto& [h, r] : registry)
        if (r.topLevel && r.className == className) return h;
    return 0;
}

bool qmIsWindowVisible(qmWindowHandle window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry.find(window);
    return it != registry.end() && it->second.visible;
}

qmWindow* qmWindowFromHandle(qmWindowHandle window) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = registry.find(window);
    return it == registry.end() ? nullptr : it->second.window;
}
