// The event connection of a qmserver session: the member's stream settings, and its keys and
// pointer injected into the display.
#include "qmDisplaySession.h"

#include "qmServerStream.h"

void qmDisplaySession::serveEvent(Member& m, qmSocketHandle socket) {
    EventMessages34 set34;
    EventMessages35 set35;
    qmRPCMessageSet& set = options_.minor == 4 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits);
    while (!stopping()) {
        std::unique_ptr<qmRPCMessage> message;
        long n = set.receiveById(socket, message, in);
        if (set.takeError()) {
            say("EVENT " + std::to_string(m.userId) + " unknown message id " +
                std::to_string(set.badId()));
            break;
        }
        if (n <= 0 || !message) break;
        say("EVENT " + std::to_string(m.userId) + " " + message->describe());
        std::unique_lock<std::mutex> guard(lock_);
        const bool mayInput = !moderated_ || m.userId == activeUser_;
        switch (message->getId()) {
        case EventSetCompressor::kId:
            m.codec = static_cast<EventSetCompressor&>(*message).value;
            m.stateDirty = true;
            break;
        case EventSetSpoiling::kId:
            m.spoiling = static_cast<EventSetSpoiling&>(*message).value;
            m.stateDirty = true;
            break;
        case EventSetZlib::kId:
            m.zlib = static_cast<EventSetZlib&>(*message).value != 0;
            m.stateDirty = true;
            break;
        case EventSetModeratedInput::kId:
            // Only the master moderates; the state goes to every member.
            if (!members_.empty() && members_.front().get() == &m) {
                moderated_ = static_cast<EventSetModeratedInput&>(*message).value != 0;
                for (auto& other : members_)
                    other->stateDirty = true;
            }
            break;
        case EventExpose::kId:
            m.repaint = true;
            break;
        case EventSetLatency::kId:
            m.settled = true;
            break;
        case EventKey::kId: {
            if (!mayInput) break;
            auto& k = static_cast<EventKey&>(*message);
            guard.unlock();
            std::lock_guard<std::mutex> input(inputLock_);
            injector_->key(k.symbol, k.pressed != 0, k.modifiers);
            break;
        }
        case EventPointer::kId: {
            if (!mayInput) break;
            auto& p = static_cast<EventPointer&>(*message);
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
        if (guard.owns_lock()) guard.unlock();
        wake_.notify_all();
    }
    // Nothing stays held down once the member is gone.
    std::lock_guard<std::mutex> input(inputLock_);
    if (injector_) injector_->releaseAll();
}
