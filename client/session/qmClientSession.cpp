#include "qmClientSession.h"

#include "qmConfigStore.h"
#include "qmDisplayThread.h"
#include "qmEventProtocol.h"
#include "qmGlProtocol.h"
#include "qmImagePipeline.h"
#include "qmMemoryDisplay.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmRPCConnection.h"
#include "qmRemoteWindows.h"
#include "qmSystem.h"
#include "qmUiProtocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::mutex factoryLock;
qmSessionDisplayFactory& factorySlot() {
    static qmSessionDisplayFactory factory;
    return factory;
}

enum { Ev = 0, Ui = 1, Gl = 2 };
const char* const lowerNames[3] = {"event connection", "UI connection", "GL connection"};

// How a lost connection ended, from what it sent last (nothing: it just ended).
std::string howItEnded(const std::string& sent) {
    return sent.empty() ? "it ended" : "it sent " + sent;
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

} // namespace

void qmSetSessionDisplayFactory(qmSessionDisplayFactory factory) {
    std::lock_guard<std::mutex> guard(factoryLock);
    factorySlot() = std::move(factory);
}

qmClientSession::qmClientSession(qmClientSessionConfig config) : config_(std::move(config)) {}

qmClientSession::~qmClientSession() { stop(); }

void qmClientSession::setStatusReceiver(qmSessionStatusReceiver* receiver) {
    std::lock_guard<std::mutex> guard(lock_);
    receiver_ = receiver;
}

qmErrorCode qmClientSession::start() {
    if (started_.exchange(true)) return AlreadyActive;
    qmErrorCode rc = thread_.start(&qmClientSession::threadMain, this);
    if (rc != NoError) {
        ended_.store(true);
        sessionEnded_.post();
    }
    return rc;
}

void qmClientSession::stop() {
    {
        std::lock_guard<std::mutex> guard(abortLock_);
        abort_.store(true);
    }
    abortWake_.notify_all();
    if (!started_.load()) return;
    // The readers wait on their sockets without a time-out: shutting the sockets down wakes
    // them. The sockets stay open (so their numbers stay ours) until the session thread closes
    // them.
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (qmSocketHandle s : sockets_)
            if (s != qmInvalidSocket) qmSocketShutdown(s, qmShutdownBoth);
    }
    if (!joined_.exchange(true)) sessionEnded_.wait();
}

void qmClientSession::threadMain(void* self) { static_cast<qmClientSession*>(self)->run(); }

qmErrorCode qmClientSession::connectBound(qmSocketHandle socket, uint32_t interfaceNet, uint32_t hostNet,
                                          uint16_t port, const std::atomic<bool>& abort) {
    if (!qmSocketBind(socket, interfaceNet, 0)) return NoEntry;
    const uint64_t frequency = qmCounterFrequency();
    const uint64_t first = qmCounterNow();
    for (;;) {
        // A host that drops packets would hold a plain connect for the system's whole retry
        // time: each attempt gets only what is left of the 15 seconds.
        const uint64_t elapsedMs = (qmCounterNow() - first) * 1000 / frequency;
        const int leftMs = elapsedMs >= 15000 ? 0 : int(15000 - elapsedMs);
        if (qmSocketConnect(socket, hostNet, port, leftMs)) return NoError;
        if (abort.load()) return ConnectionFailed;
        if ((qmCounterNow() - first) / frequency > 14) return ConnectionFailed;
        qmSleepMs(100);
    }
}

void qmClientSession::run() {
    // 1. The display, unless this is a group session.
    if (!config_.group) {
        qmSessionDisplayFactory factory;
        {
            std::lock_guard<std::mutex> guard(factoryLock);
            factory = factorySlot();
        }
        const bool desktop = config_.desktopMode;
        auto make = [factory, desktop]() -> std::unique_ptr<qmDisplay> {
            if (factory) return factory(desktop);
            return std::make_unique<qmMemoryDisplay>(desktop ? qmDisplayBase::Desktop : qmDisplayBase::Overlay);
        };
        display_ = std::make_unique<qmDisplayThread>(make, qmDisplayThread::SessionOps);
        displayView_.store(display_.get());
        windows_ = std::make_unique<qmRemoteWindows>(*display_);
        qmPixelFormat format;
        bool flag = false;
        if (!display_->displayFormat(format, flag) || format.bitsPerPixel < 15 || classify(format) == 0) {
            qmMessage(qmHalt, "Unsupported visual properties on client machine!  System needs a True Color 16-bit "
                              "visual or higher. Session will not start\n");
        }
    }
    // 2. The handlers for the session-manager version.
    ev_ = qmXClientEVProtocol::create(config_.major, config_.minor);
    ui_ = qmXClientUIProtocol::create(config_.major, config_.minor);
    gl_ = qmXClientGLProtocol::create(config_.major, config_.minor);
    if (!ev_ || !ui_ || !gl_) {
        fail(formatText("Session %s ended: this client has no session protocol for version %u.%u",
                        config_.name.c_str(), unsigned(config_.major), unsigned(config_.minor)));
        cleanUp();
        ended_.store(true);
        sessionEnded_.post();
        return;
    }
    // 3.-6. The three connections.
    if (!openConnections() || !openingExchanges()) {
        // Each failing step said why; a send that failed on the way has not.
        fail(formatText("Session %s ended: its opening exchange with the server failed",
                        config_.name.c_str()));
        cleanUp();
        ended_.store(true);
        sessionEnded_.post();
        return;
    }
    // 8. Connected.
    connected_.store(true);
    if (pipeline_) pipeline_->start();
    // 9. What was asked for before the connections came up, then the status routine. Changes
    // asked for meanwhile are kept as pending too, so that they can never overtake the older
    // ones; parameter changes go out directly only once nothing is pending.
    for (;;) {
        applyPending(true);
        std::lock_guard<std::mutex> guard(lock_);
        if (!pending_.empty()) continue;
        live_ = true;
        statusRegistered_ = true;
        break;
    }
    // 10. One thread or three.
    const char* threads = std::getenv("QM_SESSION_THREADS");
    bool multi = !config_.group;
    if (threads && !std::strcmp(threads, "1")) {
        if (multi) qmMessage(qmNotice, "QM_SESSION_THREADS=%s: session forced to be single-threaded", threads);
        multi = false;
    } else if (threads && !std::strcmp(threads, "3")) {
        if (!multi) qmMessage(qmNotice, "QM_SESSION_THREADS=%s: session forced to be multi-threaded", threads);
        multi = true;
    }
    multiThreaded_.store(multi);
    if (multi) multiThreadedLoop();
    else singleThreadedLoop();
    // 11.
    cleanUp();
    ended_.store(true);
    sessionEnded_.post();
}

bool qmClientSession::openConnections() {
    static const char* const names[3] = {"Event Connection", "UI Connection", "GL Connection"};
    int protocol = qmSocketProtocolNumber("tcp");
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (qmSocketHandle& s : sockets_) s = qmSocketCreateStream(protocol);
    }
    for (int i = 0; i < 3; ++i) {
        qmErrorCode rc = sockets_[i] == qmInvalidSocket
                             ? ConnectionFailed
                             : connectBound(sockets_[i], config_.interfaceNet, config_.hostNet,
                                            uint16_t(config_.basePort + i), abort_);
        if (rc != NoError) {
            qmMessage(qmNotice, "Could not connect to Quarvel Session Manager, aborting session [%s].", names[i]);
            const unsigned port = unsigned(uint16_t(config_.basePort + i));
            fail(rc == NoEntry
                     ? formatText("Session %s ended: the %s (port %u) could not be bound to the "
                                  "local interface address",
                                  config_.name.c_str(), lowerNames[i], port)
                     : formatText("Session %s ended: the server did not accept the %s (port %u) "
                                  "within 15 s",
                                  config_.name.c_str(), lowerNames[i], port));
            return false;
        }
        {
            // A stop that came while connecting shuts the sockets down only if it comes after
            // this check; otherwise leave before any blocking read.
            std::lock_guard<std::mutex> guard(lock_);
            if (abort_.load()) return false;
        }
        // Input events and frame acknowledgements must not wait for Nagle's algorithm; the UI
        // socket keeps the default.
        if (i != Ui) qmSocketSetNoDelay(sockets_[i], true);
    }
    return true;
}

bool qmClientSession::openingExchanges() {
    const uint8_t* key = config_.key.data();
    // Event connection.
    uint32_t caps = qmConfigStore::instance().has("QM_NO_STEREO") ? 0 : 6;
    if (display_) caps = 0; // both displays report no video-mode capabilities
    if (ev_->sendHello(sockets_[Ev], key, 8) < 0 || ev_->sendDisplayCaps(sockets_[Ev], caps) < 0) return false;

    qmPixelFormat displayFormat;
    bool displayFlag = false;
    const bool haveDisplay = display_ && display_->displayFormat(displayFormat, displayFlag);

    // Each message the server owes in the opening exchanges must come within the time-out: a
    // server that accepted and went silent would otherwise hold the session thread (and so the
    // session's stop) until someone stops it.
    const int timeoutSeconds = qmServerTimeoutSeconds();
    auto answered = [&](int which, const auto& receive) {
        const uint64_t frequency = qmCounterFrequency();
        const uint64_t begin = qmCounterNow();
        const int ready = qmSocketWaitReadable(sockets_[which], timeoutSeconds * 1000);
        const int leftMs =
            std::max(0, timeoutSeconds * 1000 - int((qmCounterNow() - begin) * 1000 / frequency));
        if (ready == 1 && receive(leftMs)) return true;
        if (ready == 0)
            fail(formatText(
                "Session %s ended: the %s did not answer its opening exchange within %d s",
                config_.name.c_str(), lowerNames[which], timeoutSeconds));
        else
            fail(formatText(
                "Session %s ended: the %s ended or sent an opening message that could not be "
                "read",
                config_.name.c_str(), lowerNames[which]));
        return false;
    };

    // UI connection.
    qmFormatOffer offer;
    qmCodecTable table;
    if (!ui_->sendHello(sockets_[Ui], key, 8) ||
        !answered(Ui, [&](int ms) { return ui_->receiveFormatOffer(sockets_[Ui], offer, ms); }))
        return false;
    qmPixelFormat d = haveDisplay ? displayFormat : offer.format;
    bool h = haveDisplay ? displayFlag : offer.flag;
    qmPixelFormat stream = offer.fixed ? offer.format : d;
    bool streamFlag = offer.fixed ? offer.flag : h;
    if (!ui_->sendFormatReply(sockets_[Ui], stream, streamFlag)) return false;
    if (windows_) windows_->setFormats(stream, streamFlag, d, h);
    if (!ui_->sendCodecOffer(sockets_[Ui]) ||
        !answered(Ui, [&](int ms) { return ui_->receiveCodecTable(sockets_[Ui], table, ms); }))
        return false;

    // GL connection.
    if (!gl_->sendHello(sockets_[Gl], key, 8) ||
        !answered(Gl, [&](int ms) { return gl_->receiveFormatOffer(sockets_[Gl], offer, ms); }))
        return false;
    d = haveDisplay ? displayFormat : offer.format;
    h = haveDisplay ? displayFlag : offer.flag;
    stream = offer.format;
    streamFlag = offer.flag;
    if (offer.fixed) {
        if (!gl_->sendFormatReply(sockets_[Gl], offer.format, offer.flag)) return false;
    } else {
        if (!gl_->sendFormatReply(sockets_[Gl], d, h)) return false;
        stream = d;
        streamFlag = h;
    }
    std::vector<std::string> names;
    qmModuleRegistry& types = qmCompressorTypes();
    for (size_t i = 0; i < qmModuleCount(types); ++i) names.push_back(qmModuleAt(types, i)->typeName());
    if (!gl_->sendCodecOffer(sockets_[Gl], names) ||
        !answered(Gl, [&](int ms) { return gl_->receiveCodecTable(sockets_[Gl], table, ms); }))
        return false;

    // The GL connection's pipeline, fed from its socket.
    glSource_ = std::make_unique<qmGlImageSource>(*gl_, sockets_[Gl]);
    pipeline_ = std::make_unique<qmImagePipeline>();
    pipeline_->setSource(glSource_.get());
    pipeline_->setStreamFormat(stream, streamFlag);
    pipeline_->setDisplayFormat(d, h);
    pipeline_->setCodecTable(table);
    if (display_) pipeline_->setDisplay(display_.get());
    if (windows_) {
        qmImagePipeline* pipeline = pipeline_.get();
        windows_->setWindowHook([pipeline](int32_t window, bool registered) {
            if (registered)
                pipeline->windowArrived(window);
            else
                pipeline->windowGone(window);
        });
    }
    return true;
}

namespace {
qmErrorCode sent(long n) {
    return n < 0 ? ConnectionFailed : NoError;
}
} // namespace

struct qmClientSession::EventSender {
    qmClientSession& session;

    qmXClientEVProtocol* events() const { return session.ev_.get(); }
    qmSocketHandle socket() const { return session.sockets_[Ev]; }

    qmErrorCode sendCompressor(const char* name) {
        if (!events() || !session.gl_) return NoEntry;
        int32_t id = -1;
        if (name && !session.gl_->compressorId(name, id)) return NoEntry;
        return sent(events()->sendCompressor(socket(), id));
    }
    qmErrorCode sendSpoiling(uint32_t mode) {
        return events() ? sent(events()->sendSpoiling(socket(), mode)) : NoEntry;
    }
    qmErrorCode sendZlib(bool on) {
        if (!events()) return NoEntry;
        return events()->sendZlib(socket(), on) ? NoError : ConnectionFailed;
    }
    qmErrorCode sendScreens(const std::vector<uint32_t>& screens) {
        return events() ? sent(events()->sendScreens(socket(), screens)) : NoEntry;
    }
    qmErrorCode sendModeratedInput(bool on) {
        return events() ? sent(events()->sendModeratedInput(socket(), on ? 1 : 0)) : NoEntry;
    }
    qmErrorCode sendLatency(uint32_t value) {
        return events() ? sent(events()->sendLatency(socket(), value)) : NoEntry;
    }
};

void qmClientSession::applyPending(bool withScreensAndLatency) {
    qmSessionParameters p;
    {
        std::lock_guard<std::mutex> guard(lock_);
        p = pending_.take(withScreensAndLatency);
    }
    if (p.empty()) return;
    std::lock_guard<std::mutex> h(handlersLock_);
    EventSender sender{*this};
    (void)p.sendTo(sender);
}

// ---- loops ------------------------------------------------------------------------------------

void qmClientSession::eventStep() {
    if (!display_) return;
    while (display_->pendingEvents() > 0) {
        qmInputEvent input = display_->nextEvent();
        const bool userInput = input.type == qmInputType::Key || input.type == qmInputType::Pointer;
        if (userInput && !inputHolder_.load()) continue;
        ev_->sendInput(sockets_[Ev], input);
    }
}

void qmClientSession::singleThreadedLoop() {
    bool uiAlive = true, glAlive = true;
    while (!abort_.load()) {
        eventStep();
        checkLost();
        bool uiReady = uiAlive && qmSocketWaitReadable(sockets_[Ui], 0) == 1;
        bool glReady = glAlive && qmSocketWaitReadable(sockets_[Gl], 0) == 1;
        if (!uiReady && !glReady) {
            std::unique_lock<std::mutex> guard(abortLock_);
            abortWake_.wait_for(guard, std::chrono::milliseconds(10), [&] { return abort_.load(); });
            continue;
        }
        if (uiReady && !abort_.load() && !(uiAlive = serveUi())) reportLost(true);
        if (glReady && !abort_.load() && !(glAlive = serveGl())) reportLost(false);
        qmYield();
    }
    qmSocketShutdown(sockets_[Ev], qmShutdownBoth);
}

void qmClientSession::multiThreadedLoop() {
    bool uiStarted = uiReader_.start(&qmClientSession::uiReaderMain, this) == NoError;
    bool glStarted = glReader_.start(&qmClientSession::glReaderMain, this) == NoError;
    while (!abort_.load()) {
        eventStep();
        checkLost();
        std::unique_lock<std::mutex> guard(abortLock_);
        abortWake_.wait_for(guard, std::chrono::milliseconds(10), [&] { return abort_.load(); });
    }
    qmSocketShutdown(sockets_[Ev], qmShutdownBoth);
    // Wake the readers before waiting for them.
    qmSocketShutdown(sockets_[Ui], qmShutdownBoth);
    qmSocketShutdown(sockets_[Gl], qmShutdownBoth);
    if (uiStarted) uiEnded_.wait();
    if (glStarted) glEnded_.wait();
}

void qmClientSession::uiReaderMain(void* self) {
    auto* s = static_cast<qmClientSession*>(self);
    s->readerLoop(true);
    s->uiEnded_.post();
}

void qmClientSession::glReaderMain(void* self) {
    auto* s = static_cast<qmClientSession*>(self);
    s->readerLoop(false);
    s->glEnded_.post();
}

void qmClientSession::readerLoop(bool ui) {
    qmSocketHandle socket = sockets_[ui ? Ui : Gl];
    while (!abort_.load()) {
        if (qmSocketWaitReadable(socket, -1) != 1) break;
        if (abort_.load()) break;
        if (!(ui ? serveUi() : serveGl())) {
            reportLost(ui);
            break;
        }
        qmYield();
    }
    // A failed connection can only report its end again: wait for the stop instead of spinning.
    waitForAbort();
}

void qmClientSession::reportLost(bool ui) {
    // A stop shuts the sockets down on purpose; anything else is the server's doing.
    if (abort_.load()) return;
    const std::string sent = ui ? ui_->failure() : std::string();
    // A server that ends a session in order closes these connections too, and its termination
    // notice may come a moment later on the session manager's connection: whether this was a
    // failure is said by the session thread once that moment has passed (checkLost).
    qmMessage(qmInfo, "Session %s: the %s ended (%s)", config_.name.c_str(),
              lowerNames[ui ? Ui : Gl], howItEnded(sent).c_str());
    // Nothing more is read from it: the server sees the connection end rather than a reader
    // that stopped listening.
    std::lock_guard<std::mutex> guard(lock_);
    qmSocketShutdown(sockets_[ui ? Ui : Gl], qmShutdownBoth);
    Lost& lost = ui ? uiLost_ : glLost_;
    lost.sent = sent;
    lost.at = std::chrono::steady_clock::now();
}

void qmClientSession::checkLost() {
    const auto now = std::chrono::steady_clock::now();
    std::string uiSent, glSent;
    bool warnUi = false, warnGl = false, both = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto due = [&](Lost& l) {
            if (!l.at || l.warned || now - *l.at < kLostGrace) return false;
            l.warned = true;
            return true;
        };
        warnUi = due(uiLost_);
        warnGl = due(glLost_);
        both = uiLost_.warned && glLost_.warned;
        uiSent = uiLost_.sent;
        glSent = glLost_.sent;
    }
    if (!warnUi && !warnGl) return;
    if (abort_.load()) return;
    if (warnUi) {
        if (!uiSent.empty())
            qmMessage(qmWarning, "Session %s: the UI connection sent %s", config_.name.c_str(),
                      uiSent.c_str());
        qmMessage(qmWarning, "Session %s: the UI connection failed, no more window changes",
                  config_.name.c_str());
    }
    if (warnGl)
        qmMessage(qmWarning, "Session %s: the GL connection failed, no more images",
                  config_.name.c_str());
    // With neither windows nor images the session shows nothing any more.
    if (both)
        fail(formatText(
            "Session %s ended: the UI connection failed (%s) and the GL connection failed (%s)",
            config_.name.c_str(), howItEnded(uiSent).c_str(), howItEnded(glSent).c_str()));
}

void qmClientSession::fail(const std::string& reason) {
    // A stop ends the connections on purpose: that is no failure.
    if (abort_.load()) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (!failure_.empty()) return;
    failure_ = reason;
    qmMessage(qmWarning, "%s", reason.c_str());
    if (receiver_) receiver_->sessionFailed(*this, reason);
}

std::string qmClientSession::failure() {
    std::lock_guard<std::mutex> guard(lock_);
    return failure_;
}

void qmClientSession::waitForAbort() {
    std::unique_lock<std::mutex> guard(abortLock_);
    abortWake_.wait(guard, [&] { return abort_.load(); });
}

bool qmClientSession::serveGl() {
    if (!pipeline_) return false;
    pipeline_->pushInput();
    return !glSource_->failed();
}

// ---- UI connection ----------------------------------------------------------------------------

bool qmClientSession::serveUi() {
    qmUiEventKind kind = qmUiEventKind::None;
    qmUiEvent event;
    if (ui_->receiveEvent(sockets_[Ui], kind, event) != NoError) return false;
    switch (kind) {
    case qmUiEventKind::None:
        break;
    case qmUiEventKind::SessionState:
        // Reported even without a display; everything else needs one.
        statusRoutine(event);
        break;
    case qmUiEventKind::VideoModes:
        if (display_) screenHandler(event);
        break;
    default:
        if (windows_) windows_->apply(event);
        break;
    }
    return true;
}

void qmClientSession::screenHandler(const qmUiEvent& event) {
    // Stereo video modes are not switched by this client; the list is kept for those who ask.
    std::lock_guard<std::mutex> guard(lock_);
    videoModes_.clear();
    for (const auto& m : event.modes)
        videoModes_.push_back({double(m.first), double(m.second), m.refresh, double(m.stereo)});
}

void qmClientSession::statusRoutine(const qmUiEvent& event) {
    bool registered;
    {
        std::lock_guard<std::mutex> guard(lock_);
        registered = statusRegistered_;
    }
    if (!registered) return;
    applyPending(false);
    std::optional<std::string> name;
    std::string found = gl_->compressorName(event.state.compressor);
    if (!found.empty()) name = found;
    std::lock_guard<std::mutex> guard(lock_);
    const qmUiEvent::State& st = event.state;
    if (receiver_) receiver_->sessionStatus(*this, name, st.spoiling, st.zlib, st.activeUser, st.moderated);
}

// ---- parameters -------------------------------------------------------------------------------

qmErrorCode qmClientSession::change(const qmSessionParameters& change) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!live_) {
            pending_.merge(change);
            return InvalidArgument;
        }
    }
    std::lock_guard<std::mutex> h(handlersLock_);
    EventSender sender{*this};
    return change.sendTo(sender);
}

qmErrorCode qmClientSession::refresh() {
    std::lock_guard<std::mutex> h(handlersLock_);
    if (!connected_.load() || !ev_) return NoError;
    return sent(ev_->sendExposeAll(sockets_[Ev]));
}

qmErrorCode qmClientSession::setControlValue(uint32_t value) {
    std::lock_guard<std::mutex> h(handlersLock_);
    if (!connected_.load() || !ev_) return NoError;
    return sent(ev_->sendSessionValue(sockets_[Ev], value));
}

std::vector<std::array<double, 4>> qmClientSession::videoModes() {
    std::lock_guard<std::mutex> guard(lock_);
    return videoModes_;
}

// ---- clean-up ---------------------------------------------------------------------------------

void qmClientSession::cleanUp() {
    if (windows_) windows_->setWindowHook(nullptr);
    if (pipeline_) pipeline_->stop();
    pipeline_.reset();
    glSource_.reset();
    // Windows this session made leave the registry with the display.
    windows_.reset();
    {
        // Parameter changes from other threads use the event and GL handlers under this lock.
        std::lock_guard<std::mutex> h(handlersLock_);
        ev_.reset();
        gl_.reset();
    }
    ui_.reset();
    displayView_.store(nullptr);
    display_.reset();
    std::lock_guard<std::mutex> guard(lock_);
    for (qmSocketHandle& s : sockets_) {
        if (s == qmInvalidSocket) continue;
        qmSocketShutdown(s, qmShutdownBoth);
        qmSocketClose(s);
        s = qmInvalidSocket;
    }
}
