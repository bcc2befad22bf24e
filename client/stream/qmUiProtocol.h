// The UI connection of a running session: its opening exchange and the window events it reads,
// one kind per message.
#pragma once
#include "qmErrorCode.h"
#include "qmSessionProtocols.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a UI message asks of the client, one kind per message.
enum class qmUiEventKind : int {
    None = 0, // nothing to do (a message the client does not use)
    WindowCreate = 1,
    WindowDestroy = 2,
    WindowConfigure = 3,
    WindowMap = 4,
    WindowUnmap = 5,
    WindowContents = 6,
    SessionState = 7,
    WindowStacking = 8,
    VideoModes = 9,
};

// One UI message as the UI connection uses it; each kind fills its own fields.
struct qmUiEvent {
    qmUiEventKind kind = qmUiEventKind::None;
    // WindowCreate, WindowConfigure: the window and its geometry; WindowDestroy, WindowMap,
    // WindowUnmap: the window only. WindowCreate adds the X window number and, from (3,5) on,
    // a flag the client hands on without reading.
    int32_t window = 0, xWindow = 0, x = 0, y = 0, width = 0, height = 0;
    uint32_t createFlag = 0;
    // WindowContents.
    struct Contents {
        int32_t window, x, y, width, height;
        uint32_t encoding;
        uint32_t size;
        const uint8_t* data; // in the handler's receive buffer until the next receive
    };
    std::vector<Contents> contents;
    // WindowStacking: window ids, bottom first.
    std::vector<int32_t> stacking;
    // VideoModes.
    struct VideoMode {
        uint32_t first, second;
        double refresh;
        uint32_t stereo;
    };
    std::vector<VideoMode> modes;
    // SessionState (zlib is 0 in revision (3,4)).
    struct State {
        uint32_t reserved = 0; // handed on, never read
        int32_t compressor = 0;
        uint16_t spoiling = 0;
        uint32_t activeUser = 0;
        uint16_t moderated = 0;
        uint16_t zlib = 0;
    } state;
};

class qmXClientUIProtocol : public qmOpeningExchange<qmUiMessages> {
  public:
    static std::unique_ptr<qmXClientUIProtocol> create(uint16_t major, uint16_t minor) {
        return qmCreateForRevision<qmXClientUIProtocol>(major, minor, "qmXClientUIProtocol");
    }
    explicit qmXClientUIProtocol(uint16_t minor);
    ~qmXClientUIProtocol();

    // Always "None", "RLE", "ZLIB" in this order: the encodings 0, 1, 2 of window contents.
    bool sendCodecOffer(qmSocketHandle socket);
    // What made the last receiveEvent fail, for the report.
    const std::string& failure() const { return failure_; }
    // Reads one message: its kind and fields, or kind unchanged for a message the client does
    // not use (reported). ConnectionFailed on a failed read or a message of fewer than 8 bytes.
    qmErrorCode receiveEvent(qmSocketHandle socket, qmUiEventKind& kind, qmUiEvent& event);

  private:
    std::unique_ptr<qmRPCMessage> last_; // the event's contents point into it
    std::string failure_;
};
