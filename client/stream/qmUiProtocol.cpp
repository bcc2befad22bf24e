#include "qmUiProtocol.h"

#include "qmMessage.h"
#include "qmSessionMessages.h"

#include <cstdio>

qmXClientUIProtocol::qmXClientUIProtocol(uint16_t minor) : qmOpeningExchange(minor) {}

qmXClientUIProtocol::~qmXClientUIProtocol() = default;

bool qmXClientUIProtocol::sendCodecOffer(qmSocketHandle socket) {
    return qmOpeningExchange::sendCodecOffer(socket, {"None", "RLE", "ZLIB"});
}

qmErrorCode qmXClientUIProtocol::receiveEvent(qmSocketHandle socket, qmUiEventKind& kind,
                                              qmUiEvent& event) {
    last_.reset();
    failure_.clear();
    long n = set_->receiveById(socket, last_, buffer_);
    // A message of fewer than 8 bytes in all carries no field and is discarded.
    if (set_->takeError() || n < 8 || !last_) {
        char text[160];
        // Without a length in front of each message an unknown id leaves the stream out of step:
        // nothing after it can be found again.
        if (n == 0 && !last_)
            std::snprintf(text, sizeof text,
                          "an unknown message id 0x%08x, the stream is out of step", set_->badId());
        else if (last_)
            std::snprintf(text, sizeof text,
                          "a message 0x%08x that could not be read (cut short, or a length or "
                          "count past its limits)",
                          last_->getId());
        else
            std::snprintf(text, sizeof text, "the end of its stream");
        failure_ = text;
        last_.reset();
        return ConnectionFailed;
    }
    qmRPCMessage& m = *last_;
    event = qmUiEvent{};
    auto geometry = [&](const auto& c) {
        event.window = c.window;
        event.x = c.x;
        event.y = c.y;
        event.width = c.width;
        event.height = c.height;
    };
    auto state = [&](const auto& s) {
        event.state.reserved = s.reserved;
        event.state.compressor = s.compressor;
        event.state.spoiling = s.spoiling;
        event.state.activeUser = s.activeUser;
        event.state.moderated = s.moderated;
        event.kind = qmUiEventKind::SessionState;
    };
    // One decision per message, on its id; messages of one id differ by revision only.
    switch (m.getId()) {
    case UiWindowCreate35::kId:
        if (minor_ == 4) {
            const auto& c4 = static_cast<const UiWindowCreate34&>(m);
            geometry(c4);
            event.xWindow = c4.xWindow;
        } else {
            const auto& c5 = static_cast<const UiWindowCreate35&>(m);
            geometry(c5);
            event.xWindow = c5.xWindow;
            event.createFlag = c5.flag;
        }
        event.kind = qmUiEventKind::WindowCreate;
        break;
    case UiWindowDestroy::kId:
        event.window = static_cast<const UiWindowDestroy&>(m).window;
        event.kind = qmUiEventKind::WindowDestroy;
        break;
    case UiWindowConfigure::kId:
        geometry(static_cast<const UiWindowConfigure&>(m));
        event.kind = qmUiEventKind::WindowConfigure;
        break;
    case UiWindowMap::kId:
        event.window = static_cast<const UiWindowMap&>(m).window;
        event.kind = qmUiEventKind::WindowMap;
        break;
    case UiWindowUnmap::kId:
        event.window = static_cast<const UiWindowUnmap&>(m).window;
        event.kind = qmUiEventKind::WindowUnmap;
        break;
    case UiWindowContents::kId: {
        const auto& contents = static_cast<const UiWindowContents&>(m);
        for (uint32_t i = 0; i < contents.entries.count; ++i) {
            const UiContentsEntry& e = contents.entries.items[i];
            event.contents.push_back(
                {e.window, e.x, e.y, e.width, e.height, e.encoding, e.data.length, e.data.data});
        }
        event.kind = qmUiEventKind::WindowContents;
        break;
    }
    case UiSessionState35::kId:
        if (minor_ == 4) {
            state(static_cast<const UiSessionState34&>(m));
        } else {
            const auto& s5 = static_cast<const UiSessionState35&>(m);
            state(s5);
            event.state.zlib = s5.zlib;
        }
        break;
    case UiWindowStacking::kId: {
        const auto& stacking = static_cast<const UiWindowStacking&>(m);
        event.stacking.assign(stacking.windows.items,
                              stacking.windows.items + stacking.windows.count);
        event.kind = qmUiEventKind::WindowStacking;
        break;
    }
    case UiVideoModes::kId: {
        const auto& modes = static_cast<const UiVideoModes&>(m);
        for (uint32_t i = 0; i < modes.modes.count; ++i) {
            const UiVideoMode& v = modes.modes.items[i];
            event.modes.push_back({v.first, v.second, double(v.refresh), v.stereo});
        }
        event.kind = qmUiEventKind::VideoModes;
        break;
    }
    default:
        qmMessage(qmWarning, "Received unknown protocol message: 0x%.8x", m.getId());
        return NoError;
    }
    kind = event.kind;
    return NoError;
}
