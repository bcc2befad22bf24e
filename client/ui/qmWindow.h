// The control toolkit's window: a top-level window class that owns its native window, its
// placement and keyboard navigation. The child controls (qmControls.h) and painted elements
// (qmPaintedElements.h) are built on it. All objects live on the GUI thread; only the handle
// functions (qmWindowHandles.h) may be called from any thread.
#pragma once
#include "qmGuiToolkit.h"
#include "qmWindowHandles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
