#include "qmErrorCode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

struct Case {
    qmErrorCode code;
    const char* text;
};

TEST(ErrorString, OwnAndSocketTables) {
    const Case cases[] = {
        {0, "No error"},
        {3, "Connection closed"},
        {14, "Pipe not reserved"},
        {15, "invalid error code"},
        {16, "Protocol version not supported"},
        {20, "No X Server"},
        {21, "invalid error code"},
        {9999, "invalid error code"},
        {11005, "invalid error code"},
        {0x0FFFFFFF, "invalid error code"},
        {10000, "\r\n(10000) No Error "},
        {10024, "\r\n(10024) Too many open files "},
        {10061, "\r\n(10061) Connection refused."},
        {10054, "\r\n(10054) virtual circuit was reset by the remote side executing a \",hard\" or "
                "\",abortive\" close. The application should close the socket as it is no longer "
                "usable. On a UDP datagram socket this error would indicate that a previous send "
                "operation resulted in an ICMP 'Port Unreachable' message."},
        {11004, "\r\n(11004)* Valid name, no data record of requested type."},
        {10050, "\r\n(   10050)* Unknown WSA error code."},
    };
    for (const Case& c : cases) EXPECT_STREQ(qmErrorString(c.code), c.text) << "code " << c.code;
}

TEST(ErrorString, OperatingSystemRangeUsesSystemText) {
    EXPECT_STREQ(qmErrorString(qmOsError(ENOENT)), std::strerror(ENOENT));
    EXPECT_EQ(qmOsError(EAGAIN), 0x1000000Bu);
    // The text stays valid after further calls.
    const char* first = qmErrorString(qmOsError(EACCES));
    qmErrorString(qmOsError(EPERM));
    EXPECT_STREQ(first, std::strerror(EACCES));
}

TEST(WinsockErrorString, ReturnsOwnedCopyAndResetsLastError) {
    qmSetSocketLastError(10061);
    EXPECT_EQ(qmWinsockErrorString(12345), "\r\n(   12345)* Unknown WSA error code.");
    EXPECT_EQ(qmSocketLastError(), 0u);
    qmSetSocketLastError(10061);
    EXPECT_EQ(qmWinsockErrorString(10061), "\r\n(10061) Connection refused.");
    EXPECT_EQ(qmSocketLastError(), 0u);
}

} // namespace
