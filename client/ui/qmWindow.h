// The control toolkit: a top-level window class that owns its native window, the child
// controls built on it, painted labels and the logo, window handles that other threads may post
// or send messages to, placement and keyboard navigation. All objects live on the GUI thread;
// only qmPostMessage, qmSendMessage, qmFindWindow and qmIsWindowVisible may be called from any
// thread.
#pragma once
#include "qmGuiToolkit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A window's handle: 0 is none. Handles are never reused within a process.
using qmWindowHandle = uint32_t;

// The application messages of the client's windows (their parameters are given by each window).
constexpr uint32_t qmMsgApp = 0x8000;
constexpr uint32_t qmMsgApp1 = 0x8001;

// The window background of every window and label: light grey.
constexpr uint32_t qmWindowBackground = 0xC0C0C0;

// Pure placement rule: the position of a window of the given size for a placement type (0 to
// 4) on a screen of the given size (0 in either dimension: the given position), shifted by +20
// in x and y for an owned window with a type other than 0. Results that would fall left of or
// above the screen are kept at 0.
void qmPlaceWindow(int type, int width, int height, int givenX, int givenY, int screenWidth, int screenHeight,
                   bool owned, int& x, int& y);

// Pure focus rule: the index of the control after `from` (before it when backwards) among
// `focusable`, wrapping around and skipping entries that cannot take the focus; -1 when the
// only candidate is `from` itself or there is none.
int qmNextFocus(const std::vector<bool>& focusable, int from, bool backwards);

class qmWindow;

// Posts the message to the window's handler on the GUI thread and returns at once; false when
// the window does not exist (any more) or the GUI loop has ended.
bool qmPostMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam);
// Sends the message and waits for the handler's result (runs it at once on the GUI thread);
// 0 when the window does not exist or the loop has ended.
intptr_t qmSendMessage(qmWindowHandle window, uint32_t message, uint32_t wParam, intptr_t lParam);
// The first existing top-level window with this class name, 0 when none.
qmWindowHandle qmFindWindow(const char* className);
// Whether the window exists and is shown.
bool qmIsWindowVisible(qmWindowHandle window);
// The window object for a handle (GUI thread only), null when there is none.
qmWindow* qmWindowFromHandle(qmWindowHandle window);

class qmWindow : protected qmGuiWindowEvents {
public:
    // A top-level window (parent null: unowned; else owned by the parent). The position is
    // computed from the placement type at once; nothing native exists until create().
    qmWindow(qmWindow* parent, const char* className, int width, int height, int x, int y, int identifier,
             const char* title, uint32_t background, int placement);
    ~qmWindow() override;
    qmWindow(const qmWindow&) = delete;
    qmWindow& operator=(const qmWindow&) = delete;

    // Makes the native window (hidden); `focusIdentifier` names the child control that gets the
    // focus whenever the window does. A second call only replaces the focus identifier and
    // writes "fail to register my own window with NT." to the window's log. Returns the handle.
    virtual qmWindowHandle create(int focusIdentifier);
    virtual void enable(bool on);
    // Enables the window if needed, hides it and re-enables the parent.
    virtual void hide();
    // Enables the window if needed, shows it at its stored position and size, repaints.
    virtual void show();
    virtual void setText(const char* text);
    // Moves the focus to the control after `from` (before it with Shift), wrapping, skipping
    // disabled controls; nothing when that is `from` itself.
    virtual void focusNext(qmWindow* from, bool backwards);
    // Appends one line to <current directory>/<class name>.log.
    virtual void logLine(const char* text);
    // The window's own messages (qmMsgApp, qmMsgApp1, ...); the result goes back to a sender.
    virtual intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam);

    // show() and disable the parent; hide() enables it again.
    void showModal();
    void move(int x, int y);
    // Ignored when unchanged or negative.
    void resize(int width, int height);
    // Repaints now, before the next event is handled.
    void redrawNow();
    // Deletes the per-window log file.
    void clearLog();

    qmWindowHandle handle() const { return handle_; }
    bool isVisible() const;
    bool isEnabled() const;
    int identifier() const { return identifier_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& title() const { return title_; }
    const std::string& className() const { return className_; }
    const std::string& logPath() const { return logPath_; }
    int focusIdentifier() const { return focusIdentifier_; }
    qmWindow* parent() const { return parent_; }

    // The controls of this window in creation order (GUI thread).
    const std::vector<qmWindow*>& children() const { return children_; }
    // The first control with the identifier, null when none.
    qmWindow* child(int identifier) const;
    // The control that has the keyboard focus, null when none.
    qmWindow* focusedChild() const;
    // Gives the focus to the control with the focus identifier.
    void focusDefault();
    // Brings the window to the front with the keyboard focus.
    void activate();
    // The window system's id of the shown window (0 when not shown); used by tests.
    unsigned long nativeId() const;

protected:
    // A control of this window was used (button click, selection, edit change).
    virtual void onCommand(int identifier, qmWindow* control);
    // Enter with the focus on `control` (null when no control has it).
    virtual void onEnter(qmWindow* control);
    // The user closed the window: hides it unless overridden.
    virtual void onClose();
    virtual void onActivated(bool active);
    // Escape: nothing unless overridden (a window with a Cancel cancels).
    virtual void onEscape() {}

    // qmGuiWindowEvents
    void guiClose() override { onClose(); }
    void guiNavigationKey(bool enter, bool shift, int controlIndex) override;
    void guiCommand(int controlIndex) override;
    void guiActivated(bool active) override;
    void guiEscape() override { onEscape(); }

    qmGuiWindow* native() const { return native_.get(); }

private:
    friend class qmControl;
    friend class qmLabel;
    friend class qmBitmap;
    qmGuiControl* addNativeControl(qmWindow* owner, qmGuiControlKind kind, int x, int y, int w, int h,
                                   const std::string& text);

    qmWindow* parent_;
    std::string className_;
    std::string title_;
    std::string logPath_;
    int width_, height_, x_, y_;
    int identifier_;
    uint32_t background_;
    int focusIdentifier_ = 0;
    bool registered_ = false;
    qmWindowHandle handle_ = 0;
    std::unique_ptr<qmGuiWindow> native_;
    std::vector<qmWindow*> children_;           // controls, creation order
    std::vector<qmWindow*> nativeOwners_;        // per native control index: its control object or null
    bool parentDisabledByModal_ = false;

protected:
    // Controls: the native control and the window that holds it.
    qmGuiControl* control_ = nullptr;
    qmWindow* owner_ = nullptr;
};

// Base of the child controls: a qmWindow that is a native control of its owner window.
class qmControl : public qmWindow {
public:
    qmControl(qmWindow* owner, const char* className, int identifier, int x, int y, int width, int height,
              const char* text);
    ~qmControl() override;

    void enable(bool on) override;
    void hide() override;
    void show() override;
    void setText(const char* text) override;
    qmWindowHandle create(int focusIdentifier) override;

    void setVisible(bool on);
    void setGeometry(int x, int y, int width, int height);
    void focus();
    std::string text() const;
    qmGuiControl* nativeControl() const { return control_; }
    qmWindow* owner() const { return owner_; }

protected:
    // Makes the native control of the kind in the owner (the owner must be created).
    bool createNative(qmGuiControlKind kind);
    // Posts a click of this control to its owner.
    void clickOwner();
    std::string initialText_;
};

// Push button (type 0: starts disabled), check box (1), radio button (2); other types push.
class qmButton : public qmControl {
public:
    qmButton(qmWindow* owner, int identifier, int x, int y, int width, int height, const char* text);
    // Makes the button of the type (the argument is the type, not a focus identifier).
    qmWindowHandle create(int type) override;
    void setChecked(bool on);
    bool isChecked() const;
    int type() const { return type_; }

private:
    int type_ = 0;
};

// A one-line edit; a secret edit shows '*' for every character.
class qmEdit : public qmControl {
public:
    qmEdit(qmWindow* owner, int identifier, int x, int y, int width, int height, const char* text,
           bool secret = false);
    qmWindowHandle create(int focusIdentifier = 0) override;
    void clear();
    // Only a non-empty text replaces the contents.
    void setText(const char* text) override;
    // The first line of the contents, cut to size - 1 characters.
    std::string getLine(size_t size) const;
    bool secret() const { return secret_; }

private:
    bool secret_;
};

// A sorted list of lines.
class qmListBox : public qmControl {
public:
    qmListBox(qmWindow* owner, int identifier, int x, int y, int width, int height);
    qmWindowHandle create(int focusIdentifier = 0) override;
    // Null and empty texts are ignored; returns the line's position, -1 when ignored.
    int addLine(const char* text);
    void deleteLine(int index);
    void clear();
    int count() const { return count_; }
    const std::string& lastLine() const { return lastLine_; }
    std::string line(int index) const;
    int selection() const;
    void select(int index);
    void setFixedPitch(bool on);
    void setTitle(const char* title);
    // The line at a y coordinate of the owner window, -1 when none; the top of a line.
    int lineAt(int ownerY) const;
    int lineTop(int index) const;

private:
    int count_ = 0;
    std::string lastLine_;
};

// A drop-down list of up to 16 distinct items.
class qmComboBox : public qmControl {
public:
    static constexpr size_t kMaxItems = 16;
    static constexpr size_t kMaxItemText = 255;
    qmComboBox(qmWindow* owner, int identifier, int x, int y, int width, int height);
    qmWindowHandle create(int focusIdentifier = 0) override;
    // Adds the text unless an item with it exists or the list is full; false then.
    bool addItem(const char* text);
    void deleteItem(int index);
    void clear();
    int count() const { return int(items_.size()); }
    const std::vector<std::string>& items() const { return items_; }
    // The selected index, -1 when none.
    int selection() const;
    void select(int index);
    // The selected item's text; the first item's when nothing is selected; else "".
    std::string selectedText() const;

private:
    std::vector<std::string> items_;
};

// A line of text painted at (x, y) of its owner on the light grey background.
class qmLabel {
public:
    qmLabel(qmWindow* owner, int x, int y, const char* text);
    // Makes the painted element (the owner must be created).
    void create();
    void setText(const char* text);
    const std::string& text() const { return text_; }
    void setVisible(bool on);
    void move(int x, int y);
    int x() const { return x_; }
    int y() const { return y_; }
    // The largest text extent seen so far.
    int width() const;
    int height() const;

private:
    qmWindow* owner_;
    int x_, y_;
    std::string text_;
    qmGuiControl* control_ = nullptr;
};

// The program's picture at (x, y) of its owner, drawn with a focus rectangle around it.
class qmBitmap {
public:
    qmBitmap(qmWindow* owner, int x, int y);
    void create();
    int width() const;
    int height() const;

private:
    qmWindow* owner_;
    int x_, y_;
    qmGuiControl* control_ = nullptr;
};
