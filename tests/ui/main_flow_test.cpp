// The main window's rules without a display: log in through authentication windows or the
// command line's values, start, join, stop, log out and the messages of the main window's table,
// over a view, a session manager and authentication windows that record what they are asked.
#include "qmCommandLine.h"
#include "qmMainFlow.h"
#include "qmMessageBox.h"
#include "session_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// What an authentication window does: the result its fields fetch gives (1: it has fields and
// is shown), how many fields it has, and the result the command line's values give.
struct AuthScript {
    int afterPrepare = qmAuthMore;
    size_t fields = 0;
    int afterValues = qmAuthSuccess;
    std::string user;
};

// A window takes the next script when it fetches its fields (a login makes one window that it
// never prepares, to start from "more input needed").
class FakeAuth final : public qmMainAuthWindow {
  public:
    FakeAuth(Log& log, int attempt, std::deque<AuthScript>& scripts)
        : log_(log), attempt_(attempt), scripts_(scripts) {}
    bool prepare() override {
        if (!scripts_.empty()) {
            script_ = scripts_.front();
            scripts_.pop_front();
        }
        result_ = script_.afterPrepare;
        return result_ == qmAuthMore;
    }
    void showWindow() override { log_.push_back("show auth " + std::to_string(attempt_)); }
    size_t authenticateWith(const std::vector<std::string>& values, size_t first) override {
        std::string given;
        size_t used = 0;
        for (; used < script_.fields && first + used < values.size(); ++used)
            given += (used ? "," : "") + values[first + used];
        log_.push_back("values " + given);
        result_ = script_.afterValues;
        return used;
    }
    int result() const override { return result_; }
    std::string userName() const override { return script_.user; }
    // The user's Ok or Cancel in the shown window.
    void answer(int result) { result_ = result; }

  private:
    Log& log_;
    int attempt_;
    std::deque<AuthScript>& scripts_;
    AuthScript script_;
    int result_ = qmAuthMore;
};

class FakeView final : public qmMainView {
  public:
    void setStatus(const char* text) override { status = text; }
    void showBar(const qmMainBarView& bar, bool loginEnabled) override {
        login = loginEnabled;
        start = bar.start;
        join = bar.join;
        logout = bar.logout;
    }
    std::string hostText() override { return host; }
    bool loginEnabled() override { return login; }
    void setLogoutEnabled(bool enabled) override { logout = enabled; }
    void redrawNow() override {}
    void activate() override { log.push_back("activate"); }
    void focus(Control control) override {
        log.push_back(std::string("focus ") + (control == Control::Host    ? "host"
                                               : control == Control::Login ? "login"
                                                                           : "start"));
    }
    void messageBox(const std::string& text, const char* caption, uint32_t) override {
        log.push_back(std::string("box ") + caption + ": " + text);
    }
    void notice(const char* text, uint32_t) override {
        log.push_back(std::string("notice ") + text);
    }
    std::unique_ptr<qmMainAuthWindow> authWindow(int attempt) override {
        auto window = std::make_unique<FakeAuth>(log, attempt, scripts);
        auth = window.get();
        return window;
    }
    void openDialog(qmSessionDialog::Mode mode, const std::string& text) override {
        log.push_back(std::string("dialog ") +
                      (mode == qmSessionDialog::Mode::Start ? "start " : "join ") + text);
    }
    void hideDialog() override { log.push_back("hide dialog"); }
    void fillDialog() override { log.push_back("fill dialog"); }
    void clearSessionName() override {}
    uint32_t interfaceAddress() override { return 0; }
    void openSessionWindow(bool joined) override {
        log.push_back(joined ? "session window joined" : "session window");
    }
    void hideSessionWindow() override { log.push_back("hide session window"); }
    void startNotices() override { log.push_back("notices start"); }
    void stopNotices() override { log.push_back("notices stop"); }
    void postToSelf(qmMainAction action, uint32_t argument) override {
        posted.push_back({action, argument});
    }

    Log log;
    std::deque<AuthScript> scripts; // the authentication windows a login will make, in order
    FakeAuth* auth = nullptr;       // the last one made
    std::vector<qmMainRequest> posted;
    std::string host = "127.0.0.1";
    std::string status;
    bool login = false, start = false, join = false, logout = false;
};

class FakeServer final : public qmMainServer {
  public:
    explicit FakeServer(Log& log) : log_(log) {}
    bool resolve(const std::string&, uint32_t* addressNet) override {
        *addressNet = 0x0100007f;
        return resolves;
    }
    qmErrorCode connect(uint32_t) override {
        up = connectResult == NoError;
        return connectResult;
    }
    void disconnect() override {
        if (up) log_.push_back("disconnect");
        up = false;
    }
    bool connected() override { return up; }
    bool collaboration() override { return up; }
    uint32_t pipesAllowed() override { return up ? 2 : 0; }
    qmErrorCode startSession(uint32_t pipes, bool, uint32_t, const char* name,
                             const std::vector<uint32_t>& screens) override {
        log_.push_back("start " + std::to_string(pipes) + " " + (name ? name : "-") + " screens " +
                       std::to_string(screens.size()));
        return up ? requestResult : NoEntry;
    }
    qmErrorCode startGroupSession(const std::string& group, uint32_t, const char*,
                                  const std::vector<uint32_t>&) override {
        log_.push_back("start group " + group);
        return up ? requestResult : NoEntry;
    }
    qmErrorCode joinSession(uint32_t, const std::string& name) override {
        log_.push_back("join " + name);
        return up ? requestResult : NoEntry;
    }
    void stopSession(const char* name) override {
        log_.push_back(std::string("stop ") + (name ? name : "-"));
    }
    void dropSession(const std::string& name) override { log_.push_back("drop " + name); }

    bool resolves = true;
    qmErrorCode connectResult = NoError;
    qmErrorCode requestResult = NoError;
    bool up = false;

  private:
    Log& log_;
};

int exitStatus = -1;
void recordExit(int status) {
    exitStatus = status;
}

struct MainFlow : ::testing::Test {
    void SetUp() override {
        exitStatus = -1;
        qmCommandLine::setExit(&recordExit);
    }
    void TearDown() override { qmCommandLine::setExit(nullptr); }

    // The flow, with a command line when given.
    qmMainFlow& make(const char* arguments = nullptr) {
        if (arguments) commandLine = std::make_unique<qmCommandLine>(arguments);
        flow = std::make_unique<qmMainFlow>(model, commandLine.get(), view, server);
        return *flow;
    }
    // A message as it arrives through the main window's queue.
    void deliver(qmMainAction action, uint32_t argument) {
        const qmMainMessage& m = qmMainMessageOf(action);
        flow->handle(
            qmDecodeMainMessage(m.message, qmMainFirstParameter(action, argument), m.second));
    }
    // Logs in through one authentication window answered with Ok.
    void logIn() {
        view.scripts.push_back({qmAuthMore, 1, qmAuthSuccess, "ann"});
        flow->login();
        view.auth->answer(qmAuthSuccess);
        deliver(qmMainAction::AuthResult, 8);
        ASSERT_EQ(model.state(), qmStateConnected);
        view.log.clear();
    }
    Log linesStarting(const std::string& prefix) const {
        Log out;
        std::copy_if(view.log.begin(), view.log.end(), std::back_inserter(out),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return out;
    }

    qmClientModel model{qmtest::codecTypes()};
    FakeView view;
    FakeServer server{view.log};
    std::unique_ptr<qmCommandLine> commandLine;
    std::unique_ptr<qmMainFlow> flow;
};

TEST_F(MainFlow, LoginFailuresSayWhyAndLeaveTheUserDisconnected) {
    struct Row {
        const char* name;
        const char* commandLine; // null: typed in the window
        bool resolves;
        qmErrorCode connectResult;
        const char* box; // null: none
        int exitStatus;
    } rows[] = {
        {"unresolvable", nullptr, false, NoError,
         "box Connection failure: Unable to determine IP address of h.", -1},
        {"unresolvable, command line", "-h h", false, NoError, nullptr, -1},
        {"refused", nullptr, true, 10061,
         "box Connection error: Could not connect to h\nConnection refused, no active server on "
         "that host.",
         -1},
        {"no module", nullptr, true, AuthorizationFailed,
         "box Authentication error: Required authentication module could not be loaded.", -1},
        {"version", nullptr, true, ProtocolVersionNotSupported,
         "box Connection error: This client can't connect to the specified server due to a "
         "versions mismatch.",
         -1},
        {"unreachable", nullptr, true, NoEntry, "box Connection error: host h is unreachable.", -1},
        {"unreachable, exit on end", "-h h -x", true, NoEntry, nullptr, 1},
        {"refused, exit on end", "-h h -x", true, 10061, nullptr, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        exitStatus = -1;
        view.log.clear();
        view.host = "h";
        server.resolves = r.resolves;
        server.connectResult = r.connectResult;
        make(r.commandLine).login();
        EXPECT_EQ(linesStarting("box"), r.box ? Log{r.box} : Log{});
        EXPECT_EQ(exitStatus, r.exitStatus);
        EXPECT_EQ(model.state(), qmStateDisconnected);
        EXPECT_EQ(view.status, "Status: Disconnected");
        EXPECT_TRUE(view.login); // the host is still there: Log in again
        EXPECT_EQ(flow->connectionSerial(), 0u);
    }
}

TEST_F(MainFlow, LoginGoesThroughEveryAuthenticationWindowTheServerAsksFor) {
    make();
    view.scripts = {{qmAuthMore, 1, qmAuthSuccess, ""}, {qmAuthMore, 2, qmAuthSuccess, "ann"}};
    flow->login();
    EXPECT_EQ(model.state(), qmStateLoggingIn);
    EXPECT_EQ(view.log, Log({"show auth 1"}));
    view.auth->answer(qmAuthMore); // the server wants another window
    deliver(qmMainAction::AuthResult, 1);
    EXPECT_EQ(view.log, Log({"show auth 1", "show auth 2"}));
    view.auth->answer(qmAuthSuccess);
    deliver(qmMainAction::AuthResult, 8);
    EXPECT_EQ(view.log,
              Log({"show auth 1", "show auth 2", "fill dialog", "focus start", "notices start"}));
    EXPECT_EQ(model.state(), qmStateConnected);
    EXPECT_EQ(view.status, "Status: Connected");
    EXPECT_TRUE(view.start && view.join && view.logout && !view.login);
    EXPECT_EQ(flow->loginUserName(), "ann");
    EXPECT_EQ(flow->connectionSerial(), 1u);
    EXPECT_EQ(model.displayHost(), "127.0.0.1:0");
}

TEST_F(MainFlow, AnAuthenticationWindowsEndOtherThanSuccess) {
    struct Row {
        int answer;
        Log expected;
    } rows[] = {
        // The cancel logs out: the connection goes as well, but quietly.
        {qmAuthCancelled, {"show auth 1", "notices stop", "disconnect", "activate", "focus login"}},
        {qmAuthFailure, {"show auth 1", "disconnect", "notice Login failure"}},
        {qmAuthNoUser,
         {"show auth 1", "disconnect",
          "notice Login failure - user not in server's users database"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        view.log.clear();
        make();
        view.scripts = {{qmAuthMore, 1, qmAuthSuccess, "ann"}};
        flow->login();
        view.auth->answer(r.answer);
        deliver(qmMainAction::AuthResult, qmAuthMessageCode(r.answer));
        EXPECT_EQ(view.log, r.expected);
        EXPECT_EQ(model.state(), qmStateDisconnected);
        EXPECT_FALSE(server.up);
    }
}

TEST_F(MainFlow, CommandLineValuesFillTheWindowsInOrderAndStartTheSession) {
    make("-h h -a ann,secret,123456 -S demo -p 2");
    view.scripts = {{qmAuthMore, 2, qmAuthMore, ""}, {qmAuthMore, 1, qmAuthSuccess, "ann"}};
    flow->login();
    EXPECT_EQ(linesStarting("values"), Log({"values ann,secret", "values 123456"}));
    EXPECT_TRUE(linesStarting("show").empty()); // nothing waits for the user
    EXPECT_EQ(model.state(), qmStateStartRequested);
    EXPECT_EQ(model.sessionName(), "demo");
    EXPECT_EQ(model.pipes(), 2);
    // The session starts once the login's own message has been handled.
    ASSERT_EQ(view.posted.size(), 1u);
    EXPECT_EQ(view.posted[0].action, qmMainAction::DialogClosed);
    flow->handle(view.posted[0]);
    EXPECT_EQ(linesStarting("start"), Log({"start 2 demo screens 2"}));
    EXPECT_EQ(model.state(), qmStateStarting);
}

TEST_F(MainFlow, CommandLineRejectsMorePipesThanTheServerOffers) {
    make("-h h -a ann -S demo -p 3");
    view.scripts = {{qmAuthMore, 1, qmAuthSuccess, "ann"}};
    flow->login();
    EXPECT_TRUE(view.posted.empty());
    EXPECT_TRUE(linesStarting("start").empty());
    EXPECT_FALSE(commandLine->startRequested()); // the command line's steps are over
    EXPECT_EQ(model.state(), qmStateConnected);
}

TEST_F(MainFlow, RefusedStartsAndJoinsSayWhyAndGoBackToConnected) {
    struct Row {
        bool join;
        qmErrorCode refusal;
        const char* box;
    } rows[] = {
        {false, NoError, nullptr},
        {false, AlreadyActive,
         "box Quarvel Error: Could not start session: Session already active for this user\n"},
        {false, NotEnoughResources,
         "box Quarvel Error: Could not start session: Not enough available pipes on server"},
        {true, NoError, nullptr},
        {true, NoEntry,
         "box Quarvel Error: Could not join session:\nNo active session named \"demo\"\n"},
    };
    make();
    logIn();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.join) + " " + std::to_string(r.refusal));
        view.log.clear();
        server.requestResult = r.refusal;
        if (r.join)
            flow->joinClicked();
        else
            flow->startClicked();
        EXPECT_EQ(model.state(), r.join ? qmStateJoinRequested : qmStateStartRequested);
        model.setSessionName("demo");
        deliver(qmMainAction::DialogClosed, 8); // the dialog's Ok
        EXPECT_EQ(linesStarting("box"), r.box ? Log{r.box} : Log{});
        const int waiting = r.join ? qmStateWaitingForMaster : qmStateStarting;
        EXPECT_EQ(model.state(), r.refusal == NoError ? waiting : qmStateConnected);
        model.setState(qmStateConnected);
    }
}

// One row per row of the main window's message table: the state it arrives in, what it does to
// the model, and what it asks of the windows and the session manager.
TEST_F(MainFlow, EveryMessageOfTheTable) {
    struct Row {
        qmMainAction action;
        uint32_t argument;
        int before;
        int after;
        Log expected;
    } rows[] = {
        {qmMainAction::DialogClosed,
         9,
         qmStateStartRequested,
         qmStateConnected,
         {"activate", "focus start"}},
        {qmMainAction::DialogClosed,
         8,
         qmStateJoinRequested,
         qmStateWaitingForMaster,
         {"join demo"}},
        {qmMainAction::StopClicked, 14, qmStateActive, qmStateStopping, {"stop demo"}},
        {qmMainAction::StopClicked, 13, qmStateActive, qmStateActive, {}},
        {qmMainAction::SessionEnded, 1, qmStateActive, qmStateActive, {"stop demo"}},
        {qmMainAction::SessionEnded, 0, qmStateActive, qmStateActive, {}},
        {qmMainAction::SessionFailed,
         1,
         qmStateActive,
         qmStateConnected,
         {"hide session window", "drop demo", "stop demo", "box Connection failure: lost"}},
        {qmMainAction::SessionFailed,
         0,
         qmStateStarting,
         qmStateConnected,
         {"hide session window", "box Connection failure: lost"}},
        {qmMainAction::SessionFailed, 1, qmStateConnected, qmStateConnected, {}}, // stopped since
        {qmMainAction::ConnectionLost,
         0,
         qmStateActive,
         qmStateDisconnected,
         // The first stop forgets the name: the request names the own session (and goes nowhere).
         {"hide dialog", "hide session window", "hide session window", "stop -", "notices stop",
          "disconnect", "notice Server has disconnected unexpectedly"}},
        {qmMainAction::SessionActive,
         qmStateStarting,
         qmStateStarting,
         qmStateActive,
         {"session window"}},
        {qmMainAction::SessionActive,
         qmStateWaitingForMaster,
         qmStateWaitingForMaster,
         qmStateActive,
         {"session window joined"}},
        {qmMainAction::SessionActive, qmStateConnected, qmStateConnected, qmStateConnected, {}},
        {qmMainAction::SessionOver, qmStateStarting, qmStateStarting, qmStateConnected, {}},
        {qmMainAction::SessionOver, qmStateActive, qmStateActive, qmStateConnected, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(int(r.action)) + " " + std::to_string(r.argument));
        make();
        logIn();
        model.setSessionName("demo");
        model.setEndReason("lost");
        model.setState(r.before);
        deliver(r.action, r.argument);
        EXPECT_EQ(view.log, r.expected);
        EXPECT_EQ(model.state(), r.after);
        server.disconnect();
    }
}

TEST_F(MainFlow, LogoutDuringASessionStopsItFirst) {
    make();
    logIn();
    model.setSessionName("demo");
    model.setState(qmStateActive);
    flow->logout();
    EXPECT_EQ(view.log, Log({"hide session window", "stop demo", "notices stop", "disconnect"}));
    EXPECT_EQ(model.state(), qmStateDisconnected);
    EXPECT_EQ(view.status, "Status: Disconnected");
    // A joiner waiting for the master has nothing to stop.
    view.log.clear();
    logIn();
    model.setState(qmStateWaitingForMaster);
    flow->logout();
    EXPECT_EQ(view.log, Log({"notices stop", "disconnect"}));
}

} // namespace
