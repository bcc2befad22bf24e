#include "qmMainRules.h"

#include "qmClientModel.h"

#include <algorithm>
#include <cstdio>

qmMainBarView qmMainBarForState(int shownState, bool collaboration) {
    qmMainBarView v;
    v.status = qmClientStateText(shownState);
    switch (shownState) {
    case 0:
        v.known = true;
        v.hostChanges = true;
        v.hostEnabled = true;
        v.login = true;
        break;
    case 5:
        v.known = true;
        v.hostChanges = true;
        v.start = true;
        v.join = collaboration;
        v.logout = true;
        break;
    case 10:
        v.known = true;
        v.logout = true;
        break;
    default: break;
    }
    return v;
}

bool qmParseDottedAddress(const std::string& text, uint32_t* addressNet) {
    if (text.empty()) return false;
    uint64_t parts[4];
    int count = 0;
    size_t i = 0;
    while (true) {
        if (count == 4) return false;
        if (i >= text.size()) return false;
        int base = 10;
        if (text[i] == '0') {
            base = 8;
            if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
                base = 16;
                i += 2;
            }
        }
        uint64_t value = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] != '.'; ++i, ++digits) {
            char c = text[i];
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            if (d >= base) return false;
            value = value * uint64_t(base) + uint64_t(d);
            if (value > 0xFFFFFFFFull) return false;
        }
        // "0x" alone has no digits; a lone "0" was read as octal zero.
        if (digits == 0 && base != 8) return false;
        parts[count++] = value;
        if (i >= text.size()) break;
        ++i; // the '.'
        if (i >= text.size()) return false; // a trailing dot
    }
    uint32_t address = 0;
    const uint64_t last = parts[count - 1];
    const uint64_t room = count == 1 ? 0xFFFFFFFFull : count == 2 ? 0xFFFFFFull : count == 3 ? 0xFFFFull : 0xFFull;
    if (last > room) return false;
    for (int p = 0; p < count - 1; ++p) {
        if (parts[p] > 0xFF) return false;
        address |= uint32_t(parts[p]) << (24 - 8 * p);
    }
    address |= uint32_t(last);
    // Network order: the first byte of the dotted text first in memory.
    const uint8_t bytes[4] = {uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    uint32_t net;
    static_assert(sizeof net == sizeof bytes);
    __builtin_memcpy(&net, bytes, 4);
    *addressNet = net;
    return true;
}

std::string qmConnectFailureText(qmErrorCode code, const std::string& host) {
    std::string text = "Could not connect to " + host + "\n";
    if (code < 10000) return text + qmErrorString(code);
    switch (code) {
    case 10051: return text + "The network cannot be reached from this host at this time.";
    case 10060: return text + "Attempt to connect timed out without establishing a connection.";
    case 10061: return text + "Connection refused, no active server on that host.";
    default: {
        char number[32];
        std::snprintf(number, sizeof number, "Network error 0x%08x", code);
        return text + number;
    }
    }
}

int qmAuthResultOf(qmErrorCode loginResult) {
    switch (loginResult) {
    case NoError: return qmAuthSuccess;
    case NoEntry: return qmAuthNoUser;
    case NeedToTryAgain: return qmAuthMore;
    default: return qmAuthFailure;
    }
}

uint32_t qmAuthMessageCode(int result) {
    if (result == qmAuthMore) return 1;
    if (result == qmAuthFailure) return 9;
    return 8;
}

std::string qmStartFailureReason(qmErrorCode code, const std::string& sessionName) {
    switch (code) {
    case AlreadyActive: return "Session already active for this user\n";
    case NoEntry: return "Session named \"" + sessionName + "\" already active";
    case NotEnoughResources: return "Not enough available pipes on server";
    default: return std::string(qmErrorString(code)) + "\n";
    }
}

std::string qmJoinFailureReason(qmErrorCode code, const std::string& sessionName) {
    switch (code) {
    case AlreadyActive: return "Another user by that name is present in this session\n";
    case NoEntry: return "No active session named \"" + sessionName + "\"\n";
    case NotEnoughResources: return "No available pipes on server\n";
    default: return std::string(qmErrorString(code)) + "\n";
    }
}

qmAuthLayout qmLayoutAuthWindow(const std::vector<int>& labelWidths) {
    constexpr int kEditWidth = 200, kEditHeight = 24, kWidth = 380;
    qmAuthLayout l{};
    const int widest = labelWidths.empty() ? 0 : *std::max_element(labelWidths.begin(), labelWidths.end());
    const int editX = widest + 16;
    for (size_t i = 0; i < labelWidths.size(); ++i) {
        const int y = 14 + int(i) * 32;
        l.rows.push_back({8, y + 4, editX, y, kEditWidth, kEditHeight});
    }
    l.buttonWidth = 98;
    l.buttonHeight = 24;
    l.okX = editX;
    l.cancelX = widest + 118;
    l.buttonsY = 14 + int(labelWidths.size()) * 32 + 4;
    l.height = int(labelWidths.size()) * 36 + 72;
    const int widestRow = std::max(editX + kEditWidth, l.cancelX + l.buttonWidth);
    l.widened = widestRow + 32 > kWidth;
    l.width = l.widened ? widestRow + 32 : kWidth;
    return l;
}

const qmMainMessage& qmMainMessageOf(qmMainAction action) {
    for (const qmMainMessage& m : qmMainMessages)
        if (m.action == action) return m;
    return qmMainMessages[0]; // every action but None has its row
}

uint32_t qmMainFirstParameter(qmMainAction action, uint32_t argument) {
    const qmMainMessage& m = qmMainMessageOf(action);
    return m.argumentInHigh ? argument << 16 : (m.high << 16) | (argument & 0xFFFFu);
}

qmMainRequest qmDecodeMainMessage(uint32_t message, uint32_t first, int64_t second) {
    const uint32_t high = first >> 16, low = first & 0xFFFFu;
    for (const qmMainMessage& m : qmMainMessages) {
        if (m.message != message || m.second != second) continue;
        if (m.argumentInHigh) return {m.action, high};
        if (m.high == high) return {m.action, low};
    }
    return {};
}
