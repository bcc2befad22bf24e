#include "qmX11Errors.h"

#include "qmMessage.h"
#include "qmX11.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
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

namespace {

std::mutex survivorsLock;
std::map<Display*, std::atomic<bool>*> survivors;
XIOErrorHandler endingHandler = nullptr; // Xlib's own: it ends the process

int onIOError(Display* d) {
    {
        std::lock_guard<std::mutex> guard(survivorsLock);
        if (survivors.count(d)) return 0;
    }
    return endingHandler ? endingHandler(d) : 0;
}

void onIOErrorExit(Display*, void* lost) {
    static_cast<std::atomic<bool>*>(lost)->store(true);
}

} // namespace

void qmX11SurviveLoss(Display* display, std::atomic<bool>* lost) {
    static std::once_flag once;
    std::call_once(once, [] { endingHandler = XSetIOErrorHandler(onIOError); });
    {
        std::lock_guard<std::mutex> guard(survivorsLock);
        survivors[display] = lost;
    }
    XSetIOErrorExitHandler(display, onIOErrorExit, lost);
}

void qmX11CloseSurvivor(Display* display, std::atomic<bool>* lost) {
    const int fd = ConnectionNumber(display);
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    const bool ended = poll(&p, 1, 0) == 1 && ((p.revents & (POLLHUP | POLLERR)) != 0 ||
                                               recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
    if (lost->load() || ended)
        // Xlib's state for a broken connection may be left half-done by the thread that met the
        // break, and closing it through Xlib can wait for that thread forever: only the socket
        // is closed, and the connection's memory is let go.
        ::close(fd);
    else
        XCloseDisplay(display);
    std::lock_guard<std::mutex> guard(survivorsLock);
    // A closed connection's address may already be a new connection's.
    auto it = survivors.find(display);
    if (it != survivors.end() && it->second == lost) survivors.erase(it);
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
