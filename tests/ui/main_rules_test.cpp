#include "qmMainRules.h"
#include "qmSocket.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(MainBar, ShownStatesEnableTheirButtons) {
    struct Row {
        int state;
        bool collaboration;
        bool host, login, start, join, logout;
        const char* status;
    } rows[] = {
        {0, false, true, true, false, false, false, "Status: Disconnected"},
        {5, false, false, false, true, false, true, "Status: Connected"},
        {5, true, false, false, true, true, true, "Status: Connected"},
        {10, true, false, false, false, false, true, "Status: Active"},
    };
    for (const Row& r : rows) {
        qmMainBarView v = qmMainBarForState(r.state, r.collaboration);
        EXPECT_TRUE(v.known);
        EXPECT_EQ(v.hostEnabled, r.host) << r.state;
        EXPECT_EQ(v.login, r.login) << r.state;
        EXPECT_EQ(v.start, r.start) << r.state;
        EXPECT_EQ(v.join, r.join) << r.state << r.collaboration;
        EXPECT_EQ(v.logout, r.logout) << r.state;
        EXPECT_STREQ(v.status, r.status);
    }
    EXPECT_FALSE(qmMainBarForState(10, false).hostChanges); // the host field stays as it is
    qmMainBarView stopping = qmMainBarForState(9, false);
    EXPECT_FALSE(stopping.known);
    EXPECT_STREQ(stopping.status, "Status: Stopping session...");
}

TEST(DottedAddress, ClassicRules) {
    struct Row {
        const char* text;
        const char* dotted; // null: not a dotted address
    } rows[] = {
        {"10.1", "10.0.0.1"},         {"0x0A.1.2.3", "10.1.2.3"}, {"127.0.0.1", "127.0.0.1"},
        {"010.0.0.1", "8.0.0.1"},     {"1.2.65535", "1.2.255.255"}, {"1.16777215", "1.255.255.255"},
        {"3232235777", "192.168.1.1"}, {"0", "0.0.0.0"},           {"1.2.3.256", nullptr},
        {"1.2.65536", nullptr},       {"256.1", nullptr},         {"1.2.3.4.5", nullptr},
        {"08.1", nullptr},            {"0x", nullptr},            {"1..2", nullptr},
        {"1.", nullptr},              {"", nullptr},              {"host.example", nullptr},
        {"4294967296", nullptr},
    };
    for (const Row& r : rows) {
        uint32_t a = 0;
        bool ok = qmParseDottedAddress(r.text, &a);
        EXPECT_EQ(ok, r.dotted != nullptr) << r.text;
        if (ok && r.dotted) {
            EXPECT_EQ(qmFormatIPv4(a), r.dotted) << r.text;
        }
    }
}

TEST(MainTexts, ConnectionFailuresAndRefusals) {
    EXPECT_EQ(qmConnectFailureText(10061, "h"), "Could not connect to h\nConnection refused, no active server on that host.");
    EXPECT_EQ(qmConnectFailureText(10060, "h"),
              "Could not connect to h\nAttempt to connect timed out without establishing a connection.");
    EXPECT_EQ(qmConnectFailureText(10051, "h"),
              "Could not connect to h\nThe network cannot be reached from this host at this time.");
    EXPECT_EQ(qmConnectFailureText(10064, "h"), "Could not connect to h\nNetwork error 0x00002750");
    EXPECT_EQ(qmConnectFailureText(3, "h"), std::string("Could not connect to h\n") + qmErrorString(3));
    EXPECT_EQ(qmStartFailureReason(AlreadyActive, "s"), "Session already active for this user\n");
    EXPECT_EQ(qmStartFailureReason(NoEntry, "s"), "Session named \"s\" already active");
    EXPECT_EQ(qmStartFailureReason(NotEnoughResources, "s"), "Not enough available pipes on server");
    EXPECT_EQ(qmJoinFailureReason(NoEntry, "s"), "No active session named \"s\"\n");
    EXPECT_EQ(qmJoinFailureReason(AlreadyActive, "s"), "Another user by that name is present in this session\n");
    EXPECT_EQ(qmJoinFailureReason(NotEnoughResources, "s"), "No available pipes on server\n");
}

TEST(Authentication, ResultsAndTheirMessageCodes) {
    EXPECT_EQ(qmAuthResultOf(NoError), qmAuthSuccess);
    EXPECT_EQ(qmAuthResultOf(NoEntry), qmAuthNoUser);
    EXPECT_EQ(qmAuthResultOf(NeedToTryAgain), qmAuthMore);
    EXPECT_EQ(qmAuthResultOf(AuthorizationFailed), qmAuthFailure);
    EXPECT_EQ(qmAuthMessageCode(qmAuthMore), 1u);
    EXPECT_EQ(qmAuthMessageCode(qmAuthFailure), 9u);
    EXPECT_EQ(qmAuthMessageCode(qmAuthCancelled), 8u);
    EXPECT_EQ(qmAuthMessageCode(qmAuthSuccess), 8u);
    EXPECT_EQ(qmAuthMessageCode(qmAuthNoUser), 8u);
}

TEST(Authentication, WindowLayoutRowsButtonsAndWidening) {
    qmAuthLayout l = qmLayoutAuthWindow({40, 66});
    ASSERT_EQ(l.rows.size(), 2u);
    EXPECT_EQ(l.rows[0].labelX, 8);
    EXPECT_EQ(l.rows[0].editY, 14);
    EXPECT_EQ(l.rows[0].labelY, 18);
    EXPECT_EQ(l.rows[1].editY, 46);
    EXPECT_EQ(l.rows[1].editX, 82);
    EXPECT_EQ(l.okX, 82);
    EXPECT_EQ(l.cancelX, 184);
    EXPECT_EQ(l.height, 2 * 36 + 72);
    EXPECT_EQ(l.width, 380);
    EXPECT_FALSE(l.widened);
    qmAuthLayout wide = qmLayoutAuthWindow({300});
    EXPECT_TRUE(wide.widened);
    EXPECT_EQ(wide.width, 316 + 200 + 32);
}

// The main window's messages as their senders build them and as it reads them: one row per
// row of its table, with the numbers that cross the GUI queue.
TEST(MainMessages, SendersAndTheMainWindowAgreeOnEveryRow) {
    struct Row {
        qmMainAction action;
        uint32_t argument;
        uint32_t message, first;
        int64_t second;
    };
    const Row rows[] = {
        {qmMainAction::AuthResult, 8, 0x8000, 0x100008, 3},
        {qmMainAction::DialogClosed, 9, 0x8000, 0x100009, 4},
        {qmMainAction::StopClicked, 14, 0x8000, 0x10000E, 5},
        {qmMainAction::SessionEnded, 1, 0x8000, 0x100001, 0x8001},
        {qmMainAction::SessionFailed, 1, 0x8000, 0x100001, 0x8002},
        {qmMainAction::ConnectionLost, 0, 0x8000, 0x30000, 0x8001},
        {qmMainAction::SessionActive, 8, 0x8001, 0x80000, 10},
        {qmMainAction::SessionOver, 13, 0x8001, 0xD0000, 5},
    };
    ASSERT_EQ(std::size(rows), std::size(qmMainMessages)) << "a row for every message of the table";
    for (const Row& r : rows) {
        SCOPED_TRACE(int(r.action));
        const qmMainMessage& m = qmMainMessageOf(r.action);
        EXPECT_EQ(m.action, r.action);
        EXPECT_EQ(m.message, r.message);
        EXPECT_EQ(qmMainFirstParameter(r.action, r.argument), r.first);
        EXPECT_EQ(m.second, r.second);
        const qmMainRequest decoded = qmDecodeMainMessage(r.message, r.first, r.second);
        EXPECT_EQ(decoded.action, r.action);
        EXPECT_EQ(decoded.argument, r.argument);
    }
    // Anything else asks nothing: another second parameter, another high word, another message.
    EXPECT_EQ(qmDecodeMainMessage(0x8000, 0x100008, 99).action, qmMainAction::None);
    EXPECT_EQ(qmDecodeMainMessage(0x8000, 0x40008, 3).action, qmMainAction::None);
    EXPECT_EQ(qmDecodeMainMessage(0x8002, 0x100008, 3).action, qmMainAction::None);
}

} // namespace
