// The UI connection of a qmserver session: the format exchange, the session state, and the
// display's top-level windows as they are created, mapped, moved, resized, restacked, unmapped
// and destroyed.
#include "qmDisplaySession.h"

#include "qmServerStream.h"

#include <algorithm>
#include <chrono>

bool qmDisplaySession::sendState(Member& m, qmSocketHandle socket, qmRPCBuffer& out) {
    return qmServerSession::sendState(m, socket, out, options_.minor);
}

void qmDisplaySession::serveUi(Member& m, qmSocketHandle socket) {
    UiMessages34 set34;
    UiMessages35 set35;
    qmRPCMessageSet& set = options_.minor == 4 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits), out(qmSessionStreamLimits);
    std::unique_ptr<qmRPCMessage> message;
    // No window contents travel on this connection: the format answer is taken and not used.
    if (!exchangeFormat<UiFormatOffer, UiFormatReply>(socket, set, in, out, false)) return;
    if (!receiveOne(socket, set, in, message)) return;
    auto* codecs = dynamic_cast<UiCodecOffer*>(message.get());
    if (!codecs) return;
    std::vector<CodecEntry> entries;
    for (uint32_t i = 0; i < codecs->names.count && i < 3; ++i)
        entries.push_back({int32_t(i), codecs->names.items[i]});
    if (UiCodecTable({qmRPCArray<CodecEntry>{uint32_t(entries.size()), entries.data()}})
            .marshalAndSend(socket, out) <= 0)
        return;
    if (!sendState(m, socket, out)) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        m.windowsReady = true;
    }
    wake_.notify_all();

    using StreamWindow = Member::StreamWindow;
    auto publish = [&](std::vector<StreamWindow> shown) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (m.streamed == shown) return;
            m.streamed = std::move(shown);
            ++m.streamedVersion;
        }
        wake_.notify_all();
    };
    auto send = [&](const qmRPCMessage& message) {
        return message.marshalAndSend(socket, out) > 0;
    };
    // The windows the client has, bottom to top as it was last told.
    std::vector<Window> shown;
    uint64_t seen = ~uint64_t(0);
    for (;;) {
        std::vector<Window> now;
        bool state;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait_for(guard, std::chrono::milliseconds(500), [&] {
                return stopping_.load() || windowsVersion_ != seen || m.stateDirty;
            });
            if (stopping_.load()) return;
            state = m.stateDirty;
            if (windowsVersion_ != seen) {
                seen = windowsVersion_;
                now = windows_;
            } else {
                now = shown;
            }
        }
        if (state && !sendState(m, socket, out)) return;
        // Only mapped windows of a size the stream carries are the client's; a window unmapped
        // stays created until it is destroyed.
        std::erase_if(now, [](const Window& w) { return !qmStreamable(w.width, w.height); });
        auto findIn = [](std::vector<Window>& list, int32_t id) {
            return std::find_if(list.begin(), list.end(),
                                [&](const Window& w) { return w.id == id; });
        };
        // The stream stops drawing a window before the client hears that it is gone, hidden or
        // of another size.
        std::vector<StreamWindow> keep;
        for (const Window& s : shown) {
            auto it = findIn(now, s.id);
            if (s.mapped && it != now.end() && it->mapped && it->width == s.width &&
                it->height == s.height)
                keep.push_back({s.id, s.xid, s.width, s.height});
        }
        publish(keep);
        std::vector<Window> next;
        for (const Window& s : shown) {
            auto it = findIn(now, s.id);
            if (it == now.end()) {
                if (!send(UiWindowDestroy({s.id}))) return;
                continue;
            }
            if (s.mapped && !it->mapped && !send(UiWindowUnmap({s.id}))) return;
        }
        for (const Window& w : now) {
            auto it = findIn(shown, w.id);
            if (it == shown.end()) {
                if (!w.mapped) continue; // made known once it is first shown
                const bool created = options_.minor == 4
                                         ? send(UiWindowCreate34(
                                               {w.id, int32_t(w.xid), w.x, w.y, w.width, w.height}))
                                         : send(UiWindowCreate35({w.id, int32_t(w.xid), w.x, w.y,
                                                                  w.width, w.height, 0}));
                if (!created || !send(UiWindowMap({w.id}))) return;
                say("UI " + std::to_string(m.userId) + " window " + std::to_string(w.id) + " " +
                    std::to_string(w.width) + "x" + std::to_string(w.height) + " at " +
                    std::to_string(w.x) + "," + std::to_string(w.y));
            } else {
                if ((it->x != w.x || it->y != w.y || it->width != w.width ||
                     it->height != w.height) &&
                    !send(UiWindowConfigure({w.id, w.x, w.y, w.width, w.height})))
                    return;
                if (!it->mapped && w.mapped && !send(UiWindowMap({w.id}))) return;
            }
            next.push_back(w);
        }
        // The stacking order of the client's windows, bottom to top, when it changed.
        auto order = [](const std::vector<Window>& list) {
            std::vector<int32_t> ids;
            for (const Window& w : list)
                ids.push_back(w.id);
            return ids;
        };
        std::vector<int32_t> before = order(shown), after = order(next);
        std::vector<int32_t> kept;
        for (int32_t id : before)
            if (std::find(after.begin(), after.end(), id) != after.end()) kept.push_back(id);
        std::vector<int32_t> oldOrder;
        for (int32_t id : after)
            if (std::find(kept.begin(), kept.end(), id) != kept.end()) oldOrder.push_back(id);
        const bool added = after.size() > kept.size();
        if (after.size() > 1 && (oldOrder != kept || added) &&
            !send(UiWindowStacking({0, qmRPCArray<int32_t>{uint32_t(after.size()), after.data()}})))
            return;
        shown = std::move(next);
        std::vector<StreamWindow> streamed;
        for (const Window& w : shown)
            if (w.mapped) streamed.push_back({w.id, w.xid, w.width, w.height});
        publish(std::move(streamed));
    }
}
