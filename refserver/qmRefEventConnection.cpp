// The event connection of a session: the member's input moves the scene's marker; the stream
// settings are the server library's.
#include "qmRefSessionShared.h"

void qmRefSession::serveEvent(Member& m, qmSocketHandle socket) {
    serveEvents(m, socket, options_.minor,
                [&](const qmRPCMessage& message, bool mayInput, std::unique_lock<std::mutex>&) {
                    if (message.getId() != EventPointer::kId) return;
                    if (!mayInput) {
                        say("EVENT " + std::to_string(m.userId) + " input ignored (moderated)");
                        return;
                    }
                    const auto& p = static_cast<const EventPointer&>(message);
                    pointerX_ = p.x;
                    pointerY_ = p.y;
                    pointerWindow_ = p.xWindow;
                });
}
