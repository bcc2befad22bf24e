// One running session: its thread opens the event, UI and GL connections at the base port plus
// 0, 1 and 2, presents the session key on each, runs the three opening exchanges, and then serves
// the connections on one thread or three until the session is stopped.
#pragma once
#include "qmDisplay.h"
#include "qmErrorCode.h"
#include "qmSessionParameters.h"
#include "qmSocket.h"
#include "qmThread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class qmClientSession;
class qmDisplayThread;
class qmGlImageSource;
class qmImagePipeline;
class qmRemoteWindows;
class qmXClientEVProtocol;
class qmXClientGLProtocol;
class qmXClientUIProtocol;
struct qmUiEvent;

// Who hears a running session's state reports (the session-manager connection).
class qmSessionStatusReceiver {
public:
    virtual ~qmSessionStatusReceiver() = default;
    virtual void sessionStatus(qmClientSession& session, const std::optional<std::string>& compressor,
                               uint32_t spoiling, uint32_t zlib, uint32_t activeUser, uint32_t moderated) = 0;
    // The session ended by itself (its connections could not be opened, their opening exchanges
    // failed, or both the UI and the GL connection broke): the reason, once, on a session
    // thread. Nothing of the session may be deleted from inside the call.
    virtual void sessionFailed(qmClientSession& session, const std::string& reason) = 0;
};

// Makes the display of a session (desktop or overlay mode); the process sets it once. Without
// one, sessions show their windows in an in-memory display (headless runs).
using qmSessionDisplayFactory = std::function<std::unique_ptr<qmDisplay>(bool desktopMode)>;
void qmSetSessionDisplayFactory(qmSessionDisplayFactory factory);

struct qmClientSessionConfig {
    std::string name;
    uint32_t hostNet = 0;      // session host, network order
    uint16_t basePort = 0;     // event port; UI + 1, GL + 2
    uint32_t interfaceNet = 0; // local address every session socket binds to
    std::array<uint8_t, 8> key{};
    bool group = false;
    bool desktopMode = false;
    uint16_t major = 3, minor = 5;
};

class qmClientSession {
public:
    explicit qmClientSession(qmClientSessionConfig config);
    // Stops the session (never hangs) and frees everything.
    ~qmClientSession();
    qmClientSession(const qmClientSession&) = delete;
    qmClientSession& operator=(const qmClientSession&) = delete;

    const std::string& name() const { return config_.name; }
    const qmClientSessionConfig& config() const { return config_; }
    void setStatusReceiver(qmSessionStatusReceiver* receiver);

    // Starts the session thread; 4 when it was started before.
    qmErrorCode start();
    // Sets the abort flag, wakes every reader and waits until the session thread has ended.
    void stop();

    // Before the connections are up: recorded, 1. Afterwards: sent, 0 or the first send's
    // failure (5 for a codec name the server did not list).
    qmErrorCode change(const qmSessionParameters& change);
    void setInputHolder(bool holder) { inputHolder_.store(holder); }
    bool inputHolder() const { return inputHolder_.load(); }
    qmErrorCode refresh();
    qmErrorCode setControlValue(uint32_t value);

    // Observation, for the session window and tests.
    bool connected() const { return connected_.load(); }
    // Connected, with what was asked for before sent: changes now go out at once.
    bool live() {
        std::lock_guard<std::mutex> guard(lock_);
        return live_;
    }
    bool ended() const { return ended_.load(); }
    // Why the session ended by itself; empty while it runs or after an ordinary stop.
    std::string failure();
    bool multiThreaded() const { return multiThreaded_.load(); }
    // The display while the session thread runs (null for group sessions and after the end).
    qmDisplayThread* display() const { return displayView_.load(); }
    // The last video modes the server listed, for the screen handler.
    std::vector<std::array<double, 4>> videoModes();

    // The binding connector: binds to the interface address with port 0 (5 on failure), then
    // tries to connect every 100 ms until it succeeds (0), the abort flag is set, or 15 s have
    // passed since the first attempt (13).
    static qmErrorCode connectBound(qmSocketHandle socket, uint32_t interfaceNet, uint32_t hostNet,
                                    uint16_t port, const std::atomic<bool>& abort);


private:
    static void threadMain(void* self);
    void run();
    bool openConnections();
    bool openingExchanges();
    void applyPending(bool withScreensAndLatency);
    void singleThreadedLoop();
    void multiThreadedLoop();
    static void uiReaderMain(void* self);
    static void glReaderMain(void* self);
    void readerLoop(bool ui);
    // Reads and carries out one UI message; false once the connection has failed.
    bool serveUi();
    // Reads one image into the pipeline; false once the connection has failed.
    bool serveGl();
    void statusRoutine(const qmUiEvent& event);
    // The screen handler: the video modes the server lists.
    void screenHandler(const qmUiEvent& event);
    void eventStep();
    void waitForAbort();
    // Notes that the UI or GL connection ended while the session still ran.
    void reportLost(bool ui);
    // The session cannot go on: the reason goes to the log and, once, to the status receiver.
    void fail(const std::string& reason);
    // On the session thread: a connection lost for longer than the grace, without a stop, was
    // lost to a failure (Warnings); both lost, the session has failed.
    void checkLost();
    static constexpr std::chrono::milliseconds kLostGrace{2000};
    void cleanUp();

    // Sends parameters on the event connection; the caller holds the handlers lock.
    struct EventSender;

    qmClientSessionConfig config_;
    std::mutex lock_; // pending values, receiver, video modes
    qmSessionStatusReceiver* receiver_ = nullptr;
    qmSessionParameters pending_;
    bool statusRegistered_ = false;
    bool live_ = false; // connected and nothing pending: changes are sent at once
    std::vector<std::array<double, 4>> videoModes_;
    std::string failure_;
    struct Lost {
        std::string sent; // what the connection sent that ended it; empty when it just ended
        std::optional<std::chrono::steady_clock::time_point> at; // unset while it works
        bool warned = false;
    };
    Lost uiLost_, glLost_;

    std::atomic<bool> abort_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> joined_{false};
    std::atomic<bool> multiThreaded_{false};
    std::atomic<bool> inputHolder_{true};
    std::mutex handlersLock_; // event and GL handlers against their removal at the end
    std::mutex abortLock_;
    std::condition_variable abortWake_;

    qmSocketHandle sockets_[3] = {qmInvalidSocket, qmInvalidSocket, qmInvalidSocket}; // event, UI, GL
    std::unique_ptr<qmXClientEVProtocol> ev_;
    std::unique_ptr<qmXClientUIProtocol> ui_;
    std::unique_ptr<qmXClientGLProtocol> gl_;
    std::unique_ptr<qmDisplayThread> display_;
    std::atomic<qmDisplayThread*> displayView_{nullptr}; // display_ for other threads' looks
    std::unique_ptr<qmImagePipeline> pipeline_;
    std::unique_ptr<qmGlImageSource> glSource_;
    std::unique_ptr<qmRemoteWindows> windows_; // with a display only

    qmSemaphore sessionEnded_, glEnded_, uiEnded_;
    qmThread thread_, uiReader_, glReader_;
};
