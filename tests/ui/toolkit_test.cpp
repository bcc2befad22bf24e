// The toolkit's rules without a display: placement, focus order, combo and list rules, the GUI
// queue and message boxes that never block.
#include "qmControls.h"
#include "qmMessageBox.h"
#include "qmPaintedElements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

TEST(Placement, TypesOnAScreenAndTheOwnedShift) {
    struct Row {
        int type;
        bool owned;
        int x, y;
    } rows[] = {
        {0, false, 7, 9}, {0, true, 7, 9},       {1, false, 40, 40},   {2, false, 40, 1024 - 130 - 40},
        {3, false, 872, 40}, {3, true, 892, 60}, {4, false, 872, 854}, {4, true, 892, 874},
    };
    for (const Row& r : rows) {
        int x = 0, y = 0;
        qmPlaceWindow(r.type, 368, 130, 7, 9, 1280, 1024, r.owned, x, y);
        EXPECT_EQ(x, r.x) << "type " << r.type << " owned " << r.owned;
        EXPECT_EQ(y, r.y) << "type " << r.type << " owned " << r.owned;
    }
    int x = 0, y = 0;
    qmPlaceWindow(3, 368, 130, 7, 9, 0, 1024, false, x, y); // unknown screen: the given place
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    qmPlaceWindow(4, 2000, 2000, 0, 0, 1280, 1024, false, x, y); // larger than the screen
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(Focus, NextAndPreviousWrapAndSkipDisabled) {
    const std::vector<bool> f = {true, false, true, true, false};
    EXPECT_EQ(qmNextFocus(f, 0, false), 2);
    EXPECT_EQ(qmNextFocus(f, 3, false), 0); // last enabled wraps to the first
    EXPECT_EQ(qmNextFocus(f, 2, true), 0);  // backwards skips the disabled one
    EXPECT_EQ(qmNextFocus(f, 0, true), 3);
    EXPECT_EQ(qmNextFocus(f, -1, false), 0);
    EXPECT_EQ(qmNextFocus({false, true, false}, 1, false), -1); // only itself
    EXPECT_EQ(qmNextFocus({}, 0, false), -1);
}

class Plain : public qmWindow {
public:
    Plain(const char* className) : qmWindow(nullptr, className, 200, 100, 5, 6, 0, "t", qmWindowBackground, 0) {}
    intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) override {
        last = {message, wParam, lParam};
        return intptr_t(wParam) + 1;
    }
    struct {
        uint32_t message = 0, wParam = 0;
        intptr_t lParam = 0;
    } last;
};

TEST(Window, SecondCreateOnlyLogsAndControlsFollowTheirRules) {
    qmGuiAdoptThread();
    Plain w("qmToolkitTestWindow");
    w.clearLog();
    ASSERT_NE(w.create(3), 0u);
    EXPECT_EQ(w.create(7), 0u);
    EXPECT_EQ(w.focusIdentifier(), 7);
    FILE* log = std::fopen(w.logPath().c_str(), "r");
    ASSERT_NE(log, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    std::fclose(log);
    EXPECT_STREQ(line, "fail to register my own window with NT.\n");
    w.clearLog();

    qmComboBox combo(&w, 2051, 10, 10, 100, 22);
    ASSERT_NE(combo.create(), 0u);
    EXPECT_EQ(combo.selectedText(), "");
    EXPECT_TRUE(combo.addItem("a"));
    EXPECT_FALSE(combo.addItem("a"));
    EXPECT_TRUE(combo.addItem("b"));
    EXPECT_EQ(combo.selection(), -1);
    EXPECT_EQ(combo.selectedText(), "a"); // nothing selected: the first item
    combo.select(1);
    EXPECT_EQ(combo.selectedText(), "b");
    for (int i = 0; i < 20; ++i) combo.addItem(std::to_string(i).c_str());
    EXPECT_EQ(combo.count(), 16);
    combo.deleteItem(99);
    combo.clear();
    EXPECT_EQ(combo.count(), 0);

    qmListBox list(&w, 2054, 10, 40, 100, 50);
    list.create();
    EXPECT_EQ(list.addLine(""), -1);
    EXPECT_EQ(list.addLine(nullptr), -1);
    list.addLine("m");
    list.addLine("c");
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.line(0), "c"); // sorted
    EXPECT_EQ(list.lastLine(), "c");
    list.deleteLine(5);
    EXPECT_EQ(list.count(), 2);

    qmEdit edit(&w, 258, 10, 100, 100, 24, "x\ny");
    edit.create();
    EXPECT_EQ(edit.getLine(80), "x");
    edit.setText("");
    EXPECT_EQ(edit.text(), "x\ny"); // an empty text replaces nothing
    EXPECT_EQ(edit.getLine(1), "");
    qmButton push(&w, 10, 0, 0, 50, 20, "Log in");
    push.create(qmButtonKind::PushDisabled);
    EXPECT_FALSE(push.isEnabled()); // push buttons start disabled
    qmButton check(&w, 17, 0, 30, 12, 12, "");
    check.create(qmButtonKind::CheckBox);
    check.setChecked(true);
    EXPECT_TRUE(check.isChecked());

    w.resize(200, 100);
    EXPECT_EQ(w.width(), 200);
    w.resize(300, -1);
    EXPECT_EQ(w.width(), 200);
    w.resize(300, 120);
    EXPECT_EQ(w.height(), 120);
}

TEST(Window, MessagesReachTheHandlerOnTheGuiThreadOnly) {
    qmGuiAdoptThread();
    Plain w("qmToolkitMessageWindow");
    qmWindowHandle h = w.create(0);
    EXPECT_EQ(qmFindWindow("qmToolkitMessageWindow"), h);
    EXPECT_EQ(qmFindWindow("nothing"), 0u);
    // Posted from another thread: done when the GUI thread drains.
    std::thread([h] { EXPECT_TRUE(qmPostMessage(h, qmMsgApp1, 0x80000, 10)); }).join();
    EXPECT_EQ(w.last.message, 0u);
    qmGuiDrain();
    EXPECT_EQ(w.last.message, qmMsgApp1);
    EXPECT_EQ(w.last.wParam, 0x80000u);
    EXPECT_EQ(w.last.lParam, 10);
    // Sent: the sender waits for the result while the GUI thread drains.
    std::atomic<intptr_t> result{0};
    std::thread sender([&] { result = qmSendMessage(h, qmMsgApp, 41, 4); });
    while (result == 0) qmGuiDrain();
    sender.join();
    EXPECT_EQ(result, 42);
    // A closed queue releases a waiting sender at once.
    std::thread late([&] {
        while (qmSendMessage(h, qmMsgApp, 1, 0) != 0) {
        }
    });
    qmGuiCloseQueue();
    late.join();
    qmGuiReopenQueue();
    EXPECT_FALSE(qmPostMessage(12345678, qmMsgApp, 0, 0));
}

TEST(MessageBox, WithoutBoxesTheTextGoesToStderrAndQuestionsAnswerNo) {
    setenv("QM_NO_BOXES", "1", 1);
    unsetenv("QM_BOX_ANSWER");
    testing::internal::CaptureStderr();
    EXPECT_EQ(qmMessageBox("Login failure", "Quarvel Message", qmMbIconError), qmIdOk);
    EXPECT_EQ(qmMessageBox("join?", "Quarvel Message", qmMbYesNo | qmMbIconQuestion), qmIdNo);
    setenv("QM_BOX_ANSWER", "yes", 1);
    int fromThread = 0;
    std::thread([&] { fromThread = qmShowNotice("join?", qmMbYesNo); }).join();
    EXPECT_EQ(fromThread, qmIdYes);
    unsetenv("QM_BOX_ANSWER");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Quarvel Message: Login failure\n"), std::string::npos);
    EXPECT_NE(err.find("Quarvel Message: join?\n"), std::string::npos);
}

} // namespace
