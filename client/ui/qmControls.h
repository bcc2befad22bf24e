// The child controls of a qmWindow: buttons, one-line edits, lists and drop-down lists.
#pragma once
#include "qmWindow.h"

#include <string>
#include <vector>

// Base of the child controls: a qmWindow that is a native control of its owner window.
class qmControl : public qmWindow {
  public:
    qmControl(qmWindow* owner, const char* className, int identifier, int x, int y, int width,
              int height, const char* text);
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

// The kinds of button; the number is the type the native control is made from.
enum class qmButtonKind : int {
    PushDisabled = 0, // a push button that starts disabled
    CheckBox = 1,
    Radio = 2,
    Push = 3,
};

class qmButton : public qmControl {
  public:
    qmButton(qmWindow* owner, int identifier, int x, int y, int width, int height,
             const char* text);
    // Makes the button of the kind.
    qmWindowHandle create(qmButtonKind kind) { return create(int(kind)); }
    void setChecked(bool on);
    bool isChecked() const;
    qmButtonKind kind() const { return qmButtonKind(type_); }

  private:
    // The window's create, with the kind's number in place of a focus identifier (other
    // numbers make push buttons).
    qmWindowHandle create(int type) override;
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
