#include "qmXClientServerProtocol.h"

#include "qmMessage.h"

#include <algorithm>

qmLock& qmProtocolLock() {
    static qmLock lock;
    return lock;
}

namespace {

qmRPCArray<uint32_t> screenArray(const std::vector<uint32_t>& screens) {
    return {uint32_t(screens.size()), screens.empty() ? nullptr : screens.data()};
}

class Protocol35 final : public qmXClientServerProtocol {
public:
    explicit Protocol35(qmRPCConnection* connection)
        : qmXClientServerProtocol(connection, std::make_unique<qmSessionManagerMessages35>()) {}

    bool isKnownId(uint32_t id) const override { return messages_->isKnownId(id); }

    qmErrorCode getServerInfo(uint32_t reserved, bool* flagA, bool* collaboration, uint32_t* valueC,
                              std::string* text, std::vector<std::string>* names) override {
        GetServerInfoReq request({reserved});
        GetServerInfoRep35 reply;
        if (qmErrorCode rc = connection_->call(request, &reply)) return rc;
        if (reply.status) return reply.status;
        *flagA = reply.flagA != 0;
        *collaboration = (reply.collaboration & 1) != 0;
        *valueC = reply.valueC;
        *text = reply.text ? reply.text : "";
        names->clear();
        for (uint32_t i = 0; i < reply.names.count; ++i) {
            const char* name = reply.names.items[i];
            names->emplace_back(name ? name : "");
        }
        return NoError;
    }

    qmErrorCode startSession(uint32_t pipes, bool desktopSharing, const char* clientHost, bool collaborative,
                             const char* sessionName, const std::vector<uint32_t>& screens) override {
        return send(StartSessionReq35({pipes, uint16_t(desktopSharing ? 1 : 0), clientHost,
                                       uint16_t(collaborative ? 1 : 0), sessionName, screenArray(screens)}));
    }

    qmErrorCode startExplicitSession(const char* videoGroup, const char* clientHost, bool collaborative,
                                     const char* sessionName) override {
        return send(StartExplicitSessionReq({videoGroup, clientHost, uint16_t(collaborative ? 1 : 0), sessionName}));
    }

    qmErrorCode startGroupSession(const char* videoGroup, uint32_t blobLength, const uint8_t* blob,
                                  bool collaborative, const char* clientHost, const char* sessionName,
                                  const std::vector<uint32_t>& screens) override {
        return send(StartGroupSessionReq35({videoGroup, qmRPCBlob{blobLength, blob}, uint16_t(collaborative ? 1 : 0),
                                            clientHost, sessionName, screenArray(screens)}));
    }
};

class Protocol34 final : public qmXClientServerProtocol {
public:
    explicit Protocol34(qmRPCConnection* connection)
        : qmXClientServerProtocol(connection, std::make_unique<qmSessionManagerMessages34>()) {}

    bool isKnownId(uint32_t id) const override { return messages_->isKnownId(id); }

    // 3.4 has no collaboration flag in its server information; a second request asks for it.
    qmErrorCode getServerInfo(uint32_t reserved, bool* flagA, bool* collaboration, uint32_t* valueC,
                              std::string* text, std::vector<std::string>* names) override {
        GetServerInfoReq request({reserved});
        GetServerInfoRep34 reply;
        if (qmErrorCode rc = connection_->call(request, &reply)) return rc;
        if (reply.status) return reply.status;
        *flagA = reply.flagA != 0;
        GetServerFlagReq flagRequest;
        GetServerFlagRep flagReply;
        if (qmErrorCode rc = connection_->call(flagRequest, &flagReply)) return rc;
        if (flagReply.status) return flagReply.status;
        *collaboration = (flagReply.collaboration & 1) != 0;
        *valueC = 0;
        text->clear();
        names->clear();
        return NoError;
    }

    qmErrorCode startSession(uint32_t pipes, bool, const char* clientHost, bool collaborative,
                             const char* sessionName, const std::vector<uint32_t>& screens) override {
        return send(StartSessionReq34({pipes, clientHost, uint16_t(collaborative ? 1 : 0), sessionName,
                                       screenArray(screens)}));
    }

    qmErrorCode startExplicitSession(const char*, const char*, bool, const char*) override {
        qmMessage(qmWarning, "StartExplicitSessionReq unsupported by 3.4 protocol");
        return ConnectionClosed;
    }

    qmErrorCode startGroupSession(const char* videoGroup, uint32_t, const uint8_t*, bool, const char* clientHost,
                                  const char* sessionName, const std::vector<uint32_t>& screens) override {
        return send(StartGroupSessionReq34({videoGroup, clientHost, sessionName, screenArray(screens)}));
    }
};

} // namespace

std::unique_ptr<qmXClientServerProtocol> qmXClientServerProtocol::create(qmRPCConnection* connection) {
    uint16_t major, minor;
    connection->version(&major, &minor);
    if (major == 3 && minor == 5) return std::make_unique<Protocol35>(connection);
    if (major == 3 && minor == 4) return std::make_unique<Protocol34>(connection);
    qmMessage(qmWarning, "qmXClientServerProtocol: unsupported protocol version (%d,%d)", major, minor);
    return nullptr;
}

qmErrorCode qmXClientServerProtocol::send(const qmRPCMessage& request) {
    qmLockGuard guard(qmProtocolLock());
    return connection_->call(request, nullptr);
}

qmErrorCode qmXClientServerProtocol::joinSession(const char* clientHost, const char* sessionName) {
    return send(JoinSessionReq({clientHost, sessionName}));
}

qmErrorCode qmXClientServerProtocol::stopSession(const char* sessionName) {
    StopSessionReq request({sessionName});
    StopSessionRep reply;
    qmLockGuard guard(qmProtocolLock());
    if (qmErrorCode rc = connection_->call(request, &reply)) return rc;
    return reply.status;
}

qmErrorCode qmXClientServerProtocol::answerJoinRequest(int32_t requestId, bool accepted) {
    (void)send(JoinRequestAnswer({uint32_t(requestId), accepted ? 1u : 0u}));
    return NoError;
}

std::unique_ptr<qmXQuarvelEvent> qmXClientServerProtocol::readEvent(uint32_t id) {
    switch (id) {
    case SessionOutcomeNotice::kId: {
        SessionOutcomeNotice notice;
        if (connection_->receiveBody(notice)) return nullptr;
        auto event = std::make_unique<qmSessionOutcomeEvent>(connection_);
        event->status = int32_t(notice.status);
        event->sessionIdFirst = notice.sessionIdFirst;
        event->sessionIdSecond = notice.sessionIdSecond;
        event->basePort = notice.basePort;
        // Key bytes past 8 were consumed with the message and are dropped here.
        std::copy_n(notice.key.bytes, std::min<size_t>(notice.key.count, event->key.size()), event->key.begin());
        event->sessionName = qmCopyText(notice.sessionName);
        event->desktopMode = notice.desktopMode != 0;
        event->screenCount = notice.screens.count;
        for (uint16_t i = 0; i < notice.screens.count; ++i) {
            const qmScreenRecord& s = notice.screens.items[i];
            event->screens.push_back({s.screenId, s.width, s.height, s.active});
        }
        return event;
    }
    case SessionNotice::kId: {
        SessionNotice notice;
        if (connection_->receiveBody(notice)) return nullptr;
        auto event = std::make_unique<qmSessionNoticeEvent>(connection_);
        event->sessionName = qmCopyText(notice.sessionName);
        event->text = qmCopyText(notice.text);
        event->noticeType = int32_t(notice.noticeType);
        return event;
    }
    case JoinRequestNotice::kId: {
        JoinRequestNotice notice;
        if (connection_->receiveBody(notice)) return nullptr;
        auto event = std::make_unique<qmJoinRequestEvent>(connection_);
        event->sessionName = qmCopyText(notice.sessionName);
        event->requestId = int32_t(notice.requestId);
        event->userName = qmCopyText(notice.userName);
        event->hostName = qmCopyText(notice.hostName);
        return event;
    }
    case UserListNotice::kId: {
        UserListNotice notice;
        if (connection_->receiveBody(notice)) return nullptr;
        auto event = std::make_unique<qmUserListEvent>(connection_);
        event->sessionName = qmCopyText(notice.sessionName);
        for (uint32_t i = 0; i < notice.users.count; ++i) {
            const qmUserRecord& u = notice.users.items[i];
            event->users.push_back({int32_t(u.userId), qmCopyText(u.userName), qmCopyText(u.hostName)});
        }
        return event;
    }
    default:
        return nullptr;
    }
}
