#include "qmRefSessionManager.h"

#include "qmAuthMessages.h"
#include "qmAuthPam.h"
#include "qmSessionManagerMessages.h"

#include <cstdio>
#include <fstream>
#include <memory>

bool qmRefReadUsers(const char* path, std::map<std::string, std::string>& users) {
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

class qmRefClient {
public:
    qmRefClient(qmRefSessionManager& manager, qmSocketHandle socket)
        : manager_(manager), options_(manager.options()), socket_(socket) {}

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
                std::fprintf(stderr, "qmrefserver: unknown message id 0x%08x, closing\n", set.badId());
                return;
            }
            if (options_.verbose) std::fprintf(stderr, "qmrefserver: %s\n", message->describe().c_str());
            if (!handle(*message)) return;
        }
    }

private:
    bool send(const qmRPCMessage& m) { return m.marshalAndSend(socket_, out_) >= 0; }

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
                const char* names[] = {"qmrefserver"};
                return send(GetServerInfoRep35({0, 1, options_.collaborative ? 1u : 0u, 0, "qmrefserver",
                                                qmRPCArray<const char*>{1, names}}));
            }
        case GetServerFlagReq::kId:
            return send(GetServerFlagRep({0, options_.collaborative ? 1u : 0u}));
        case StartSessionReq35::kId: {
            if (options_.minor == 4) {
                auto& r = static_cast<StartSessionReq34&>(m);
                return start(r.sessionName, r.collaborative != 0, false, r.screens);
            }
            auto& r = static_cast<StartSessionReq35&>(m);
            return start(r.sessionName, r.collaborative != 0, r.desktopSharing != 0, r.screens);
        }
        case StartGroupSessionReq35::kId: {
            if (options_.minor == 4) {
                auto& r = static_cast<StartGroupSessionReq34&>(m);
                return start(r.sessionName, false, false, r.screens);
            }
            auto& r = static_cast<StartGroupSessionReq35&>(m);
            return start(r.sessionName, r.collaborative != 0, false, r.screens);
        }
        case StartExplicitSessionReq::kId: {
            auto& r = static_cast<StartExplicitSessionReq&>(m);
            return start(r.sessionName, r.collaborative != 0, false, {});
        }
        case JoinSessionReq::kId:
            return join(static_cast<JoinSessionReq&>(m).sessionName);
        case StopSessionReq::kId:
            return stop(static_cast<StopSessionReq&>(m).sessionName);
        case JoinRequestAnswer::kId:
            return true;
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
        if (options_.haveUsers) {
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
                 const qmRPCArray<uint32_t>& screenIds) {
        std::vector<qmScreenRecord> screens;
        for (uint32_t i = 0; i < screenIds.count && screens.size() < 0xFFFF; ++i)
            screens.push_back({uint16_t(screenIds.items[i]), 1920, 1080, 1});
        const uint8_t key[8] = {'q', 'm', 'k', 'e', 'y', uint8_t(sessionId >> 8), uint8_t(sessionId), 0x5A};
        uint16_t basePort = uint16_t(options_.port + 1);
        return send(SessionOutcomeNotice({status, sessionId, userId_, basePort, qmRPCByteList{8, key}, name,
                                          qmRPCArray<qmScreenRecord, uint16_t>{uint16_t(screens.size()),
                                                                               screens.empty() ? nullptr : screens.data()},
                                          uint16_t(desktop ? 1 : 0)}));
    }

    bool start(const char* name, bool collaborative, bool desktop, const qmRPCArray<uint32_t>& screens) {
        std::string key = name ? name : "";
        uint32_t status = NoError, id = 0;
        {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            if (!loggedIn_) status = AuthorizationFailed;
            else if (manager_.sessions_.count(key)) status = AlreadyActive;
            else {
                id = manager_.nextSessionId_++;
                manager_.sessions_[key] = {user_, collaborative, id, 1};
                own_ = key;
            }
        }
        userId_ = 1;
        return outcome(status, id, name, desktop, screens);
    }

    bool join(const char* name) {
        std::string key = name ? name : "";
        uint32_t status = NoError, id = 0;
        {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            auto it = manager_.sessions_.find(key);
            if (!loggedIn_) status = AuthorizationFailed;
            else if (it == manager_.sessions_.end()) status = NoEntry;
            else if (!it->second.collaborative) status = JoinRejected;
            else {
                id = it->second.id;
                userId_ = ++it->second.members;
                own_ = key;
            }
        }
        return outcome(status, id, name, false, {});
    }

    bool stop(const char* name) {
        std::string key = name && *name ? name : own_;
        bool found;
        {
            std::lock_guard<std::mutex> guard(manager_.lock_);
            found = manager_.sessions_.erase(key) > 0;
        }
        if (!send(StopSessionRep({found ? 0u : uint32_t(NoEntry)}))) return false;
        if (!found) return true;
        if (key == own_) own_.clear();
        return send(SessionNotice({1, key.c_str(), "Session terminated"}));
    }

    qmRefSessionManager& manager_;
    const qmRefServerOptions& options_;
    qmSocketHandle socket_;
    qmRPCBuffer in_;
    qmRPCBuffer out_;
    bool loggedIn_ = false;
    std::string user_;
    std::string own_;
    uint32_t userId_ = 1;
};

void qmRefSessionManager::serve(qmSocketHandle socket) {
    qmRefClient(*this, socket).run();
    qmSocketShutdown(socket, qmShutdownBoth);
    qmSocketClose(socket);
}
