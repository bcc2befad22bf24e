#include "qmX11Errors.h"

#include "qmMessage.h"
#include "qmX11.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex trapLock;
std::atomic<Display*> trapped{nullptr};
std::atomic<int> trapErrors{0};

int onError(Display* display, XErrorEvent* e) {
    if (display == trapped.load()) {
        ++trapErrors;
        return 0;
    }
    char text[128] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    qmMessage(qmWarning, "X error %d (%s) on request %d.%d", int(e->error_code), text,
              int(e->request_code), int(e->minor_code));
    return 0;
}

} // namespace

void qmX11InstallErrorHandler() {
    static std::once_flag once;
    // Xlib's default handler ends the process; a bad request of ours must not.
    std::call_once(once, [] { XSetErrorHandler(onError); });
}

Display* qmX11OpenDisplay(const char* name, const std::vector<uint8_t>& cookie) {
    qmX11InitThreads();
    qmX11InstallErrorHandler();
    if (cookie.empty()) return XOpenDisplay(name);
    // The authorization given is Xlib's for every open that follows: set, open and put back as
    // one step.
    static std::mutex authorizationLock;
    std::lock_guard<std::mutex> guard(authorizationLock);
    static char kind[] = "MIT-MAGIC-COOKIE-1";
    std::vector<char> data(cookie.begin(), cookie.end());
    XSetAuthorization(kind, int(sizeof kind - 1), data.data(), int(data.size()));
    Display* d = XOpenDisplay(name);
    XSetAuthorization(nullptr, 0, nullptr, 0);
    return d;
}

qmX11ErrorTrap::qmX11ErrorTrap(Display* display) : display_(display) {
    trapLock.lock();
    XSync(display_, False); // earlier errors are not this trap's
    trapErrors = 0;
    trapped = display_;
}

qmX11ErrorTrap::~qmX11ErrorTrap() {
    XSync(display_, False);
    trapped = nullptr;
    trapLock.unlock();
}

bool qmX11ErrorTrap::failed() {
    XSync(display_, False);
    return trapErrors.load() != 0;
}
