#include "qmServerSessionManager.h"

#include "qmAuthMessages.h"
#include "qmAuthPamToken.h"
#include "qmServerStream.h"
#include "qmSessionManagerMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

bool qmServerReadUsers(const char* path, std::map<std::string, std::string>& users) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        users[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return true;
}

namespace {

// What a version's server reads: the handshake, the authentication exchange and its requests.
using Requests35 = qmRPCMessageSetOf<VersionReq, AuthTypeReq, AuthTokenReq, AuthResultReq, GetServerInfoReq,
                                     StartExplicitSessionReq, StartSessionReq35, StartGroupSessionReq35,
                                     JoinSessionReq, StopSessionReq, JoinRequestAnswer>;
using Requests34 = qmRPCMessageSetOf<VersionReq, AuthTypeReq, AuthTokenReq, AuthResultReq, GetServerInfoReq,
                                     GetServerFlagReq, StartSessionReq34, StartGroupSessionReq34, JoinSessionReq,
                                     StopSessionReq, JoinRequestAnswer>;

constexpr const char* kUserPrompt = "User:";
constexpr const char* kPasswordPrompt = "Password:";

} // namespace

class qmServerClient {
  public:
    qmServerClient(qmServerSessionManager& manager, qmSocketHandle socket)
        : manager_(manager), options_(manager.options()), socket_(socket),
          link_(std::make_shared<qmServerClientLink>()) {
        link_->socket = socket;
    }
    ~qmServerClient() {
        // Sessions may still hold the link: nothing goes out on the socket once it closes.
        std::lock_guard<std::mutex> guard(link_->lock);
        link_->alive = false;
    }

    void run() {
        Requests35 set35;
        Requests34 set34;
        for (;;) {
            qmRPCMessageSet& set = options_.major == 3 && options_.minor == 4 ? static_cast<qmRPCMessageSet&>(set34)
                                                                              : static_cast<qmRPCMessageSet&>(set35);
            std::unique_ptr<qmRPCMessage> message;
            long n = set.receiveById(socket_, message, in_);
            if (n < 0) return; // closed, or a message that could not be read
            if (!message) {
                std::fprintf(stderr, "%s: unknown message id 0x%08x, closing\n",
                             options_.program.c_str(), set.badId());
                return;
            }
            if (options_.verbose)
                std::fprintf(stderr, "%s: %s\n", options_.program.c_str(),
                             message->describe().c_str());
            if (!handle(*message)) return;
        }
    }

private:
    bool send(const qmRPCMessage& m) { return link_->send(m); }

    bool handle(qmRPCMessage& m) {
        switch (m.getId()) {
        case VersionReq::kId:
            return send(VersionRep({0, options_.major, options_.minor}));
        case AuthTypeReq::kId:
            return send(AuthTypeRep({0, options_.authTag.c_str()}));
        case AuthTokenReq::kId:
            return token(static_cast<AuthTokenReq&>(m));
        case AuthResultReq::kId:
            return send(AuthResultRep({loggedIn_ ? 0u : uint32_t(AuthorizationFailed), loggedIn_ ? options_.pipes : 0u}));
        case GetServerInfoReq::kId:
            if (options_.minor == 4) return send(GetServerInfoRep34({0, 1}));
            else {
                const char* names[] = {options_.program.c_str()};
                return send(GetServerInfoRep35({0, 1, options_.collaborative ? 1u : 0u, 0,
                                                options_.program.c_str(),
                                                qmRPCArray<const char*>{1, names}}));
            }
        case GetServerFlagReq::kId:
            return send(GetServerFlagRep({0, options_.collaborative ? 1u : 0u}));
        case StartSessionReq35::kId: {
            if (options_.minor == 4) {
                auto& r = static_cast<StartSessionReq34&>(m);
                return start(r.sessionName, r.collaborative != 0, false, r.screens, r.clientHost);
            }
            auto& r = static_cast<StartSessionReq35&>(m);
            return start(r.sessionName, r.collaborative != 0, r.desktopSharing != 0, r.screens, r.clientHost);
        }
        case StartGroupSessionReq35::kId: {
            if (options_.minor == 4) {
                auto& r = static_cast<StartGroupSessionReq34&>(m);
                return start(r.sessionName, false, false, r.screens, r.clientHost);
            }
            auto& r = static_cast<StartGroupSessionReq35&>(m);
            return start(r.sessionName, r.collaborative != 0, false, r.screens, r.clientHost);
        }
        case StartExplicitSessionReq::kId: {
            auto& r = static_cast<StartExplicitSessionReq&>(m);
            return start(r.sessionName, r.collaborative != 0, false, {}, r.clientHost);
        }
        case JoinSessionReq::kId:
            return join(static_cast<JoinSessionReq&>(m).sessionName, static_cast<JoinSessionReq&>(m).clientHost);
        case StopSessionReq::kId:
            return stop(static_cast<StopSessionReq&>(m).sessionName);
        case JoinRequestAnswer::kId: {
            auto& a = static_cast<JoinRequestAnswer&>(m);
            {
                std::lock_guard<std::mutex> guard(manager_.lock_);
                auto it = manager_.answers_.find(a.requestId);
                if (it != manager_.answers_.end()) it->second = a.accepted ? 1 : 0;
            }
            manager_.answered_.notify_all();
            return true;
        }
        default:
            return false;
        }
    }

    // The relay: a token without an answer to the password prompt is answered with the prompts
    // (17); the answers are checked against the users.
    bool token(const AuthTokenReq& request) {
        std::string user, password;
        bool answered = false;
        if (options_.authTag == qmAuthPamTag) {
            qmAuthFieldList fields = qmAuthPamUnpack(request.token.data, request.token.length);
            for (const qmAuthField& f : fields) {
                if (f.label == kPasswordPrompt) {
                    answered = true;
                    password = f.value.value_or("");
                } else if (f.label == kUserPrompt || f.label == qmAuthPamUserPrompt) {
                    user = f.value.value_or("");
                }
            }
            if (!answered) {
                qmAuthFieldList prompts{{kUserPrompt, user.empty() ? std::nullopt : std::optional<std::string>(user), false},
                                        {kPasswordPrompt, std::nullopt, true}};
                std::vector<uint8_t> bytes = qmAuthPamPack(prompts);
                return send(AuthTokenRep({uint32_t(NeedToTryAgain), "Password required",
                                          qmRPCBlob{uint32_t(bytes.size()), bytes.data()}}));
            }
        } else {
            // Other modules send "name:password".
            std::string text(reinterpret_cast<const char*>(request.token.data), request.token.length);
            size_t colon = text.find(':');
            user = text.substr(0, colon);
            if (colon != std::string::npos) password = text.substr(colon + 1);
        }
        uint32_t status = NoError;
        if (options_.checkLogin) {
            if (!options_.checkLogin(user, password)) status = AuthorizationFailed;
        } else if (options_.haveUsers) {
            auto it = options_.users.find(user);
            if (it == options_.users.end()) status = NoEntry;
            else if (it->second != password) status = AuthorizationFailed;
        }
        if (status == NoError) {
            loggedIn_ = true;
            user_ = user;
        }
        return send(AuthTokenRep({status, status ? "Login incorrect" : "Welcome", qmRPCBlob{}}));
    }

    bool outcome(uint32_t status, uint32_t sessionId, const char* name, bool desktop,
                 const qmRPCArray<uint32_t>& screenIds, uint16_t basePort, const std::array<uint8_t, 8>& key) {
        std::vector<qmScreenRecord> screens;
        for (uint32_t i = 0; i < screenIds.count && screens.size() < 0xFFFF; ++i)
            screens.push_back(
                {uint16_t(screenIds.items[i]), options_.screenWidth, options_.screenHeight, 1});
        return send(SessionOutcomeNotice({status, sessionId, userId_, basePort, qmRPCByteList{8, key.data()}, name,
                                          qmRPCArray<qmScreenRecord, uint16_t>{uint16_t(screens.size()),
                                                                               screens.empty() ? nullptr : screens.data()},
                                          uint16_t(desktop ? 1 : 0)}));
    }

    void userList(const std::shared_ptr<qmServerSession>& session) {
        std::vector<qmServerSession::UserEntry> users = session->users();
        std::vector<qmUserRecord> records;
        for (auto& u : users) records.push_back({u.userId, u.user.c_str(), u.host.c_str()});
        session->notifyAll(UserListNotice({session->name().c_str(),
                                           qmRPCArray<qmUserRecord>{uint32_t(records.size()), records.data()}}));
    }

    bool start(const char* name, bool collaborative, bool desktop, const qmRPCArray<uint32_t>& screens,
               const char* host) {
        if (options_.hostile == "no-outcome") return true; // heard, never answered
        std::string key = name ? name : "";
        uint32_t status = NoError, id = 0;
        std::shared_ptr<qmServerSession> session;
        {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            if (!loggedIn_) status = AuthorizationFailed;
            else if (manager_.sessions_.count(key)) status = AlreadyActive;
            else id = manager_.nextSessionId_++;
        }
        userId_ = 1;
        std::array<uint8_t, 8> sessionKey{};
        if (status == NoError) {
            session = manager_.factory_(
                {key, id, collaborative, desktop, options_.minor, options_.verbose});
            qmServerSessionManager* manager = &manager_;
            if (session)
                session->onFinished = [manager](std::shared_ptr<qmServerSession> s) {
                    manager->endSession(s, true);
                };
            if (!session || !session->open())
                status = NotEnoughResources;
            else {
                sessionKey = session->addMember(userId_, user_, host ? host : "", link_);
            }
        }
        if (status == NoError) {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            if (manager_.sessions_.count(key)) status = AlreadyActive;
            else {
                manager_.sessions_[key] = {user_, collaborative, id, 1, session};
                own_ = key;
            }
        }
        if (status != NoError && session) {
            session->stop();
            session.reset();
        }
        const uint16_t basePort = session ? session->basePort() : 0;
        if (!outcome(status, id, name, desktop, screens, basePort, sessionKey)) return false;
        if (options_.hostile == "double-outcome") return outcome(status, id, name, desktop, screens, basePort, sessionKey);
        if (options_.hostile == "stranger-termination")
            return send(SessionNotice({1, "no-such-session", "Session terminated"}));
        return true;
    }

    bool join(const char* name, const char* host) {
        if (options_.hostile == "no-outcome") return true;
        std::string key = name ? name : "";
        uint32_t status = NoError, id = 0, requestId = 0;
        std::shared_ptr<qmServerSession> session;
        {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            auto it = manager_.sessions_.find(key);
            if (!loggedIn_) status = AuthorizationFailed;
            else if (it == manager_.sessions_.end()) status = NoEntry;
            else if (!it->second.collaborative) status = JoinRejected;
            else {
                id = it->second.id;
                session = it->second.running;
                requestId = manager_.nextRequestId_++;
                manager_.answers_[requestId] = -1;
            }
        }
        if (status == NoError && options_.joinRequests) {
            // The master decides: a join request notice, then its answer (30 s at most).
            std::shared_ptr<qmServerClientLink> master = session->masterLink();
            bool asked = master && master->send(JoinRequestNotice({name, requestId, user_.c_str(), host ? host : ""}));
            std::unique_lock<std::mutex> guard(manager_.lock_);
            if (asked)
                manager_.answered_.wait_for(guard, std::chrono::seconds(30),
                                            [&] { return manager_.answers_[requestId] != -1; });
            int answer = manager_.answers_[requestId];
            manager_.answers_.erase(requestId);
            auto it = manager_.sessions_.find(key);
            if (answer != 1 || it == manager_.sessions_.end() || it->second.running != session) status = JoinRejected;
            else userId_ = ++it->second.members;
        } else if (status == NoError) {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            manager_.answers_.erase(requestId);
            auto it = manager_.sessions_.find(key);
            if (it == manager_.sessions_.end() || it->second.running != session) status = NoEntry;
            else userId_ = ++it->second.members;
        }
        std::array<uint8_t, 8> sessionKey{};
        if (status == NoError) {
            sessionKey = session->addMember(userId_, user_, host ? host : "", link_);
            own_ = key;
        }
        bool ok = outcome(status, id, name, false, {}, session && status == NoError ? session->basePort() : 0, sessionKey);
        if (ok && status == NoError && options_.joinRequests) userList(session);
        return ok;
    }

    bool stop(const char* name) {
        if (options_.record) qmServerRecordLine(std::string("StopSession ") + (name ? name : ""));
        if (options_.hostile == "silent-stop") return true; // heard, never answered
        if (options_.hostile == "huge-length-manager") {
            // Before the reply a notice whose session name claims 0x7FFFFFF0 bytes (stopping
            // "huge") or 0xFFF0, which the client's caps allow; 8 of them are sent, then nothing.
            const bool huge = name && std::string(name) == "huge";
            uint8_t bytes[20] = {};
            auto put = [&](size_t at, uint32_t value) {
                for (int i = 0; i < 4; ++i)
                    bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
            };
            put(0, SessionNotice::kId);
            put(4, 1);
            put(8, huge ? 0x7FFFFFF0u : 0xFFF0u);
            std::fill(bytes + 12, bytes + 20, uint8_t('x'));
            std::lock_guard<std::mutex> guard(link_->lock);
            return link_->alive && sendAll(socket_, bytes, sizeof bytes) == long(sizeof bytes);
        }
        std::string key = name && *name ? name : own_;
        std::shared_ptr<qmServerSession> session;
        bool found;
        {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            auto it = manager_.sessions_.find(key);
            found = it != manager_.sessions_.end();
            if (found) session = it->second.running;
        }
        if (!send(StopSessionRep({found ? 0u : uint32_t(NoEntry)}))) return false;
        if (!found) return true;
        if (key == own_) own_.clear();
        if (session) manager_.endSession(session, true);
        else send(SessionNotice({1, key.c_str(), "Session terminated"}));
        return true;
    }

    qmServerSessionManager& manager_;
    const qmServerOptions& options_;
    qmSocketHandle socket_;
    qmRPCBuffer in_;
    std::shared_ptr<qmServerClientLink> link_;
    bool loggedIn_ = false;
    std::string user_;
    std::string own_;
    uint32_t userId_ = 1;
};

void qmServerSessionManager::endSession(const std::shared_ptr<qmServerSession>& session,
                                        bool notify) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = sessions_.find(session->name());
        // Ended once: by a stop request or by reaching its frame count, whichever comes first.
        if (it == sessions_.end() || it->second.running != session) return;
        sessions_.erase(it);
    }
    if (notify) session->notifyAll(SessionNotice({1, session->name().c_str(), "Session terminated"}));
    // Stopping joins the session's threads, one of which may be the caller.
    std::thread([session] { session->stop(); }).detach();
}

void qmServerSessionManager::serve(qmSocketHandle socket) {
    qmServerClient(*this, socket).run();
    qmSocketShutdown(socket, qmShutdownBoth);
    qmSocketClose(socket);
}
