#include "qmMemoryDisplay.h"

#include <algorithm>

qmMemoryDisplay::qmMemoryDisplay(Mode mode, qmPixelFormat format, int screens)
    : qmDisplayBase(mode, format), screens_(screens) {}

bool qmMemoryDisplay::createNative(Record& record) {
    if (record.width < 0 || record.height < 0) return false;
    record.native = next_++;
    order_.push_back(record.native);
    return true;
}

void qmMemoryDisplay::destroyNative(Record& record) {
    order_.erase(std::remove(order_.begin(), order_.end(), record.native), order_.end());
}

void qmMemoryDisplay::showNative(Record& record, bool visible) {
    if (visible) injectExpose(record.native);
}

void qmMemoryDisplay::restackNative(const std::vector<Record*>& bottomToTop) {
    for (Record* r : bottomToTop) {
        order_.erase(std::remove(order_.begin(), order_.end(), r->native), order_.end());
        order_.push_back(r->native);
    }
}

void qmMemoryDisplay::lowerAll() {
    // Every overlay window goes below everything else; with nothing else here the order stays.
}

bool qmMemoryDisplay::windowState(qmNativeWindow native, WindowState& out) {
    qmLockGuard guard(lock_);
    Record* r = find(native);
    if (!r) return false;
    out = {r->xWindow, r->x, r->y, r->width, r->height, r->visible};
    return true;
}

std::vector<qmNativeWindow> qmMemoryDisplay::stackingOrder() {
    qmLockGuard guard(lock_);
    return order_;
}

size_t qmMemoryDisplay::windowCount() {
    qmLockGuard guard(lock_);
    return records_.size();
}

void qmMemoryDisplay::injectKey(qmNativeWindow native, int virtualKey, bool pressed, bool extended,
                                std::u32string text, uint32_t modifiers) {
    qmLockGuard guard(messageLock_);
    messages_.push_back([=, this] {
        return onKey(native, virtualKey, pressed, extended, text, modifiers);
    });
}

void qmMemoryDisplay::injectPointer(qmNativeWindow native, uint32_t buttons, int32_t clientX,
                                    int32_t clientY, bool buttonMessage, uint32_t modifiers) {
    qmLockGuard guard(messageLock_);
    messages_.push_back([=, this] {
        return onPointer(native, buttons, clientX, clientY, buttonMessage, modifiers);
    });
}

void qmMemoryDisplay::injectExpose(qmNativeWindow native) {
    qmLockGuard guard(messageLock_);
    messages_.push_back([=, this] { return onPaint(native); });
}

void qmMemoryDisplay::injectFocus(qmNativeWindow native, bool in) {
    qmLockGuard guard(messageLock_);
    messages_.push_back([=, this] { return onFocus(native, in); });
}


bool qmMemoryDisplay::dispatchOne(qmInputEvent& pending) {
    std::function<qmInputEvent()> message;
    {
        qmLockGuard guard(messageLock_);
        if (messages_.empty()) return false;
        message = std::move(messages_.front());
        messages_.pop_front();
    }
    pending = message();
    return true;
}
