#include "qmX11.h"

#include "qmX11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <utility>

struct qmX11Surface::ShmInfo {
    XShmSegmentInfo info{};
};

namespace {

// A shared image, or nullptr (nothing left behind) when the server cannot attach it.
XImage* createShared(Display* d, const qmX11Visual& v, int width, int height, XShmSegmentInfo& info) {
    const int screen = DefaultScreen(d);
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(v.depth), ZPixmap, nullptr, &info,
                                    unsigned(width), unsigned(height));
    if (!image) return nullptr;
    const size_t size = size_t(image->bytes_per_line) * size_t(height);
    info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    info.readOnly = True;
    bool attached = false;
    {
        // A server on another machine cannot reach our memory: it answers the attach with an
        // error, which must not end the process.
        qmX11ErrorTrap trap(d);
        attached = XShmAttach(d, &info) && !trap.failed();
    }
    // Marked for removal at once: the segment goes with its last user, also if we crash.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(info.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

} // namespace

qmX11Surface::qmX11Surface(qmX11Connection& connection) : connection_(connection) {}

std::unique_ptr<qmX11Surface> qmX11Surface::create(qmX11Connection& connection, int width, int height,
                                                   bool allowShm) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    Display* d = static_cast<Display*>(connection.handle());
    const qmX11Visual& v = connection.visual();
    std::unique_ptr<qmX11Surface> s(new qmX11Surface(connection));
    s->width_ = width;
    s->height_ = height;
    if (allowShm && connection.shmAvailable()) {
        auto shm = std::make_unique<ShmInfo>();
        if (XImage* image = createShared(d, v, width, height, shm->info)) {
            s->image_ = image;
            s->shm_ = std::move(shm);
            s->shmSegment_ = s->shm_->info.shmid;
        }
    }
    if (!s->image_) {
        const int screen = DefaultScreen(d);
        XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(v.depth), ZPixmap, 0, nullptr,
                                     unsigned(width), unsigned(height), 32, 0);
        if (!image) return nullptr;
        s->plain_.assign(size_t(image->bytes_per_line) * size_t(height), 0);
        image->data = reinterpret_cast<char*>(s->plain_.data());
        s->image_ = image;
    }
    s->bits_ = reinterpret_cast<uint8_t*>(s->image_->data);
    s->stride_ = s->image_->bytes_per_line;
    return s;
}

qmX11Surface::~qmX11Surface() {
    Display* d = static_cast<Display*>(connection_.handle());
    if (shm_) {
        // The server lets go of the segment before we unmap it.
        XShmDetach(d, &shm_->info);
        XSync(d, False);
        shmdt(shm_->info.shmaddr);
    }
    if (image_) {
        image_->data = nullptr; // ours (the segment or the vector), not Xlib's to free
        XDestroyImage(image_);
    }
}

void qmX11Surface::put(uint64_t window, const std::vector<qmX11Rect>& rects, bool announceDone) {
    Display* d = static_cast<Display*>(connection_.handle());
    const int screen = DefaultScreen(d);
    GC gc = DefaultGC(d, screen);
    for (size_t i = 0; i < rects.size(); ++i) {
        const qmX11Rect& r = rects[i];
        if (shm_) {
            // Only the last put asks for a completion: the server handles them in order.
            Bool completion = announceDone && i + 1 == rects.size();
            XShmPutImage(d, Window(window), gc, image_, r.x, r.y, r.x, r.y, unsigned(r.width), unsigned(r.height),
                         completion);
        } else {
            XPutImage(d, Window(window), gc, image_, r.x, r.y, r.x, r.y, unsigned(r.width), unsigned(r.height));
        }
    }
    if (rects.empty()) return;
    // Plain images are copied into the request as it is made: nothing to wait for.
    if (shm_) outstanding_ = true;
    XFlush(d);
}

void qmX11Surface::finish() {
    if (!outstanding_) return;
    XSync(static_cast<Display*>(connection_.handle()), False);
    outstanding_ = false;
}
