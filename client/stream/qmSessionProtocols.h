// The protocol handlers of a running session's three connections, in revisions (3,4) and (3,5):
// the GL handler reads images into pipeline frames, the UI handler reads window events, the
// event handler sends input and parameter changes.
#pragma once
#include "qmDisplay.h"
#include "qmErrorCode.h"
#include "qmImageFrame.h"
#include "qmImagePipeline.h"
#include "qmPixelFormat.h"
#include "qmRPCBuffer.h"
#include "qmSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class qmRPCMessage;
class qmRPCMessageSet;

using qmCodecTable = std::vector<std::pair<int32_t, std::string>>;

// What receiveImage reports for a GL image message (anything else leaves its kind unchanged).
constexpr int qmGlImageKind = 6;

// The connection kinds presented in each hello.
enum : uint8_t { qmEventConnection = 1, qmUiConnection = 2, qmGlConnection = 3 };

// What the format offers of the GL and UI connections carry.
struct qmFormatOffer {
    qmPixelFormat format;
    bool fixed = false; // the server keeps its format
    bool flag = false;  // row orientation
};

// Reads one message of a set; false on a short read, a socket error, a length past the limits or
// an id outside the set. With timeoutMs at 0 or above, the whole message must arrive within it.
bool qmReceiveMessage(qmSocketHandle socket, qmRPCMessageSet& set, qmRPCBuffer& buffer,
                      std::unique_ptr<qmRPCMessage>& message, int timeoutMs = -1);

class qmXClientGLProtocol {
public:
    // The handler of revision (3,4) or (3,5); otherwise a Warning and null.
    static std::unique_ptr<qmXClientGLProtocol> create(uint16_t major, uint16_t minor);
    explicit qmXClientGLProtocol(uint16_t minor);
    ~qmXClientGLProtocol();

    uint16_t minor() const { return minor_; }
    bool sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength);
    // The opening exchange's messages; with timeoutMs at 0 or above each must arrive within it.
    bool receiveFormatOffer(qmSocketHandle socket, qmFormatOffer& offer, int timeoutMs = -1);
    bool sendFormatReply(qmSocketHandle socket, const qmPixelFormat& format, bool flag);
    bool sendCodecOffer(qmSocketHandle socket, const std::vector<std::string>& names);
    bool receiveCodecTable(qmSocketHandle socket, qmCodecTable& table, int timeoutMs = -1);
    // Reads one message into the frame: qmGlImageKind and the frame filled for an image; any other
    // known message is reported and dropped (NoError, kind unchanged). ConnectionFailed on a
    // failed read.
    qmErrorCode receiveImage(qmSocketHandle socket, int& kind, qmImageFrame& frame);
    bool sendImageAck(qmSocketHandle socket);

    // The id the table pairs with a name; "None" is -1. False for names it does not know.
    bool compressorId(const std::string& name, int32_t& id) const;
    // The name of a compressor id in the codec table; empty when it has none (-1 included).
    std::string compressorName(int32_t id) const;

private:
    uint16_t minor_;
    std::unique_ptr<qmRPCMessageSet> set_;
    qmRPCBuffer buffer_; // handshake replies; images land in their frames' own buffers
    qmCodecTable table_;
};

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

class qmXClientUIProtocol {
public:
    static std::unique_ptr<qmXClientUIProtocol> create(uint16_t major, uint16_t minor);
    explicit qmXClientUIProtocol(uint16_t minor);
    ~qmXClientUIProtocol();

    uint16_t minor() const { return minor_; }
    bool sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength);
    // The opening exchange's messages; with timeoutMs at 0 or above each must arrive within it.
    bool receiveFormatOffer(qmSocketHandle socket, qmFormatOffer& offer, int timeoutMs = -1);
    bool sendFormatReply(qmSocketHandle socket, const qmPixelFormat& format, bool flag);
    // Always "None", "RLE", "ZLIB" in this order: the encodings 0, 1, 2 of window contents.
    bool sendCodecOffer(qmSocketHandle socket);
    bool receiveCodecTable(qmSocketHandle socket, qmCodecTable& table, int timeoutMs = -1);
    // What made the last receiveEvent fail, for the report.
    const std::string& failure() const { return failure_; }
    // Reads one message: its kind and fields, or kind unchanged for a message the client does
    // not use (reported). ConnectionFailed on a failed read or a message of fewer than 8 bytes.
    qmErrorCode receiveEvent(qmSocketHandle socket, qmUiEventKind& kind, qmUiEvent& event);

private:
    uint16_t minor_;
    std::unique_ptr<qmRPCMessageSet> set_;
    qmRPCBuffer buffer_;
    std::unique_ptr<qmRPCMessage> last_; // the event's contents point into it
    std::string failure_;
};

class qmXClientEVProtocol {
public:
    static std::unique_ptr<qmXClientEVProtocol> create(uint16_t major, uint16_t minor);
    explicit qmXClientEVProtocol(uint16_t minor);

    uint16_t minor() const { return minor_; }
    // Each send writes one whole message under the handler's lock, so that the user-interface
    // thread and the session thread never interleave on the socket. Bytes written or -1.
    long sendHello(qmSocketHandle socket, const uint8_t* key, uint8_t keyLength);
    long sendDisplayCaps(qmSocketHandle socket, uint32_t capabilities);
    // Key, pointer or expose (by window id through the registry); 0 for an expose of a window
    // without an id, the type's number for other types.
    long sendInput(qmSocketHandle socket, const qmInputEvent& input);
    long sendCompressor(qmSocketHandle socket, int32_t id);
    long sendSpoiling(qmSocketHandle socket, uint32_t mode);
    // Revision (3,5) only; (3,4) sends nothing and succeeds.
    bool sendZlib(qmSocketHandle socket, bool on);
    long sendScreens(qmSocketHandle socket, const std::vector<uint32_t>& screens);
    long sendExposeAll(qmSocketHandle socket);
    long sendSessionValue(qmSocketHandle socket, uint32_t value);
    long sendModeratedInput(qmSocketHandle socket, uint16_t value);
    long sendLatency(qmSocketHandle socket, uint32_t value);

private:
    long send(qmSocketHandle socket, const qmRPCMessage& message);
    uint16_t minor_;
    std::mutex sendLock_;
    qmRPCBuffer buffer_;
};

// Decodes one window-contents entry into width x height pixels of bytesPerPixel bytes: encoding
// 0 raw, 1 run-length on 4-byte pixels, 2 a 4-byte little-endian length and zlib data of 4-byte
// pixels. False (out untouched) for data that do not fill the image exactly or would write past
// it; an unknown encoding leaves out zero-filled.
bool qmDecodeUiContents(uint32_t encoding, const uint8_t* data, size_t size, int32_t width,
                        int32_t height, int32_t bytesPerPixel, std::vector<uint8_t>& out);

// The frame source of a pipeline: the GL handler on its socket. Remembers when the connection
// failed, so that its readers stop waiting on a socket that can only report its end again.
class qmGlImageSource : public qmImageSource {
public:
    qmGlImageSource(qmXClientGLProtocol& handler, qmSocketHandle socket) : handler_(handler), socket_(socket) {}
    bool receiveImage(qmImageFrame& frame) override;
    void sendImageAck() override { handler_.sendImageAck(socket_); }
    bool failed() const { return failed_.load(); }

private:
    qmXClientGLProtocol& handler_;
    qmSocketHandle socket_;
    std::atomic<bool> failed_{false};
};
