#include "qmX11Display.h"

#include "qmMessage.h"
#include "qmX11.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

// The display format of a visual: its own masks and pixel size; bitsPerPixel 0 when we cannot
// draw into it.
qmPixelFormat formatOf(const qmX11Visual& v) {
    qmPixelFormat f;
    if (!v.trueColor || v.bitsPerPixel < 15 || v.bitsPerPixel % 8 != 0) return f;
    f.redMask = v.redMask;
    f.greenMask = v.greenMask;
    f.blueMask = v.blueMask;
    f.bytesPerPixel = v.bitsPerPixel / 8;
    f.bitsPerPixel = v.bitsPerPixel;
    f.byteOrder = v.msbFirst ? 1 : 0;
    if (classify(f) == 0) return {};
    return f;
}

} // namespace

std::unique_ptr<qmX11Display> qmX11Display::create(Mode mode, const std::string& displayName, std::string& error) {
    std::unique_ptr<qmX11Connection> x = qmX11Connection::open(displayName, error);
    if (!x) return nullptr;
    qmPixelFormat format = formatOf(x->visual());
    if (format.bitsPerPixel == 0) {
        const qmX11Visual& v = x->visual();
        qmMessage(
            qmError,
            "This X display's pixel format is not supported (its default visual is %d-bit %s): a "
            "TrueColor visual of 16 bits or more is needed",
            v.depth, v.className.c_str());
    }
    return std::unique_ptr<qmX11Display>(new qmX11Display(mode, format, std::move(x)));
}

std::unique_ptr<qmDisplay> qmX11Display::forSession(bool desktopMode) {
    std::string error;
    std::unique_ptr<qmX11Display> d = create(desktopMode ? Desktop : Overlay, "", error);
    if (!d) qmMessage(qmError, "%s", error.c_str());
    return d;
}

namespace {

// A window's X image, kept in its record. The server may still be reading the shared pixels
// that the last transfer sent: it finishes before the image goes.
class X11Backing final : public qmDisplayBase::Backing {
  public:
    explicit X11Backing(std::unique_ptr<qmX11Surface> image) : image_(std::move(image)) {}
    ~X11Backing() override { image_->finish(); }
    X11Backing(const X11Backing&) = delete;
    X11Backing& operator=(const X11Backing&) = delete;
    qmX11Surface& image() { return *image_; }

  private:
    std::unique_ptr<qmX11Surface> image_;
};

} // namespace

qmX11Surface* qmX11Display::imageOf(Record& r) {
    // This display is the only one to give its records a backing, and always an X11Backing.
    return r.backing ? &static_cast<X11Backing&>(*r.backing).image() : nullptr;
}

qmX11Display::qmX11Display(Mode mode, qmPixelFormat format, std::unique_ptr<qmX11Connection> connection)
    : qmDisplayBase(mode, format), x_(std::move(connection)), cursor_(qmWindowCursor::load()) {
    const char* noShm = std::getenv("QM_X11_NO_SHM");
    allowShm_ = !(noShm && *noShm);
    uint8_t source[128], mask[128];
    cursor_.bitmaps(source, mask);
    xCursor_ = x_->createCursor(source, mask, cursor_.hotX, cursor_.hotY);
}

qmX11Display::~qmX11Display() {
    {
        qmLockGuard guard(lock_);
        for (auto& [native, record] : records_) {
            record->backing.reset();
            x_->destroyWindow(record->native);
        }
        records_.clear();
        if (parent_) x_->destroyWindow(parent_);
        x_->freeCursor(xCursor_);
        x_->sync();
    }
}

int qmX11Display::screenCount() {
    std::vector<qmX11Rect> monitors = x_->monitors();
    for (size_t i = 0; i < monitors.size(); ++i) std::fprintf(stderr, "Screen #%d found\n", int(i + 1));
    return int(monitors.size());
}

bool qmX11Display::sharedMemory() {
    qmLockGuard guard(lock_);
    bool any = false;
    for (auto& [native, record] : records_)
        if (qmX11Surface* image = imageOf(*record)) {
            if (!image->shared()) return false;
            any = true;
        }
    return any || (allowShm_ && x_->shmAvailable());
}

bool qmX11Display::ensureParent() {
    if (parent_) return true;
    parent_ = x_->createWindow(0, 0, x_->screenWidth() / 2, x_->screenHeight() / 2, true, "Quarvel Application");
    if (!parent_) {
        qmShowMessageBox("Transparent parent window creation failed", "Error");
        return false;
    }
    // Mapped, so that it can hold the focus, and showing nothing. It takes the keyboard only
    // when the user clicks a remote window: at the start of a session the keyboard stays where
    // the user had it.
    x_->makeInvisible(parent_);
    x_->mapWindow(parent_, true);
    x_->flush();
    return true;
}

bool qmX11Display::createNative(Record& r) {
    if (r.width < 0 || r.height < 0) return false;
    uint64_t w = 0;
    if (mode() == Overlay) {
        ensureParent();
        w = x_->createWindow(r.x, r.y, r.width, r.height, true, "");
    } else {
        char title[64];
        std::snprintf(title, sizeof title, "%d: Quarvel Windows", r.xWindow);
        w = x_->createWindow(r.x, r.y, r.width, r.height, false, title);
    }
    if (!w) {
        qmShowMessageBox("quarvel window creation failed", "Error");
        return false;
    }
    if (xCursor_) x_->setCursor(w, xCursor_);
    x_->flush();
    r.native = w;
    return true;
}

bool qmX11Display::resizeSurface(Record& r) {
    qmDibSurface& s = r.surface;
    s = {};
    s.format = format_;
    s.topDown = true; // X images start with the top row
    r.backing.reset();
    if (r.width <= 0 || r.height <= 0 || format_.bitsPerPixel == 0) return true; // nothing to draw into
    std::unique_ptr<qmX11Surface> surface = qmX11Surface::create(*x_, r.width, r.height, allowShm_);
    if (!surface) return false;
    s.width = r.width;
    s.height = r.height;
    s.stride = surface->stride();
    s.bits = surface->bits();
    r.backing = std::make_unique<X11Backing>(std::move(surface));
    return true;
}

void qmX11Display::beforeWrite(Record& r) {
    if (qmX11Surface* image = imageOf(r)) image->finish();
}

void qmX11Display::destroyNative(Record& r) {
    r.backing.reset();
    x_->destroyWindow(r.native);
    x_->flush();
}

void qmX11Display::showNative(Record& r, bool visible) {
    x_->mapWindow(r.native, visible);
    x_->flush();
}

void qmX11Display::moveNative(Record& r) {
    // The server moves and sizes windows in both modes; a desktop window's frame is still the
    // window manager's to place around the position asked for.
    x_->moveResize(r.native, r.x, r.y, r.width, r.height);
    x_->flush();
}

void qmX11Display::restackNative(const std::vector<Record*>& bottomToTop) {
    if (bottomToTop.empty()) return;
    std::vector<uint64_t> topFirst;
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) topFirst.push_back((*it)->native);
    x_->raise(topFirst.front());
    x_->restackTopFirst(topFirst);
    x_->flush();
}

void qmX11Display::transfer(Record& r, const std::vector<qmDrawRect>& rects) {
    qmX11Surface* image = imageOf(r);
    if (!image) return;
    std::vector<qmX11Rect> out;
    out.reserve(rects.size());
    for (const qmDrawRect& d : rects) out.push_back({d.dx, d.dy, d.w, d.h});
    image->put(r.native, out);
}

std::vector<uint64_t> qmX11Display::overlayStack() {
    std::vector<uint64_t> out;
    for (uint64_t w : x_->stacking())
        if (records_.count(w)) out.push_back(w);
    return out;
}

void qmX11Display::lowerAll() {
    // Lowering from the top down keeps the windows' order among themselves; the parent goes last,
    // to the very bottom.
    std::vector<uint64_t> stack = overlayStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) x_->lower(*it);
    if (parent_) x_->lower(parent_);
    x_->flush();
}

void qmX11Display::setCapture(Record* r) {
    if (!r) {
        x_->ungrabPointer();
        x_->flush();
        return;
    }
    x_->grabPointer(r->native);
    if (mode() == Overlay) {
        // The parent and its windows come to the top, in their order.
        if (parent_) x_->raise(parent_);
        for (uint64_t w : overlayStack()) x_->raise(w);
    }
    x_->flush();
}

bool qmX11Display::readBack(qmNativeWindow native, qmWindowPixels& out) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r || format_.bitsPerPixel == 0) return false;
    beforeWrite(*r); // what was put is on the screen
    out.width = r->width;
    out.height = r->height;
    out.format = format_;
    return x_->readWindow(native, r->width, r->height, out.bits);
}

bool qmX11Display::dispatchOne(qmInputEvent& pending) {
    qmX11Event e;
    if (!x_->next(e)) return false;
    pending = {};
    const qmNativeWindow w = e.window;
    switch (e.kind) {
    case qmX11Event::KeyDown:
    case qmX11Event::KeyUp:
        pending = onKey(w, e.virtualKey, e.kind == qmX11Event::KeyDown, e.extended, e.text, e.modifiers);
        break;
    case qmX11Event::ButtonDown: {
        // A click gives the keyboard to the invisible parent (overlay) or the window itself;
        // overlay windows never take the focus.
        qmLockGuard guard(lock_);
        if (find(w)) x_->setFocus(mode() == Overlay && parent_ ? parent_ : w);
    }
        [[fallthrough]];
    case qmX11Event::ButtonUp:
    case qmX11Event::PointerMoved: {
        // Overlay mode reports where the pointer is on the root, even while a window is off its
        // record (the rule adds the record's position to the client position).
        int32_t x = e.x, y = e.y;
        if (mode() == Overlay) {
            qmLockGuard guard(lock_);
            if (Record* r = find(w)) {
                x = e.rootX - r->x;
                y = e.rootY - r->y;
            }
        }
        pending = onPointer(w, e.buttons, x, y, e.kind != qmX11Event::PointerMoved, e.modifiers);
        break;
    }
    case qmX11Event::Exposed:
        if (e.count == 0) {
            // The surface still holds the last picture: show it at once; the server repaints too.
            qmLockGuard guard(lock_);
            Record* r = find(w);
            if (qmX11Surface* image = r ? imageOf(*r) : nullptr) {
                std::lock_guard<std::mutex> pixels(r->pixelsLock); // not while it is written
                image->put(w, {{0, 0, r->surface.width, r->surface.height}});
            }
            pending = onPaint(w);
        }
        break;
    case qmX11Event::FocusGained:
    case qmX11Event::FocusLost:
        pending = onFocus(w, e.kind == qmX11Event::FocusGained);
        break;
    case qmX11Event::Moved:
        onMoved(w, e.x, e.y); // overlay windows go back to their record
        break;
    default:
        break; // the close button among them: the window goes with its remote window
    }
    return true;
}
