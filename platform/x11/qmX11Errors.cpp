#include "qmX11Errors.h"

#include "qmMessage.h"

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
