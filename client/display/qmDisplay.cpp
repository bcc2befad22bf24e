#include "qmDisplay.h"

#include "qmKeyboard.h"

#include <atomic>
#include <cstring>

uint64_t qmNextSurfaceStamp() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

uint64_t qmSurfaceWrite::written() {
    if (!held()) return 0;
    stamp = qmNextSurfaceStamp();
    *recordStamp_ = stamp;
    return stamp;
}

void qmSurfaceWrite::release() {
    if (held()) lock_.unlock();
    lock_ = {};
    recordStamp_ = nullptr;
}

qmDisplayBase::qmDisplayBase(Mode mode, qmPixelFormat format) : format_(format), mode_(mode) {}

bool qmDisplayBase::displayFormat(qmPixelFormat& format, bool& flag) {
    if (format_.bitsPerPixel == 0) return false;
    format = format_;
    flag = false;
    return true;
}

qmDisplayBase::Record* qmDisplayBase::find(qmNativeWindow native) {
    auto it = records_.find(native);
    return it == records_.end() ? nullptr : it->second.get();
}

bool qmDisplayBase::resizeSurface(Record& r) {
    qmDibSurface& s = r.surface;
    s.width = r.width > 0 ? r.width : 0;
    s.height = r.height > 0 ? r.height : 0;
    s.format = format_;
    s.topDown = true;
    s.stride = qmSurfaceStride(s.width, format_.bytesPerPixel);
    r.pixels.assign(size_t(s.stride) * size_t(s.height), 0);
    s.bits = r.pixels.data();
    return true;
}

qmNativeWindow qmDisplayBase::createWindow(int32_t xWindow, int32_t x, int32_t y, int32_t width,
                                           int32_t height) {
    qmLockGuard guard(lock_);
    auto record = std::make_unique<Record>();
    record->xWindow = xWindow;
    record->x = x;
    record->y = y;
    record->width = width;
    record->height = height;
    if (!createNative(*record)) return 0;
    if (!resizeSurface(*record)) {
        destroyNative(*record);
        return 0;
    }
    record->generation = record->stamp = qmNextSurfaceStamp();
    qmNativeWindow native = record->native;
    records_[native] = std::move(record);
    return native;
}

void qmDisplayBase::showWindow(qmNativeWindow native) {
    qmLockGuard guard(lock_);
    if (Record* r = find(native)) {
        r->visible = true;
        showNative(*r, true);
    }
}

void qmDisplayBase::hideWindow(qmNativeWindow native) {
    qmLockGuard guard(lock_);
    if (Record* r = find(native)) {
        r->visible = false;
        showNative(*r, false);
    }
}

void qmDisplayBase::destroyWindow(qmNativeWindow native) {
    qmLockGuard guard(lock_);
    auto it = records_.find(native);
    if (it == records_.end()) return;
    {
        std::lock_guard<std::mutex> pixels(it->second->pixelsLock); // a write in place ends first
        destroyNative(*it->second);
    }
    records_.erase(it);
}

void qmDisplayBase::configureWindow(qmNativeWindow native, int32_t x, int32_t y, int32_t width,
                                    int32_t height) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r) return;
    bool resized = r->width != width || r->height != height;
    r->x = x;
    r->y = y;
    r->width = width;
    r->height = height;
    moveNative(*r);
    if (!resized) return;
    std::lock_guard<std::mutex> pixels(r->pixelsLock); // a write in place ends first
    if (!resizeSurface(*r)) r->surface.bits = nullptr; // nothing is drawn into it
    r->generation = r->stamp = qmNextSurfaceStamp();
}

void qmDisplayBase::drawImage(qmNativeWindow native, int32_t x, int32_t y, const qmImageDesc& image) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r) return;
    std::lock_guard<std::mutex> pixels(r->pixelsLock);
    beforeWrite(*r);
    std::vector<qmDrawRect> rects = qmDrawImage(r->surface, x, y, image);
    r->stamp = qmNextSurfaceStamp();
    if (!rects.empty()) transfer(*r, rects);
}

bool qmDisplayBase::openSurface(qmNativeWindow native, int32_t width, int32_t height,
                                qmSurfaceWrite& out) {
    out.release();
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r || !r->surface.bits || r->surface.width != width || r->surface.height != height)
        return false;
    out.lock_ = std::unique_lock<std::mutex>(r->pixelsLock);
    beforeWrite(*r);
    out.surface = r->surface;
    out.stamp = r->stamp;
    out.generation = r->generation;
    out.recordStamp_ = &r->stamp;
    return true;
}

void qmDisplayBase::present(qmNativeWindow native, uint64_t generation,
                            const std::vector<qmDrawRect>& rects) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r || r->generation != generation || rects.empty()) return;
    std::lock_guard<std::mutex> pixels(r->pixelsLock);
    transfer(*r, rects);
}

void qmDisplayBase::restack(const std::vector<qmNativeWindow>& bottomToTop) {
    qmLockGuard guard(lock_);
    std::vector<Record*> known;
    for (qmNativeWindow w : bottomToTop)
        if (Record* r = find(w)) known.push_back(r);
    restackNative(known);
}

bool qmDisplayBase::readBack(qmNativeWindow native, qmWindowPixels& out) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r) return false;
    std::lock_guard<std::mutex> pixels(r->pixelsLock);
    const qmDibSurface& s = r->surface;
    out.width = s.width;
    out.height = s.height;
    out.format = s.format;
    size_t row = size_t(s.width) * size_t(s.format.bytesPerPixel);
    out.bits.resize(row * size_t(s.height));
    for (int32_t y = 0; y < s.height; ++y)
        std::memcpy(out.bits.data() + row * y, s.bits + size_t(s.stride) * y, row);
    return true;
}

int qmDisplayBase::pendingEvents() {
    qmLockGuard guard(queueLock_);
    if (queue_.empty()) {
        qmInputEvent pending;
        while (dispatchOne(pending)) {
            queue_.push_back(pending);
            pending = {};
        }
    }
    return int(queue_.size());
}

qmInputEvent qmDisplayBase::nextEvent() {
    qmLockGuard guard(queueLock_);
    if (!queue_.empty()) {
        qmInputEvent e = queue_.front();
        queue_.pop_front();
        return e;
    }
    qmInputEvent pending;
    dispatchOne(pending);
    return pending;
}

qmInputEvent qmDisplayBase::onKey(qmNativeWindow native, int virtualKey, bool pressed,
                                  bool extended, const std::u32string& text, uint32_t modifiers) {
    qmLockGuard guard(lock_);
    uint32_t symbol = qmKeySymbol(virtualKey, extended, text);
    qmInputEvent e = qmInputEvent::key(pressed, symbol, modifiers, virtualKey);
    // Holding a modifier repeats its press; only the first press is sent. A release is never a
    // repeat: dropping the one that follows its own press would leave the modifier held on the
    // server.
    bool modifierSymbol = symbol == qmKeyTableSymbol(16) || symbol == qmKeyTableSymbol(17) ||
                          symbol == qmKeyTableSymbol(18);
    bool repeat = pressed && lastKeyPressed_ && native == lastKeyWindow_ &&
                  symbol == lastKeySymbol_ && modifierSymbol;
    lastKeyWindow_ = native;
    lastKeySymbol_ = symbol;
    lastKeyPressed_ = pressed;
    lastModifiers_ = modifiers;
    if (repeat) return {};
    // Control+F3 in overlay mode sends the overlay windows to the back, and the key still goes.
    if (mode_ == Overlay && symbol == 0xFFC0 && (modifiers & qmModControl)) {
        lowerAll();
        lowerAll();
        lowered_ = true;
    }
    return e;
}

qmInputEvent qmDisplayBase::onPointer(qmNativeWindow native, uint32_t buttons, int32_t clientX,
                                      int32_t clientY, bool buttonMessage, uint32_t modifiers) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    int32_t x = clientX, y = clientY;
    if (r && mode_ == Overlay) {
        x += r->x;
        y += r->y;
    }
    if (!r || (buttons == lastButtons_ && x == lastX_ && y == lastY_)) return {};
    lastButtons_ = buttons;
    lastX_ = x;
    lastY_ = y;
    if (buttonMessage && buttons != 0) {
        captured_ = true;
        setCapture(r);
    } else if (buttons == 0 && captured_) {
        captured_ = false;
        setCapture(nullptr);
    }
    return qmInputEvent::pointer(buttons, x, y, r->xWindow, modifiers);
}

qmInputEvent qmDisplayBase::onPaint(qmNativeWindow native) { return qmInputEvent::expose(native); }

qmInputEvent qmDisplayBase::onFocus(qmNativeWindow native, bool in) { return qmInputEvent::focus(in, native); }

void qmDisplayBase::onMoved(qmNativeWindow native, int32_t x, int32_t y) {
    if (mode_ != Overlay) return;
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (r && (r->x != x || r->y != y)) moveNative(*r);
}
