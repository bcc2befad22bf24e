// The event connection of a qmserver session: the member's stream settings, and its keys and
// pointer injected into the display.
#include "qmDisplaySession.h"

#include "qmServerStream.h"

void qmDisplaySession::serveEvent(Member& m, qmSocketHandle socket) {
    serveEvents(
        m, socket, options_.minor,
        [&](const qmRPCMessage& message, bool mayInput, std::unique_lock<std::mutex>& guard) {
            switch (message.getId()) {
            case EventKey::kId: {
                if (!mayInput) break;
                auto& k = static_cast<const EventKey&>(message);
                guard.unlock();
                std::lock_guard<std::mutex> input(inputLock_);
                injector_->key(k.symbol, k.pressed != 0, k.modifiers);
                break;
            }
            case EventPointer::kId: {
                if (!mayInput) break;
                auto& p = static_cast<const EventPointer&>(message);
                // Framed client windows report positions inside the window; overlay ones the
                // screen's, which are the display's. Only this display's windows take the focus.
                const Window* in = nullptr;
                for (const Window& w : windows_)
                    if (uint32_t(w.xid) == p.xWindow && w.mapped) in = &w;
                int32_t x = p.x, y = p.y;
                if (options_.desktop) {
                    if (!in) break;
                    x += in->x;
                    y += in->y;
                }
                const uint32_t buttons = p.buttons & 7;
                const bool pressed = (buttons & ~m.buttons) != 0;
                m.buttons = buttons;
                const uint64_t focus = pressed && in ? in->xid : 0;
                guard.unlock();
                std::lock_guard<std::mutex> input(inputLock_);
                if (focus) injector_->focus(focus);
                injector_->pointer(x, y, buttons);
                break;
            }
            default:
                break;
            }
        });
    // Nothing stays held down once the member is gone.
    std::lock_guard<std::mutex> input(inputLock_);
    if (injector_) injector_->releaseAll();
}
