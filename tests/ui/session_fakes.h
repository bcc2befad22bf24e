// Stand-ins for the GUI queue, the boxes and the server connection, recording what the session
// dialog, the session window and the notice thread do with them.
#pragma once
#include "qmClientModel.h"
#include "qmControlViews.h"
#include "qmNoticeBoxes.h"
#include "qmServerLink.h"
#include "qmWindowMessages.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qmRPCEvent.h"

#include <cstdio>

namespace qmtest {

// The codec module's types and signatures in discovery order, as the model builds its groups
// from them.
inline std::vector<std::pair<std::string, std::string>> codecTypes() {
    return {{"qmIFCCC", "[Delta Color Cell]8:1"},
            {"qmIFICC", "[Delta Color Cell]4:1 (Interpolated)"},
            {"qmIFLLC", "[Lossless]Delta"},
            {"qmIFSCCC", "[Delta Color Cell]32:1 (Scaled)"},
            {"qmIFSICC", "[Delta Color Cell]16:1 (Scaled Interpolated)"}};
}

struct Message {
    qmUiWindow to;
    bool sent; // send (waits) rather than post
    uint32_t message;
    uint32_t first;
    int64_t second;
    bool operator==(const Message& o) const {
        return to == o.to && sent == o.sent && message == o.message && first == o.first && second == o.second;
    }
};

inline Message posted(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) {
    return {to, false, message, first, second};
}
inline Message sentTo(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) {
    return {to, true, message, first, second};
}

class FakeMessages : public qmWindowMessages {
public:
    void post(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) override {
        record({to, false, message, first, second});
    }
    int64_t send(qmUiWindow to, uint32_t message, uint32_t first, int64_t second) override {
        record({to, true, message, first, second});
        std::unique_lock<std::mutex> lock(mutex);
        // A blocked send stands for a GUI thread that does not answer until released.
        cond.wait(lock, [this] { return !blockSends; });
        lock.unlock();
        return handler ? handler(to, message, first, second) : 0;
    }
    bool exists(qmUiWindow w) override { return w != qmUiWindow::SessionWindow || sessionWindowExists; }
    bool isVisible(qmUiWindow w) override {
        return w == qmUiWindow::Main ? mainVisible : w == qmUiWindow::SessionWindow ? sessionWindowVisible : false;
    }
    void record(const Message& m) {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(m);
        cond.notify_all();
    }
    std::vector<Message> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Message> out(log.begin(), log.end());
        log.clear();
        return out;
    }
    bool waitFor(size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return log.size() >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        blockSends = false;
        cond.notify_all();
    }

    std::function<int64_t(qmUiWindow, uint32_t, uint32_t, int64_t)> handler;
    bool mainVisible = true;
    bool sessionWindowExists = true;
    bool sessionWindowVisible = true;
    bool blockSends = false;
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<Message> log;
};

struct Box {
    std::string text;
    std::string caption;
    uint32_t flags;
    bool operator==(const Box& o) const { return text == o.text && caption == o.caption && flags == o.flags; }
};

class FakeBoxes : public qmNoticeBoxes {
public:
    bool exitOnEnd() const override { return xOption; }
    int box(const std::string& text, const std::string& caption, uint32_t flags) override {
        std::unique_lock<std::mutex> lock(mutex);
        shown.push_back({text, caption, flags});
        cond.notify_all();
        cond.wait(lock, [this] { return !holdOpen; });
        return answer;
    }
    std::vector<Box> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Box> out = shown;
        shown.clear();
        return out;
    }
    bool waitFor(size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shown.size() >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        holdOpen = false;
        cond.notify_all();
    }

    bool xOption = false;
    int answer = qmIdNo;
    bool holdOpen = false;
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Box> shown;
};

struct Request {
    std::string what;
    std::string session; // "<none>" for the own session
    std::string value;
    bool operator==(const Request& o) const { return what == o.what && session == o.session && value == o.value; }
};

class FakeServer : public qmServerLink {
public:
    int pollEvent() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++polls;
        if (!connected) return -1;
        return events.empty() ? 0 : 1;
    }
    qmErrorCode takeEvent(std::unique_ptr<qmRPCEvent>& event) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (events.empty()) return ConnectionClosed;
        event = std::move(events.front());
        events.pop_front();
        return event ? NoError : ConnectionClosed;
    }
    qmErrorCode answerJoinRequest(int32_t id, bool accepted) override {
        return record("answer", nullptr, std::to_string(id) + (accepted ? " yes" : " no"));
    }
    qmErrorCode setCompressor(const char* s, const char* type) override { return record("compressor", s, type); }
    qmErrorCode setSpoiling(const char* s, uint32_t mode) override { return record("spoiling", s, std::to_string(mode)); }
    qmErrorCode setZlib(const char* s, bool on) override { return record("zlib", s, on ? "1" : "0"); }
    qmErrorCode setModeratedInput(const char* s, bool on) override { return record("moderated", s, on ? "1" : "0"); }
    qmErrorCode giveInputControl(const char* s, int32_t user) override { return record("input", s, std::to_string(user)); }
    qmErrorCode redraw(const char* s) override { return record("redraw", s, ""); }

    qmErrorCode record(const std::string& what, const char* session, const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back({what, session ? session : "<none>", value});
        return std::find(refuse.begin(), refuse.end(), what) != refuse.end() ? NoEntry : NoError;
    }
    void push(std::unique_ptr<qmRPCEvent> event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    std::vector<Request> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Request> out = requests;
        requests.clear();
        return out;
    }

    std::mutex mutex;
    bool connected = true;
    int polls = 0;
    std::deque<std::unique_ptr<qmRPCEvent>> events;
    std::vector<Request> requests;
    std::vector<std::string> refuse; // request kinds that fail
};


} // namespace qmtest
