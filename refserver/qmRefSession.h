// A running session of the reference server: the windows with their animated scenes and the GL
// image stream of each member, on the ports and members of the server library's session. Each
// connection is served from a file of its own (qmRefEventConnection.cpp, qmRefUiConnection.cpp,
// qmRefGlConnection.cpp).
#pragma once
#include "qmPixelFormat.h"
#include "qmRPCBuffer.h"
#include "qmServerSession.h"
#include "qmSocket.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class qmRPCMessage;

struct qmRefSessionOptions {
    uint16_t minor = 5;
    int windows = 1;
    int32_t width = 64, height = 48;
    bool fixedFormat = false;
    int uiFormat = 0;      // 1..10: the UI connection offers this numbered layout, fixed
    std::string script;    // UI event sequence, one command a line
    uint32_t fps = 0;      // 0: as fast as acknowledgements allow
    uint32_t frames = 0;   // 0: no end
    int listenDelayMs = 0; // start listening this late
    bool neverListen = false;
    bool verbose = false;
    bool record = false; // received event messages to standard output
    bool desktop = false; // the client's windows are framed: pointer positions are window-relative
    // GL stream misbehaviour for the client's tests (see the server options): every third frame
    // of a window damaged ("zlib-lie", "codec-overclaim", "absurd-geometry"), or the stream
    // broken after its first frame ("reset-mid-frame", "unknown-id").
    std::string hostile;
};

class qmRefSession : public qmServerSession {
  public:
    qmRefSession(std::string name, uint32_t id, bool collaborative, qmRefSessionOptions options);
    ~qmRefSession() override;

    // Picks the ports and starts listening as the options say.
    bool open() override { return listen(options_.listenDelayMs, options_.neverListen); }

    struct Member;

  protected:
    std::unique_ptr<qmServerMember> newMember() override;
    void serve(qmServerConnection kind, qmServerMember& member, qmSocketHandle socket) override;

  private:
    void serveEvent(Member& m, qmSocketHandle socket);
    void serveUi(Member& m, qmSocketHandle socket);
    void serveGl(Member& m, qmSocketHandle socket);
    void runScript(Member& m, qmSocketHandle socket, qmRPCBuffer& out, const qmPixelFormat& format, bool topDown);
    bool sendState(Member& m, qmSocketHandle socket, qmRPCBuffer& out);

    qmRefSessionOptions options_;
    int32_t pointerX_ = -1, pointerY_ = -1;
    uint32_t pointerWindow_ = 0; // X window number the pointer is in
};
