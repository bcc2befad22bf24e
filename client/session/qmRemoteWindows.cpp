#include "qmRemoteWindows.h"

#include "qmMessage.h"
#include "qmPixelConverter.h"
#include "qmUiContents.h"
#include "qmWindowRegistry.h"

namespace {

// Window sizes come from the network and become pixel surfaces: bounded by what a screen can
// show, so that a hostile size can never make an unbounded allocation.
constexpr int32_t kMaxWindowSide = 16384;

bool sizeFits(const qmUiEvent& event) {
    if (event.width > 0 && event.height > 0 && event.width <= kMaxWindowSide && event.height <= kMaxWindowSide)
        return true;
    qmMessage(qmWarning, "Window %d: size %dx%d out of range, dropped", event.window, event.width, event.height);
    return false;
}

} // namespace

qmRemoteWindows::~qmRemoteWindows() {
    for (int32_t id : windows_) qmWindowRegistry::instance().remove(id);
}

void qmRemoteWindows::setFormats(const qmPixelFormat& stream, bool streamFlag,
                                 const qmPixelFormat& display, bool displayFlag) {
    stream_ = stream;
    streamFlag_ = streamFlag;
    target_ = display;
    targetFlag_ = displayFlag;
}

void qmRemoteWindows::apply(const qmUiEvent& event) {
    qmWindowRegistry& registry = qmWindowRegistry::instance();
    switch (event.kind) {
    case qmUiEventKind::WindowCreate:
        if (sizeFits(event)) create(event);
        break;
    case qmUiEventKind::WindowDestroy:
        destroy(event.window);
        break;
    case qmUiEventKind::WindowConfigure:
        if (!sizeFits(event)) break;
        if (qmNativeWindow native = registry.nativeOf(event.window)) {
            display_.configureWindow(native, event.x, event.y, event.width, event.height);
            sizes_[event.window] = {event.width, event.height};
        }
        break;
    case qmUiEventKind::WindowMap:
        if (qmNativeWindow native = registry.nativeOf(event.window)) display_.showWindow(native);
        break;
    case qmUiEventKind::WindowUnmap:
        if (qmNativeWindow native = registry.nativeOf(event.window)) display_.hideWindow(native);
        break;
    case qmUiEventKind::WindowContents:
        drawContents(event);
        break;
    case qmUiEventKind::WindowStacking: {
        std::vector<qmNativeWindow> known;
        for (int32_t id : event.stacking)
            if (qmNativeWindow native = registry.nativeOf(id)) known.push_back(native);
        display_.restack(known);
        break;
    }
    case qmUiEventKind::None:
    case qmUiEventKind::SessionState:
    case qmUiEventKind::VideoModes:
        break;
    }
}

void qmRemoteWindows::create(const qmUiEvent& event) {
    // A second create for a known id replaces its window instead of leaking the first.
    destroy(event.window);
    qmNativeWindow native = display_.createWindow(event.xWindow, event.x, event.y, event.width, event.height);
    if (!native) return;
    qmWindowRegistry::instance().add(event.window, native);
    windows_.push_back(event.window);
    sizes_[event.window] = {event.width, event.height};
    if (hook_) hook_(event.window, true);
}

void qmRemoteWindows::destroy(int32_t window) {
    qmWindowRegistry& registry = qmWindowRegistry::instance();
    qmNativeWindow native = registry.nativeOf(window);
    if (!native) return;
    registry.remove(window);
    if (hook_) hook_(window, false);
    std::erase(windows_, window);
    sizes_.erase(window);
    display_.destroyWindow(native);
}

void qmRemoteWindows::drawContents(const qmUiEvent& event) {
    qmWindowRegistry& registry = qmWindowRegistry::instance();
    for (const qmUiEvent::Contents& c : event.contents) {
        qmNativeWindow native = registry.nativeOf(c.window);
        if (!native) continue;
        // Each entry carries its own size, so one that is short of its rectangle is dropped
        // alone: the entries after it are found exactly.
        if (c.encoding == 0 && c.width > 0 && c.height > 0 && stream_.bytesPerPixel > 0) {
            const uint64_t need =
                uint64_t(c.width) * uint64_t(c.height) * uint64_t(stream_.bytesPerPixel);
            if (c.size < need) {
                qmMessage(
                    qmWarning,
                    "Window contents for window %d carry %u bytes where %dx%d pixels need %llu, "
                    "dropped",
                    c.window, c.size, c.width, c.height, static_cast<unsigned long long>(need));
                continue;
            }
        }
        if (auto it = sizes_.find(c.window); it != sizes_.end()) {
            // Drawing clips to the window; what reaches outside it is the server's mistake.
            const int64_t x0 = c.x, y0 = c.y, x1 = x0 + c.width, y1 = y0 + c.height;
            const Size& w = it->second;
            if (x1 <= 0 || y1 <= 0 || x0 >= w.width || y0 >= w.height) {
                qmMessage(
                    qmWarning,
                    "Window contents at %d,%d of %dx%d lie outside window %d (%dx%d), dropped", c.x,
                    c.y, c.width, c.height, c.window, w.width, w.height);
                continue;
            }
            if (x0 < 0 || y0 < 0 || x1 > w.width || y1 > w.height)
                qmMessage(
                    qmWarning,
                    "Window contents at %d,%d of %dx%d reach outside window %d (%dx%d), clipped",
                    c.x, c.y, c.width, c.height, c.window, w.width, w.height);
        }
        if (!qmDecodeUiContents(c.encoding, c.data, c.size, c.width, c.height, stream_.bytesPerPixel, contents_)) {
            qmMessage(qmWarning, "Window contents for window %d (encoding %u) do not decode, dropped", c.window,
                      c.encoding);
            continue;
        }
        qmImageDesc image;
        image.width = c.width;
        image.height = c.height;
        image.format = stream_;
        image.flag = streamFlag_;
        uint8_t* pixels = contents_.data();
        size_t bytes = contents_.size();
        if (!(stream_ == target_) || streamFlag_ != targetFlag_) {
            converted_.resize(size_t(c.width) * size_t(c.height) * size_t(target_.bytesPerPixel));
            qmPixelView from{c.width, c.height, stream_, streamFlag_, 0, contents_.data()};
            qmPixelView to{c.width, c.height, target_, targetFlag_, 0, converted_.data()};
            qmPixelConverter converter(from, to, qmCheckOrientation);
            qmPixelView done = converter.run();
            pixels = done.data;
            image.format = done.format;
            image.flag = done.flag;
            // The size of what is handed on, not of what came in.
            if (pixels == converted_.data()) bytes = converted_.size();
        }
        image.channels.push_back({0, uint32_t(bytes), pixels});
        display_.drawImage(native, c.x, c.y, image);
    }
}
