// The session events a session-manager connection queues (kinds 2 to 5 are made from the
// server's notices). Texts are private copies; an absent text stays absent.
#pragma once
#include "qmRPCEvent.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class qmRPCConnection;

class qmXQuarvelEvent : public qmRPCEvent {
public:
  enum : uint16_t {
      kSessionOutcome = 2,
      kSessionNotice = 3,
      kJoinRequest = 4,
      kUserList = 5,
      kSessionParameters = 6,
      kSessionFailed = 7,
  };

  qmXQuarvelEvent(uint16_t kind, qmRPCConnection* connection)
      : qmRPCEvent(kind), connection(connection) {}
  qmRPCConnection* connection; // the connection that produced the event (not owned)
};

struct qmSessionScreen {
    uint32_t screenId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t active = 0;
};

class qmSessionOutcomeEvent final : public qmXQuarvelEvent {
public:
    explicit qmSessionOutcomeEvent(qmRPCConnection* connection) : qmXQuarvelEvent(kSessionOutcome, connection) {}
    int32_t status = 0;
    uint32_t sessionIdFirst = 0;
    uint32_t sessionIdSecond = 0;
    uint16_t basePort = 0;
    std::array<uint8_t, 8> key{}; // the first min(n, 8) key bytes, zero beyond
    std::optional<std::string> sessionName;
    bool desktopMode = false;
    uint16_t screenCount = 0;
    std::vector<qmSessionScreen> screens;
};

class qmSessionNoticeEvent final : public qmXQuarvelEvent {
public:
    enum : int32_t { kTerminated = 1, kWarning = 2 };
    explicit qmSessionNoticeEvent(qmRPCConnection* connection) : qmXQuarvelEvent(kSessionNotice, connection) {}
    std::optional<std::string> sessionName;
    std::optional<std::string> text;
    int32_t noticeType = 0;
};

class qmJoinRequestEvent final : public qmXQuarvelEvent {
public:
    explicit qmJoinRequestEvent(qmRPCConnection* connection) : qmXQuarvelEvent(kJoinRequest, connection) {}
    std::optional<std::string> sessionName;
    int32_t requestId = 0;
    std::optional<std::string> userName;
    std::optional<std::string> hostName;
};

class qmUserListEvent final : public qmXQuarvelEvent {
public:
    struct Entry {
        int32_t userId = 0;
        std::optional<std::string> userName;
        std::optional<std::string> hostName;
    };
    explicit qmUserListEvent(qmRPCConnection* connection) : qmXQuarvelEvent(kUserList, connection) {}
    std::optional<std::string> sessionName;
    std::vector<Entry> users;
};

// Kind 6: a running session's state report.
class qmSessionParametersEvent final : public qmXQuarvelEvent {
public:
    explicit qmSessionParametersEvent(qmRPCConnection* connection) : qmXQuarvelEvent(kSessionParameters, connection) {}
    std::string sessionName;
    std::optional<std::string> compressor;
    uint32_t spoiling = 0;
    uint32_t zlib = 0;
    uint32_t activeUser = 0;
    uint32_t moderated = 0;
};

// Kind 7, made by this client, not by a notice: a session ended by itself (its connections failed),
// or the server never reported the outcome of a start or join.
class qmSessionFailedEvent final : public qmXQuarvelEvent {
  public:
    explicit qmSessionFailedEvent(qmRPCConnection* connection)
        : qmXQuarvelEvent(kSessionFailed, connection) {}
    std::string sessionName;
    std::string reason;     // a sentence for the user and the log
    bool noOutcome = false; // the request's outcome never came: no session was made
};
