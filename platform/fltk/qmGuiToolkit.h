// The window toolkit behind the client's windows, in toolkit-neutral terms: the GUI thread's
// event loop and its message queue, top-level windows with child controls, text measuring,
// the screen size and message boxes. Everything here except post/send and isGuiThread must be
// called on the GUI thread (the thread that called qmGuiOpenDisplay).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// ---- Display and event loop ----

// Connects to the X display named by DISPLAY and makes the calling thread the GUI thread.
// False (with the toolkit's reason in why) when there is no display.
bool qmGuiOpenDisplay(std::string* why = nullptr);
bool qmGuiDisplayOpen();
// The screen's size in pixels; 0 x 0 when no display is open.
void qmGuiScreenSize(int& width, int& height);
// Runs the event loop until qmGuiQuit; returns the code given to it. Queued work is done as it
// arrives, also while a message box runs its own loop.
int qmGuiRun();
// Ends qmGuiRun with the code (from the GUI thread, or through the queue).
void qmGuiQuit(int code);
// Lets the toolkit handle what is pending for up to `seconds` (tests and waits on the GUI thread).
void qmGuiWait(double seconds);
bool qmGuiIsGuiThread();
// On the GUI thread while it is blocked in something else (a login waiting for the server):
// draws what is due and repaints what was uncovered, handling no other input.
void qmGuiRepaintWhileBlocked();
// Draws whatever waits to be drawn, now.
void qmGuiFlush();
// Makes the calling thread the GUI thread without a display (tests of the queue and of windows
// that are never shown).
void qmGuiAdoptThread();

// ---- The GUI message queue ----

// Appends work for the GUI thread and wakes its loop. False once the queue is closed.
bool qmGuiPost(std::function<void()> work);
// Appends work and waits until the GUI thread has done it; runs it at once on the GUI thread.
// False (work not done) when the queue is closed before it ran, so a sender never waits on a
// loop that has ended.
bool qmGuiSend(std::function<void()> work);
// Does everything queued so far (GUI thread).
void qmGuiDrain();
// Stops taking work and releases every waiting sender; queued work is dropped.
void qmGuiCloseQueue();
// Opens the queue again (a test that runs several loops in one process).
void qmGuiReopenQueue();

// ---- Message boxes (GUI thread) ----

enum class qmGuiBoxIcon { None, Error, Warning, Information, Question };
// A modal box with the caption, the text and an Ok button, or Yes and No buttons; true when
// Yes (or Ok) was chosen.
bool qmGuiMessageBox(const char* text, const char* caption, qmGuiBoxIcon icon, bool yesNo);

// ---- Text ----

// The pixel size a single line of text takes in the windows' font.
void qmGuiMeasureText(const std::string& text, int& width, int& height);

// ---- Windows and controls ----

// What a top-level window tells its owner object. Called on the GUI thread.
class qmGuiWindowEvents {
public:
    virtual ~qmGuiWindowEvents() = default;
    // The user asked to close the window (window manager close button).
    virtual void guiClose() = 0;
    // Tab (shift set for Shift+Tab) or Enter was pressed while the control with `controlIndex`
    // (creation order among the window's controls, -1 when none) had the focus. The toolkit's
    // own focus moves are never used: the owner decides.
    virtual void guiNavigationKey(bool enter, bool shift, int controlIndex) = 0;
    // A control was used: a button clicked, a list or combo selection made, an edit changed.
    virtual void guiCommand(int controlIndex) = 0;
    // The window gained or lost the keyboard focus (activation).
    virtual void guiActivated(bool active) = 0;
    // Escape was pressed in the window. The toolkit never closes a window for it: the owner
    // decides (nothing, unless the window has a Cancel).
    virtual void guiEscape() {}
};

enum class qmGuiControlKind {
    PushButton,
    CheckBox,
    RadioButton,
    Edit,
    SecretEdit, // shows '*' for every character
    ListBox,
    ComboBox,
    Label,      // one line of text, no frame, on the window's background
    Logo,       // the program's small picture, drawn in code
};

class qmGuiControl;

class qmGuiWindow {
public:
    // A hidden top-level window; an owner keeps it above the owner (transient).
    static std::unique_ptr<qmGuiWindow> create(qmGuiWindowEvents& events, int x, int y, int width, int height,
                                               const std::string& title, uint32_t backgroundRgb,
                                               qmGuiWindow* owner);
    virtual ~qmGuiWindow() = default;

    // A new child control at (x, y) of the given size (0 sizes: a label measures its text, a
    // logo takes its picture's size). Owned by the window; index = creation order.
    virtual qmGuiControl& addControl(qmGuiControlKind kind, int x, int y, int width, int height,
                                     const std::string& text) = 0;
    virtual int controlCount() const = 0;
    virtual qmGuiControl& control(int index) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool visible() const = 0;
    virtual void enable(bool on) = 0;
    virtual bool enabled() const = 0;
    virtual void setGeometry(int x, int y, int width, int height) = 0;
    virtual void setTitle(const std::string& title) = 0;
    // The name window managers know it by (WM_CLASS instance; the class is "Quarvel"), set
    // before it is first shown.
    virtual void setInstanceName(const std::string& name) = 0;
    virtual void redraw() = 0;
    // Brings the window to the front and gives it the keyboard focus.
    virtual void activate() = 0;
    // The window system's id of the window (0 while it is not shown).
    virtual unsigned long nativeId() const = 0;
};

class qmGuiControl {
public:
    virtual ~qmGuiControl() = default;
    virtual qmGuiControlKind kind() const = 0;
    virtual int index() const = 0;

    virtual void enable(bool on) = 0;
    virtual bool enabled() const = 0;
    virtual void setVisible(bool on) = 0;
    virtual bool visible() const = 0;
    virtual void setGeometry(int x, int y, int width, int height) = 0;
    virtual int x() const = 0;
    virtual int y() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void focus() = 0;
    virtual bool focused() const = 0;

    // Button caption, edit contents, label text.
    virtual void setText(const std::string& text) = 0;
    virtual std::string text() const = 0;
    // Check boxes and radio buttons.
    virtual void setChecked(bool on) = 0;
    virtual bool checked() const = 0;

    // List and combo boxes: items in order of insertion at `position` (-1 at the end).
    virtual void insertItem(int position, const std::string& text) = 0;
    virtual void removeItem(int position) = 0;
    virtual void clearItems() = 0;
    virtual int itemCount() const = 0;
    virtual std::string itemText(int position) const = 0;
    // The selected item, -1 when none; select(-1) clears the selection.
    virtual int selected() const = 0;
    virtual void select(int position) = 0;
    // List boxes: a fixed-pitch font, so columns of text line up.
    virtual void setFixedPitch(bool on) = 0;
    // List boxes: a title shown right-aligned just above the list.
    virtual void setTitle(const std::string& title) = 0;
    // The list line at a window y coordinate, -1 when none.
    virtual int lineAt(int windowY) const = 0;
    // The window y coordinate of a list line's top, and the height of one line.
    virtual int lineTop(int position) const = 0;
    virtual int lineHeight() const = 0;
};
