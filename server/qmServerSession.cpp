#include "qmServerSession.h"

#include "qmServerAccept.h"
#include "qmServerStream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

bool qmServerClientLink::send(const qmRPCMessage& message) {
    std::lock_guard<std::mutex> guard(lock);
    if (!alive) return false;
    return message.marshalAndSend(socket, buffer) >= 0;
}

qmServerSession::qmServerSession(std::string name, uint32_t id, bool collaborative,
                                 std::string program, bool verbose, bool record)
    : name_(std::move(name)), id_(id), collaborative_(collaborative), program_(std::move(program)),
      verbose_(verbose), record_(record) {}

qmServerSession::~qmServerSession() {
    qmServerSession::stop();
}

void qmServerSession::say(const std::string& line) {
    if (verbose_) std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
    if (record_) qmServerRecordLine(line);
}

bool qmServerSession::listen(int listenDelayMs, bool neverListen) {
    uint32_t any = 0;
    // The three ports are bound at once and kept; a late start only delays their listening, so
    // nothing else (a connection's local port, say) can take one meanwhile.
    const bool late = listenDelayMs > 0 || neverListen;
    for (int attempt = 0; attempt < 64; ++attempt) {
        qmSocketHandle ports[3] = {qmSocketBind(any, 0), qmInvalidSocket, qmInvalidSocket};
        if (ports[0] == qmInvalidSocket) return false;
        const uint16_t base = qmSocketLocalPort(ports[0]);
        bool ok = base != 0 && base <= 65533;
        for (int kind = 1; kind < 3 && ok; ++kind)
            ok = (ports[kind] = qmSocketBind(any, uint16_t(base + kind))) != qmInvalidSocket;
        for (int kind = 0; kind < 3 && ok && !late; ++kind)
            ok = qmSocketStartListening(ports[kind], 8);
        if (!ok) {
            for (qmSocketHandle p : ports)
                if (p != qmInvalidSocket) qmSocketClose(p);
            continue;
        }
        basePort_ = base;
        for (int kind = 0; kind < 3; ++kind) {
            listeners_[kind] = ports[kind];
            listening_[kind] = !late;
        }
        if (!neverListen)
            for (int kind = 0; kind < 3; ++kind)
                spawn([this, kind, listenDelayMs] { acceptLoop(kind, listenDelayMs); });
        return true;
    }
    return false;
}

std::array<uint8_t, 8> qmServerSession::addMember(uint32_t userId, std::string user,
                                                  std::string host,
                                                  std::shared_ptr<qmServerClientLink> link) {
    std::unique_ptr<qmServerMember> m = newMember();
    m->userId = userId;
    m->user = std::move(user);
    m->host = std::move(host);
    m->link = std::move(link);
    // The key is all that admits a connection to the session's ports: nobody may guess it.
    std::random_device random;
    for (uint8_t& b : m->key)
        b = uint8_t(random());
    std::lock_guard<std::mutex> guard(lock_);
    members_.push_back(std::move(m));
    return members_.back()->key;
}

std::vector<qmServerSession::UserEntry> qmServerSession::users() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<UserEntry> out;
    for (auto& m : members_)
        out.push_back({m->userId, m->user, m->host});
    return out;
}

void qmServerSession::notifyAll(const qmRPCMessage& message) {
    std::vector<std::shared_ptr<qmServerClientLink>> links;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& m : members_)
            if (m->link && std::find(links.begin(), links.end(), m->link) == links.end())
                links.push_back(m->link);
    }
    for (auto& l : links)
        l->send(message);
}

std::shared_ptr<qmServerClientLink> qmServerSession::masterLink() {
    std::lock_guard<std::mutex> guard(lock_);
    return members_.empty() ? nullptr : members_.front()->link;
}

void qmServerSession::spawn(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_.load()) return;
    threads_.emplace_back(std::move(work));
}

void qmServerSession::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_.store(true);
        for (qmSocketHandle l : listeners_)
            if (l != qmInvalidSocket) qmSocketShutdown(l, qmShutdownBoth);
        for (qmSocketHandle s : sockets_)
            qmSocketShutdown(s, qmShutdownBoth);
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    std::lock_guard<std::mutex> guard(lock_);
    for (qmSocketHandle& l : listeners_) {
        if (l != qmInvalidSocket) qmSocketClose(l);
        l = qmInvalidSocket;
    }
    for (qmSocketHandle s : sockets_)
        qmSocketClose(s);
    if (!sockets_.empty()) qmServerConnectionEnded();
    sockets_.clear();
}

void qmServerSession::acceptLoop(int kind, int listenDelayMs) {
    if (!listening_[kind]) {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait_for(guard, std::chrono::milliseconds(listenDelayMs),
                       [&] { return stopping_.load(); });
        if (stopping_.load() || !qmSocketStartListening(listeners_[kind], 8)) return;
        listening_[kind] = true;
    }
    while (!stopping_.load()) {
        qmSocketHandle s = qmServerAccept(listeners_[kind], [&] { return stopping_.load(); });
        if (s == qmInvalidSocket) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_.load()) {
                qmSocketClose(s);
                return;
            }
            sockets_.push_back(s);
            // A frame goes out in several writes, and acknowledgements and input are small:
            // Nagle's algorithm would hold each tail back for the peer's delayed ACK.
            qmSocketSetNoDelay(s, true);
            threads_.emplace_back([this, kind, s] { serveConnection(kind, s); });
        }
    }
}

void qmServerSession::serveConnection(int kind, qmSocketHandle socket) {
    // The hello: connection kind (1 event, 2 UI, 3 GL) and the member's 8-byte key.
    qmRPCBuffer in(qmSessionStreamLimits);
    std::unique_ptr<qmRPCMessage> message;
    uint8_t helloKind = 0;
    std::vector<uint8_t> key;
    bool ok = false;
    if (kind == 0) {
        EventMessages35 set;
        if (receiveOne(socket, set, in, message))
            if (auto* h = dynamic_cast<EventHello*>(message.get())) {
                helloKind = h->kind;
                key.assign(h->key.bytes, h->key.bytes + h->key.count);
                ok = true;
            }
    } else if (kind == 1) {
        UiMessages35 set;
        if (receiveOne(socket, set, in, message))
            if (auto* h = dynamic_cast<UiHello*>(message.get())) {
                helloKind = h->kind;
                key.assign(h->key.bytes, h->key.bytes + h->key.count);
                ok = true;
            }
    } else {
        GlMessages35 set;
        if (receiveOne(socket, set, in, message))
            if (auto* h = dynamic_cast<GlHello*>(message.get())) {
                helloKind = h->kind;
                key.assign(h->key.bytes, h->key.bytes + h->key.count);
                ok = true;
            }
    }
    qmServerMember* member = nullptr;
    if (ok && helloKind == kind + 1 && key.size() == 8) {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& m : members_)
            if (std::equal(key.begin(), key.end(), m->key.begin()) && !m->taken[kind]) {
                m->taken[kind] = true;
                member = m.get();
            }
    }
    static const char* const names[3] = {"event", "UI", "GL"};
    if (!member) {
        say("REJECTED " + std::string(names[kind]) + " connection (kind " +
            std::to_string(helloKind) + ")");
        qmSocketShutdown(socket, qmShutdownBoth);
        return;
    }
    say("CONNECTED " + std::to_string(member->userId) + " " + names[kind]);
    serve(qmServerConnection(kind), *member, socket);
    qmSocketShutdown(socket, qmShutdownBoth);
}

void qmServerSession::serveEvents(qmServerMember& m, qmSocketHandle socket, uint16_t minor,
                                  const EventHandler& other) {
    EventMessages34 set34;
    EventMessages35 set35;
    qmRPCMessageSet& set = minor == 4 ? static_cast<qmRPCMessageSet&>(set34) : set35;
    qmRPCBuffer in(qmSessionStreamLimits);
    while (!stopping()) {
        std::unique_ptr<qmRPCMessage> message;
        long n = set.receiveById(socket, message, in);
        if (set.takeError()) {
            say("EVENT " + std::to_string(m.userId) + " unknown message id " +
                std::to_string(set.badId()));
            return;
        }
        if (n <= 0 || !message) return;
        say("EVENT " + std::to_string(m.userId) + " " + message->describe());
        std::unique_lock<std::mutex> guard(lock_);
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
                for (auto& each : members_)
                    each->stateDirty = true;
            }
            break;
        case EventExpose::kId:
            m.repaint = true;
            break;
        case EventSetLatency::kId:
            // The last of the settings a client sends once its connections are up.
            m.settled = true;
            break;
        default:
            other(*message, !moderated_ || m.userId == activeUser_, guard);
            break;
        }
        if (guard.owns_lock()) guard.unlock();
        wake_.notify_all();
    }
}

bool qmServerSession::sendState(qmServerMember& m, qmSocketHandle socket, qmRPCBuffer& out,
                                uint16_t minor) {
    int32_t codec;
    uint32_t spoiling, active;
    bool zlib, moderated;
    {
        std::lock_guard<std::mutex> guard(lock_);
        codec = m.codec;
        spoiling = m.spoiling;
        zlib = m.zlib;
        moderated = moderated_;
        active = activeUser_;
        m.stateDirty = false;
    }
    if (minor == 4)
        return UiSessionState34(
                   {id_, codec, uint16_t(spoiling), active, uint16_t(moderated ? 1 : 0)})
                   .marshalAndSend(socket, out) > 0;
    return UiSessionState35({id_, codec, uint16_t(spoiling), active, uint16_t(moderated ? 1 : 0),
                             uint16_t(zlib ? 1 : 0)})
               .marshalAndSend(socket, out) > 0;
}
