#include "qmPaintedElements.h"

// ---- qmLabel ----

qmLabel::qmLabel(qmWindow* owner, int x, int y, const char* text)
    : owner_(owner), x_(x), y_(y), text_(text ? text : "") {}

void qmLabel::create() {
    if (control_ || !owner_) return;
    control_ = owner_->addNativeControl(nullptr, qmGuiControlKind::Label, x_, y_, 0, 0, text_);
}

void qmLabel::setText(const char* text) {
    text_ = text ? text : "";
    if (control_) control_->setText(text_);
}

void qmLabel::setVisible(bool on) {
    if (control_) control_->setVisible(on);
}

void qmLabel::move(int x, int y) {
    x_ = x;
    y_ = y;
    if (control_) control_->setGeometry(x, y, control_->width(), control_->height());
}

int qmLabel::width() const {
    if (control_) return control_->width();
    int w = 0, h = 0;
    qmGuiMeasureText(text_, w, h);
    return w;
}

int qmLabel::height() const {
    if (control_) return control_->height();
    int w = 0, h = 0;
    qmGuiMeasureText(text_, w, h);
    return h;
}

// ---- qmBitmap ----

qmBitmap::qmBitmap(qmWindow* owner, int x, int y) : owner_(owner), x_(x), y_(y) {}

void qmBitmap::create() {
    if (control_ || !owner_) return;
    control_ = owner_->addNativeControl(nullptr, qmGuiControlKind::Logo, x_, y_, 0, 0, "");
}

int qmBitmap::width() const {
    return control_ ? control_->width() : 0;
}
int qmBitmap::height() const {
    return control_ ? control_->height() : 0;
}
