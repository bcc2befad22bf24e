// The session-manager protocol (protocol 2) in its versions 3.4 and 3.5: requests, replies and
// notices, each declared by its fields in wire order.
#pragma once
#include "qmRPCMessageSet.h"

// ---- requests ---------------------------------------------------------------------------------

struct GetServerInfoReqFields {
    static constexpr uint32_t kId = 0x00020001;
    static constexpr const char* kName = "GetServerInfoReq";
    uint32_t reserved = 0;
    static constexpr auto fields = qmFields(&GetServerInfoReqFields::reserved);
};
using GetServerInfoReq = qmRPCMessageOf<GetServerInfoReqFields>;

struct GetServerFlagReqFields { // 3.4 only
    static constexpr uint32_t kId = 0x00020002;
    static constexpr const char* kName = "GetServerFlagReq";
    static constexpr auto fields = qmFields();
};
using GetServerFlagReq = qmRPCMessageOf<GetServerFlagReqFields>;

struct StartExplicitSessionReqFields { // 3.5 only
    static constexpr uint32_t kId = 0x00020003;
    static constexpr const char* kName = "StartExplicitSessionReq";
    const char* videoGroup = nullptr;
    const char* clientHost = nullptr;
    uint16_t collaborative = 0;
    const char* sessionName = nullptr;
    static constexpr auto fields =
        qmFields(&StartExplicitSessionReqFields::videoGroup, &StartExplicitSessionReqFields::clientHost,
                 &StartExplicitSessionReqFields::collaborative, &StartExplicitSessionReqFields::sessionName);
};
using StartExplicitSessionReq = qmRPCMessageOf<StartExplicitSessionReqFields>;

struct StartSessionReq35Fields {
    static constexpr uint32_t kId = 0x00020004;
    static constexpr const char* kName = "StartSessionReq";
    uint32_t pipes = 0;
    uint16_t desktopSharing = 0;
    const char* clientHost = nullptr;
    uint16_t collaborative = 0;
    const char* sessionName = nullptr;
    qmRPCArray<uint32_t> screens;
    static constexpr auto fields =
        qmFields(&StartSessionReq35Fields::pipes, &StartSessionReq35Fields::desktopSharing,
                 &StartSessionReq35Fields::clientHost, &StartSessionReq35Fields::collaborative,
                 &StartSessionReq35Fields::sessionName, &StartSessionReq35Fields::screens);
};
using StartSessionReq35 = qmRPCMessageOf<StartSessionReq35Fields>;

struct StartSessionReq34Fields {
    static constexpr uint32_t kId = 0x00020004;
    static constexpr const char* kName = "StartSessionReq";
    uint32_t pipes = 0;
    const char* clientHost = nullptr;
    uint16_t collaborative = 0;
    const char* sessionName = nullptr;
    qmRPCArray<uint32_t> screens;
    static constexpr auto fields =
        qmFields(&StartSessionReq34Fields::pipes, &StartSessionReq34Fields::clientHost,
                 &StartSessionReq34Fields::collaborative, &StartSessionReq34Fields::sessionName,
                 &StartSessionReq34Fields::screens);
};
using StartSessionReq34 = qmRPCMessageOf<StartSessionReq34Fields>;

struct StartGroupSessionReq35Fields {
    static constexpr uint32_t kId = 0x00020005;
    static constexpr const char* kName = "StartGroupSessionReq";
    const char* videoGroup = nullptr;
    qmRPCBlob blob; // the client always sends length 0
    uint16_t collaborative = 0;
    const char* clientHost = nullptr;
    const char* sessionName = nullptr;
    qmRPCArray<uint32_t> screens;
    static constexpr auto fields =
        qmFields(&StartGroupSessionReq35Fields::videoGroup, &StartGroupSessionReq35Fields::blob,
                 &StartGroupSessionReq35Fields::collaborative, &StartGroupSessionReq35Fields::clientHost,
                 &StartGroupSessionReq35Fields::sessionName, &StartGroupSessionReq35Fields::screens);
};
using StartGroupSessionReq35 = qmRPCMessageOf<StartGroupSessionReq35Fields>;

struct StartGroupSessionReq34Fields {
    static constexpr uint32_t kId = 0x00020005;
    static constexpr const char* kName = "StartGroupSessionReq";
    const char* videoGroup = nullptr;
    const char* clientHost = nullptr;
    const char* sessionName = nullptr;
    qmRPCArray<uint32_t> screens;
    static constexpr auto fields =
        qmFields(&StartGroupSessionReq34Fields::videoGroup, &StartGroupSessionReq34Fields::clientHost,
                 &StartGroupSessionReq34Fields::sessionName, &StartGroupSessionReq34Fields::screens);
};
using StartGroupSessionReq34 = qmRPCMessageOf<StartGroupSessionReq34Fields>;

struct JoinSessionReqFields {
    static constexpr uint32_t kId = 0x00020006;
    static constexpr const char* kName = "JoinSessionReq";
    const char* clientHost = nullptr;
    const char* sessionName = nullptr;
    static constexpr auto fields = qmFields(&JoinSessionReqFields::clientHost, &JoinSessionReqFields::sessionName);
};
using JoinSessionReq = qmRPCMessageOf<JoinSessionReqFields>;

struct StopSessionReqFields {
    static constexpr uint32_t kId = 0x00020007;
    static constexpr const char* kName = "StopSessionReq";
    const char* sessionName = nullptr; // empty for the caller's own session
    static constexpr auto fields = qmFields(&StopSessionReqFields::sessionName);
};
using StopSessionReq = qmRPCMessageOf<StopSessionReqFields>;

struct JoinRequestAnswerFields {
    static constexpr uint32_t kId = 0xC0021004;
    static constexpr const char* kName = "JoinRequestAnswer";
    uint32_t requestId = 0;
    uint32_t accepted = 0; // 1 yes, 0 no
    static constexpr auto fields = qmFields(&JoinRequestAnswerFields::requestId, &JoinRequestAnswerFields::accepted);
};
using JoinRequestAnswer = qmRPCMessageOf<JoinRequestAnswerFields>;

// ---- replies ----------------------------------------------------------------------------------

struct GetServerInfoRep35Fields {
    static constexpr uint32_t kId = 0x80020001;
    static constexpr const char* kName = "GetServerInfoRep";
    uint32_t status = 0;
    uint32_t flagA = 0;
    uint32_t collaboration = 0;
    uint32_t valueC = 0;
    const char* text = nullptr;
    qmRPCArray<const char*> names;
    static constexpr auto fields =
        qmFields(&GetServerInfoRep35Fields::status, &GetServerInfoRep35Fields::flagA,
                 &GetServerInfoRep35Fields::collaboration, &GetServerInfoRep35Fields::valueC,
                 &GetServerInfoRep35Fields::text, &GetServerInfoRep35Fields::names);
};
using GetServerInfoRep35 = qmRPCMessageOf<GetServerInfoRep35Fields>;

struct GetServerInfoRep34Fields {
    static constexpr uint32_t kId = 0x80020001;
    static constexpr const char* kName = "GetServerInfoRep";
    uint32_t status = 0;
    uint32_t flagA = 0;
    static constexpr auto fields = qmFields(&GetServerInfoRep34Fields::status, &GetServerInfoRep34Fields::flagA);
};
using GetServerInfoRep34 = qmRPCMessageOf<GetServerInfoRep34Fields>;

struct GetServerFlagRepFields { // 3.4 only
    static constexpr uint32_t kId = 0x80020002;
    static constexpr const char* kName = "GetServerFlagRep";
    uint32_t status = 0;
    uint32_t collaboration = 0;
    static constexpr auto fields = qmFields(&GetServerFlagRepFields::status, &GetServerFlagRepFields::collaboration);
};
using GetServerFlagRep = qmRPCMessageOf<GetServerFlagRepFields>;

struct StopSessionRepFields {
    static constexpr uint32_t kId = 0x80020007;
    static constexpr const char* kName = "StopSessionRep";
    uint32_t status = 0;
    static constexpr auto fields = qmFields(&StopSessionRepFields::status);
};
using StopSessionRep = qmRPCMessageOf<StopSessionRepFields>;

// ---- notices ----------------------------------------------------------------------------------

struct qmScreenRecord {
    uint16_t screenId = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t active = 0;
    static constexpr auto fields = qmFields(&qmScreenRecord::screenId, &qmScreenRecord::width,
                                            &qmScreenRecord::height, &qmScreenRecord::active);
};

struct SessionOutcomeNoticeFields {
    static constexpr uint32_t kId = 0xC0020004;
    static constexpr const char* kName = "SessionOutcomeNotice";
    uint32_t status = 0;
    uint32_t sessionIdFirst = 0;
    uint32_t sessionIdSecond = 0; // this client's user id in the session
    uint16_t basePort = 0;
    qmRPCByteList key;
    const char* sessionName = nullptr;
    qmRPCArray<qmScreenRecord, uint16_t> screens;
    uint16_t desktopMode = 0;
    static constexpr auto fields =
        qmFields(&SessionOutcomeNoticeFields::status, &SessionOutcomeNoticeFields::sessionIdFirst,
                 &SessionOutcomeNoticeFields::sessionIdSecond, &SessionOutcomeNoticeFields::basePort,
                 &SessionOutcomeNoticeFields::key, &SessionOutcomeNoticeFields::sessionName,
                 &SessionOutcomeNoticeFields::screens, &SessionOutcomeNoticeFields::desktopMode);
};
using SessionOutcomeNotice = qmRPCMessageOf<SessionOutcomeNoticeFields>;

struct SessionNoticeFields {
    static constexpr uint32_t kId = 0x40021002;
    static constexpr const char* kName = "SessionNotice";
    uint32_t noticeType = 0; // 1 session terminated, 2 warning
    const char* sessionName = nullptr;
    const char* text = nullptr;
    static constexpr auto fields =
        qmFields(&SessionNoticeFields::noticeType, &SessionNoticeFields::sessionName, &SessionNoticeFields::text);
};
using SessionNotice = qmRPCMessageOf<SessionNoticeFields>;

struct JoinRequestNoticeFields {
    static constexpr uint32_t kId = 0x40021004;
    static constexpr const char* kName = "JoinRequestNotice";
    const char* sessionName = nullptr;
    uint32_t requestId = 0;
    const char* userName = nullptr;
    const char* hostName = nullptr;
    static constexpr auto fields =
        qmFields(&JoinRequestNoticeFields::sessionName, &JoinRequestNoticeFields::requestId,
                 &JoinRequestNoticeFields::userName, &JoinRequestNoticeFields::hostName);
};
using JoinRequestNotice = qmRPCMessageOf<JoinRequestNoticeFields>;

struct qmUserRecord {
    uint32_t userId = 0;
    const char* userName = nullptr;
    const char* hostName = nullptr;
    static constexpr auto fields = qmFields(&qmUserRecord::userId, &qmUserRecord::userName, &qmUserRecord::hostName);
};

struct UserListNoticeFields {
    static constexpr uint32_t kId = 0x40021005;
    static constexpr const char* kName = "UserListNotice";
    const char* sessionName = nullptr;
    qmRPCArray<qmUserRecord> users;
    static constexpr auto fields = qmFields(&UserListNoticeFields::sessionName, &UserListNoticeFields::users);
};
using UserListNotice = qmRPCMessageOf<UserListNoticeFields>;

// ---- the two versions -------------------------------------------------------------------------

using qmSessionManagerMessages35 =
    qmRPCMessageSetOf<GetServerInfoReq, StartExplicitSessionReq, StartSessionReq35, StartGroupSessionReq35,
                      JoinSessionReq, StopSessionReq, SessionNotice, JoinRequestNotice, UserListNotice,
                      GetServerInfoRep35, StopSessionRep, SessionOutcomeNotice, JoinRequestAnswer>;

using qmSessionManagerMessages34 =
    qmRPCMessageSetOf<GetServerInfoReq, GetServerFlagReq, StartSessionReq34, StartGroupSessionReq34,
                      JoinSessionReq, StopSessionReq, SessionNotice, JoinRequestNotice, UserListNotice,
                      GetServerInfoRep34, GetServerFlagRep, StopSessionRep, SessionOutcomeNotice,
                      JoinRequestAnswer>;
