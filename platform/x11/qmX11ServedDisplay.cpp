#include "qmX11ServedDisplay.h"

#include "qmX11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// More damage rectangles than this in one window are read as their bounding box: one read of a
// larger area costs less than many round trips.
constexpr size_t kMaxDamageRects = 32;

void addDamage(std::vector<qmX11Rect>& damage, const qmX11Rect& r) {
    if (r.width <= 0 || r.height <= 0) return;
    damage.push_back(r);
    if (damage.size() <= kMaxDamageRects) return;
    int x0 = damage[0].x, y0 = damage[0].y, x1 = x0 + damage[0].width, y1 = y0 + damage[0].height;
    for (const qmX11Rect& d : damage) {
        x0 = std::min(x0, d.x);
        y0 = std::min(y0, d.y);
        x1 = std::max(x1, d.x + d.width);
        y1 = std::max(y1, d.y + d.height);
    }
    damage.assign(1, {x0, y0, x1 - x0, y1 - y0});
}

// One channel of a pixel value, scaled to 8 bits.
uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    unsigned long v = (pixel >> shift) & mask;
    return uint32_t(v * 255 / mask);
}

// The image's pixels as BGRx words (the common 24-bit layout is copied as it is).
void toBgrx(XImage* image, int width, int height, uint32_t* into, int stride) {
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                        image->byte_order == LSBFirst;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = into + size_t(y) * size_t(stride);
        if (direct) {
            std::memcpy(row, image->data + size_t(y) * size_t(image->bytes_per_line),
                        size_t(width) * 4);
            for (int x = 0; x < width; ++x)
                row[x] &= 0xFFFFFF;
            continue;
        }
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            row[x] = channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                     channel(p, image->blue_mask);
        }
    }
}

} // namespace

// What the X side keeps per window, beside the public record.
struct qmX11ServedDisplay::State {
    struct Window {
        Damage damage = 0;
        int depth = 0;
        Visual* visual = nullptr;
    };
    std::map<uint64_t, Window> windows;
    bool shm = false;
    XShmSegmentInfo segment{};
    size_t segmentSize = 0;
    bool attached = false;
};

std::unique_ptr<qmX11ServedDisplay> qmX11ServedDisplay::open(const std::string& name,
                                                             std::string& error,
                                                             const std::vector<uint8_t>& cookie) {
    Display* d = qmX11OpenDisplay(name.c_str(), cookie);
    if (!d) {
        error = "cannot open display " + name;
        return nullptr;
    }
    int event = 0, err = 0, major = 0, minor = 0;
    const char* missing = nullptr;
    if (!XCompositeQueryExtension(d, &event, &err) || !XCompositeQueryVersion(d, &major, &minor) ||
        (major == 0 && minor < 2))
        missing = "Composite 0.2";
    int damageEvent = 0;
    if (!missing && !XDamageQueryExtension(d, &damageEvent, &err)) missing = "DAMAGE";
    if (!missing && (!XFixesQueryExtension(d, &event, &err) ||
                     !XFixesQueryVersion(d, &major, &minor) || major < 2))
        missing = "XFIXES 2";
    if (missing) {
        error = std::string("display ") + name + " lacks the " + missing + " extension";
        XCloseDisplay(d);
        return nullptr;
    }
    std::unique_ptr<qmX11ServedDisplay> s(new qmX11ServedDisplay);
    s->display_ = d;
    // A served X server may end (killed, or its machine's session over): the session ends, the
    // server goes on.
    qmX11SurviveLoss(d, &s->lost_);
    s->state_ = std::make_unique<State>();
    s->state_->shm = XShmQueryExtension(d);
    s->damageEvent_ = damageEvent;
    s->width_ = DisplayWidth(d, DefaultScreen(d));
    s->height_ = DisplayHeight(d, DefaultScreen(d));
    Window root = DefaultRootWindow(d);
    // Each top-level window gets a pixmap of its own, which the screen is still made from.
    XCompositeRedirectSubwindows(d, root, CompositeRedirectAutomatic);
    XSelectInput(d, root, SubstructureNotifyMask);
    std::lock_guard<std::mutex> guard(s->lock_);
    for (uint64_t child : qmX11RootChildren(d))
        s->track(child);
    XFlush(d);
    return s;
}

qmX11ServedDisplay::~qmX11ServedDisplay() {
    if (!display_) return;
    if (state_->attached && !lost_) {
        XShmDetach(display_, &state_->segment);
        XSync(display_, False);
    }
    if (state_->segment.shmaddr) shmdt(state_->segment.shmaddr);
    // Closing the connection drops the redirection and the damage objects.
    qmX11CloseSurvivor(display_, &lost_);
}

qmServedWindow* qmX11ServedDisplay::find(uint64_t xid) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [&](const qmServedWindow& w) { return w.xid == xid; });
    return it == windows_.end() ? nullptr : &*it;
}

void qmX11ServedDisplay::track(uint64_t xid) {
    if (find(xid)) return;
    XWindowAttributes a{};
    State::Window extra;
    {
        qmX11ErrorTrap trap(display_);
        if (!XGetWindowAttributes(display_, Window(xid), &a) || trap.failed()) return;
        if (a.c_class == InputOnly) return; // nothing to show
        extra.damage = XDamageCreate(display_, Window(xid), XDamageReportNonEmpty);
        if (trap.failed()) return; // gone meanwhile
    }
    extra.depth = a.depth;
    extra.visual = a.visual;
    state_->windows[xid] = extra;
    qmServedWindow w;
    w.xid = xid;
    w.x = a.x;
    w.y = a.y;
    w.width = a.width;
    w.height = a.height;
    w.mapped = a.map_state != IsUnmapped;
    windows_.push_back(w);
    if (w.mapped) windows_.back().damage.assign(1, {0, 0, w.width, w.height});
}

void qmX11ServedDisplay::forget(uint64_t xid) {
    // The damage object went with the window.
    state_->windows.erase(xid);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const qmServedWindow& w) { return w.xid == xid; }),
                   windows_.end());
}

void qmX11ServedDisplay::handle(const void* raw) {
    const XEvent& e = *static_cast<const XEvent*>(raw);
    const Window root = DefaultRootWindow(display_);
    if (e.type == damageEvent_ + XDamageNotify) {
        const auto& de = reinterpret_cast<const XDamageNotifyEvent&>(e);
        qmServedWindow* w = find(de.drawable);
        XserverRegion parts = XFixesCreateRegion(display_, nullptr, 0);
        XDamageSubtract(display_, de.damage, None, parts);
        int n = 0;
        XRectangle* rects = XFixesFetchRegion(display_, parts, &n);
        if (w && w->mapped)
            for (int i = 0; i < n; ++i)
                addDamage(w->damage, {rects[i].x, rects[i].y, rects[i].width, rects[i].height});
        if (rects) XFree(rects);
        XFixesDestroyRegion(display_, parts);
        return;
    }
    switch (e.type) {
    case CreateNotify:
        if (e.xcreatewindow.parent == root) track(e.xcreatewindow.window);
        break;
    case DestroyNotify:
        if (e.xdestroywindow.event == root) forget(e.xdestroywindow.window);
        break;
    case ReparentNotify:
        if (e.xreparent.event != root) break;
        if (e.xreparent.parent == root)
            track(e.xreparent.window);
        else
            forget(e.xreparent.window);
        break;
    case MapNotify:
        if (qmServedWindow* w = e.xmap.event == root ? find(e.xmap.window) : nullptr) {
            w->mapped = true;
            w->damage.assign(1, {0, 0, w->width, w->height});
        }
        break;
    case UnmapNotify:
        if (qmServedWindow* w = e.xunmap.event == root ? find(e.xunmap.window) : nullptr) {
            w->mapped = false;
            w->damage.clear();
        }
        break;
    case ConfigureNotify: {
        const XConfigureEvent& c = e.xconfigure;
        qmServedWindow* w = c.event == root ? find(c.window) : nullptr;
        if (!w) break;
        const bool resized = w->width != c.width || w->height != c.height;
        w->x = c.x;
        w->y = c.y;
        w->width = c.width;
        w->height = c.height;
        if (resized && w->mapped) w->damage.assign(1, {0, 0, w->width, w->height});
        // Restacked: just above its sibling, or at the bottom.
        qmServedWindow moved = std::move(*w);
        windows_.erase(windows_.begin() + (w - windows_.data()));
        auto at = windows_.begin();
        if (c.above != None) {
            auto below = std::find_if(windows_.begin(), windows_.end(),
                                      [&](const qmServedWindow& o) { return o.xid == c.above; });
            at = below == windows_.end() ? windows_.end() : below + 1;
        }
        windows_.insert(at, std::move(moved));
        break;
    }
    case CirculateNotify: {
        qmServedWindow* w = e.xcirculate.event == root ? find(e.xcirculate.window) : nullptr;
        if (!w) break;
        qmServedWindow moved = std::move(*w);
        windows_.erase(windows_.begin() + (w - windows_.data()));
        windows_.insert(e.xcirculate.place == PlaceOnTop ? windows_.end() : windows_.begin(),
                        std::move(moved));
        break;
    }
    default:
        break;
    }
}

bool qmX11ServedDisplay::update(int timeoutMs) {
    if (lost_) return false;
    bool queued;
    {
        std::lock_guard<std::mutex> guard(lock_);
        queued = XPending(display_) > 0;
    }
    if (!queued) {
        // Nothing queued: wait for the connection without holding the readers up.
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, timeoutMs);
    }
    std::lock_guard<std::mutex> guard(lock_);
    bool changed = false;
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        handle(&e);
        changed = true;
    }
    return changed;
}

std::vector<qmServedWindow> qmX11ServedDisplay::windows() {
    std::lock_guard<std::mutex> guard(lock_);
    return windows_;
}

std::vector<qmX11Rect> qmX11ServedDisplay::takeDamage(uint64_t xid) {
    std::lock_guard<std::mutex> guard(lock_);
    qmServedWindow* w = find(xid);
    if (!w) return {};
    std::vector<qmX11Rect> out;
    out.swap(w->damage);
    return out;
}

bool qmX11ServedDisplay::read(uint64_t xid, const qmX11Rect& area, uint32_t* into, int stride) {
    if (lost_) return false;
    std::lock_guard<std::mutex> guard(lock_);
    qmServedWindow* w = find(xid);
    auto it = state_->windows.find(xid);
    if (!w || it == state_->windows.end() || !w->mapped) return false;
    const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
    const int x1 = std::min(area.x + area.width, w->width),
              y1 = std::min(area.y + area.height, w->height);
    if (x1 <= x0 || y1 <= y0) return true;
    const int rw = x1 - x0, rh = y1 - y0;
    uint32_t* target = into + size_t(y0) * size_t(stride) + size_t(x0);
    // A redirected window is read from its own pixmap, whatever covers it on the screen.
    const Drawable from = Window(xid);
    State& s = *state_;
    const int screen = DefaultScreen(display_);
    if (s.shm && it->second.depth == DefaultDepth(display_, screen)) {
        const size_t need = size_t(rw) * size_t(rh) * 4;
        if (need > s.segmentSize) {
            // A larger segment: the old one goes first.
            if (s.attached) {
                XShmDetach(display_, &s.segment);
                XSync(display_, False);
                s.attached = false;
            }
            if (s.segment.shmaddr) shmdt(s.segment.shmaddr);
            s.segment = {};
            s.segmentSize = 0;
            const size_t size = std::max(need, size_t(1) << 20);
            int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
            void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (id >= 0 && at != reinterpret_cast<void*>(-1)) {
                s.segment.shmid = id;
                s.segment.shmaddr = static_cast<char*>(at);
                s.segment.readOnly = False;
                qmX11ErrorTrap trap(display_);
                XShmAttach(display_, &s.segment);
                s.attached = !trap.failed();
                s.segmentSize = s.attached ? size : 0;
            }
            if (id >= 0) shmctl(id, IPC_RMID, nullptr); // gone once both sides detach
            if (!s.attached) {
                if (s.segment.shmaddr) shmdt(s.segment.shmaddr);
                s.segment = {};
                s.shm = false; // a remote or limited server: plain reads from now on
            }
        }
        if (s.attached) {
            XImage* image =
                XShmCreateImage(display_, it->second.visual, unsigned(it->second.depth), ZPixmap,
                                nullptr, &s.segment, unsigned(rw), unsigned(rh));
            if (image) {
                image->data = s.segment.shmaddr;
                bool ok;
                {
                    qmX11ErrorTrap trap(display_);
                    ok = XShmGetImage(display_, from, image, x0, y0, AllPlanes) && !trap.failed();
                }
                if (ok) toBgrx(image, rw, rh, target, stride);
                image->data = nullptr; // the segment is not the image's to free
                XDestroyImage(image);
                if (ok) return true;
            }
        }
    }
    XImage* image;
    {
        qmX11ErrorTrap trap(display_);
        image = XGetImage(display_, from, x0, y0, unsigned(rw), unsigned(rh), AllPlanes, ZPixmap);
        if (trap.failed() && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image) return false;
    toBgrx(image, rw, rh, target, stride);
    XDestroyImage(image);
    return true;
}
