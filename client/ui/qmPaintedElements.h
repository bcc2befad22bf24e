// Elements painted on a qmWindow rather than native controls: labels and the program's picture.
#pragma once
#include "qmWindow.h"

#include <string>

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
