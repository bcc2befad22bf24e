// The event connection of a session: the member's input and stream settings.
#include "qmRefSessionShared.h"

void qmRefSession::serveEvent(Member& m, qmSocketHandle socket) {
    EventMessages34 set34;
    EventMessages35 set35;
    qmRPCMessageSet& set = options_.minor == 4 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits);
    while (!stopping()) {
        std::unique_ptr<qmRPCMessage> message;
        long n = set.receiveById(socket, message, in);
        if (set.takeError()) {
            say("EVENT " + std::to_string(m.userId) + " unknown message id " + std::to_string(set.badId()));
            return;
        }
        if (n <= 0 || !message) return;
        say("EVENT " + std::to_string(m.userId) + " " + message->describe());
        std::lock_guard<std::mutex> guard(lock_);
        const bool mayMove = !moderated_ || m.userId == activeUser_;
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
                for (auto& other : members_) other->stateDirty = true;
            }
            break;
        case EventExpose::kId:
            m.repaint = true;
            break;
        case EventSetLatency::kId:
            // The last of the settings a client sends once its connections are up.
            m.settled = true;
            break;
        case EventPointer::kId:
            if (mayMove) {
                auto& p = static_cast<EventPointer&>(*message);
                pointerX_ = p.x;
                pointerY_ = p.y;
                pointerWindow_ = p.xWindow;
            } else {
                say("EVENT " + std::to_string(m.userId) + " input ignored (moderated)");
            }
            break;
        default:
            break;
        }
        wake_.notify_all();
    }
}
