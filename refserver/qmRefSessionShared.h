// What the session core and its three connection files share: a member's record and the window
// numbers the client sees.
#pragma once
#include "qmRefSession.h"

#include "qmServerStream.h"
#include "qmSessionMessages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct qmRefSession::Member : qmServerMember {
    // The windows the GL stream draws into, as the UI connection has shown them to the client:
    // created, mapped and not drawn through the UI connection. Each change counts in
    // windowsVersion, so that the stream takes it at its next frame.
    struct StreamWindow {
        int32_t id, x, y, width, height;
        bool operator==(const StreamWindow&) const = default;
    };
    std::vector<StreamWindow> streamed;
    uint64_t windowsVersion = 0;
    bool windowsReady = false; // the stream may start
    bool scriptDone = true;    // --frames counts only once the script has run to its end
    // (settled, from the member's record: --frames does not end a session before the client's
    // settings have come, so that the codec it asked for has been used.)
};

inline uint32_t windowXId(int32_t id) { return 0x400000u + uint32_t(id); }

