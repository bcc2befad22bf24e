// The toolkit interface over FLTK 1.3 and Xlib.
#include "qmGuiToolkit.h"
#include "qmX11.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr int kFontSize = 12;

std::atomic<bool> displayOpen{false};
bool quitRequested = false;
int quitCode = 0;

Fl_Color rgbColor(uint32_t rgb) { return fl_rgb_color(uchar(rgb >> 16), uchar(rgb >> 8), uchar(rgb)); }

// FLTK reads '@' in label texts as the start of a symbol name; shown texts never mean that.
std::string literalLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

// Menu item labels also take '&' as a shortcut mark.
std::string literalMenuLabel(const std::string& text) {
    std::string out;
    for (char c : literalLabel(text)) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

class FltkWindow;

// A line of text painted on the window's background, as large as the largest text it showed.
class LabelWidget : public Fl_Widget {
public:
    LabelWidget(int x, int y, const std::string& text, Fl_Color background)
        : Fl_Widget(x, y, 1, 1), background_(background) {
        setText(text);
    }
    void setText(const std::string& text) {
        text_ = text;
        int w = 0, h = 0;
        qmGuiMeasureText(text, w, h);
        maxW_ = std::max(maxW_, w);
        maxH_ = std::max(maxH_, h);
        size(maxW_, maxH_);
        if (window()) window()->redraw();
    }
    const std::string& text() const { return text_; }

protected:
    void draw() override {
        fl_push_no_clip();
        fl_color(background_);
        fl_rectf(x(), y(), w(), h());
        fl_font(kFont, kFontSize);
        fl_color(active_r() ? FL_BLACK : fl_inactive(FL_BLACK));
        fl_draw(text_.c_str(), x(), y() + fl_height() - fl_descent());
        fl_pop_clip();
    }
    int handle(int) override { return 0; }

private:
    std::string text_;
    Fl_Color background_;
    int maxW_ = 0, maxH_ = 0;
};

// The program's picture: a blue tile with a white ring and three stream lines, drawn in code.
class LogoWidget : public Fl_Widget {
public:
    static constexpr int kWidth = 52, kHeight = 40;
    LogoWidget(int x, int y) : Fl_Widget(x, y, kWidth, kHeight) {}

    // The picture alone, at (x, y), kWidth x kHeight.
    static void drawPicture(int x, int y) {
        const int w = kWidth, h = kHeight;
        for (int row = 0; row < h; ++row) {
            // Vertical gradient from a light to a deep blue.
            int t = row * 255 / std::max(1, h - 1);
            fl_color(fl_rgb_color(uchar(40 - t * 30 / 255), uchar(110 - t * 70 / 255), uchar(210 - t * 80 / 255)));
            fl_xyline(x, y + row, x + w - 1);
        }
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID, 4);
        fl_arc(x + 6, y + 6, 28, 28, 0, 360);
        fl_line(x + 26, y + 26, x + 34, y + 34);
        fl_line_style(FL_SOLID, 2);
        for (int i = 0; i < 3; ++i) fl_xyline(x + 38, y + 12 + i * 8, x + w - 5);
        fl_line_style(0);
    }

protected:
    void draw() override {
        drawPicture(x(), y());
        // The focus rectangle around the picture.
        fl_color(FL_BLACK);
        fl_line_style(FL_DOT, 1);
        fl_rect(x(), y(), w(), h());
        fl_line_style(0);
    }
    int handle(int) override { return 0; }
};

// A drop-down list whose items are kept as given (no menu path or shortcut parsing).
class ComboWidget : public Fl_Choice {
public:
    ComboWidget(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) { rebuild(); }
    std::vector<std::string> texts;
    std::vector<std::string> labels;
    void rebuild() {
        int keep = value();
        items_.assign(texts.size() + 1, Fl_Menu_Item{});
        std::memset(items_.data(), 0, items_.size() * sizeof(Fl_Menu_Item));
        labels.clear();
        for (const std::string& t : texts) labels.push_back(literalMenuLabel(t));
        for (size_t i = 0; i < texts.size(); ++i) {
            items_[i].text = labels[i].c_str();
            items_[i].labelfont_ = kFont;
            items_[i].labelsize_ = kFontSize;
        }
        menu(items_.data());
        if (keep >= 0 && keep < int(texts.size())) value(keep);
        else value(-1);
        redraw();
    }
    int selectedIndex() const { return mvalue() ? int(mvalue() - menu()) : -1; }
    void selectIndex(int i) {
        if (i < 0 || i >= int(texts.size())) value(-1);
        else value(i);
        redraw();
    }

protected:
    void draw() override {
        // Fl_Choice draws nothing for "no selection"; an empty field is what a person expects.
        Fl_Choice::draw();
        // Nor a focus mark then: a combo reached with Tab must still show that it has the keys.
        if (!mvalue() && Fl::focus() == this && Fl::visible_focus()) {
            const int dx = Fl::box_dx(box()), dy = Fl::box_dy(box());
            const int inner = h() - 2 * dy;
            const int arrow = inner * 4 / 5; // the drop-down button's width
            draw_focus(box(), x() + dx, y() + dy, w() - 2 * dx - arrow, inner);
        }
    }

private:
    std::vector<Fl_Menu_Item> items_;
};

// A list whose lines can be found by their position in the window.
class ListWidget : public Fl_Hold_Browser {
public:
    using Fl_Hold_Browser::Fl_Hold_Browser;
    // Controls laid over the lines (their radio buttons) are later siblings: a redraw of the
    // list alone, on a click or a selection, would paint over them and leave them undrawn.
    void draw() override {
        Fl_Hold_Browser::draw();
        Fl_Group* group = parent();
        if (!group) return;
        for (int i = group->find(this) + 1; i < group->children(); ++i) {
            Fl_Widget* above = group->child(i);
            const bool overlaps = above->x() < x() + w() && x() < above->x() + above->w() &&
                                  above->y() < y() + h() && y() < above->y() + above->h();
            if (above->visible() && overlaps) above->redraw();
        }
    }
    int lineAt(int windowY) {
        void* item = find_item(windowY);
        return item ? lineno(item) - 1 : -1;
    }
    int lineTop(int position) {
        int X, Y, W, H;
        bbox(X, Y, W, H);
        int top = Y - Fl_Browser_::position();
        for (int i = 0; i < position && i < size(); ++i) top += item_height(find_line(i + 1));
        return top;
    }
    int lineHeight() {
        if (size() == 0) {
            fl_font(textfont(), textsize());
            return fl_height() + 2;
        }
        return item_height(find_line(1));
    }
};

class FltkControl;

// The program's picture as the windows' icon, drawn once.
const Fl_RGB_Image* logoImage() {
    static const Fl_RGB_Image* image = [] {
        const int w = LogoWidget::kWidth, h = LogoWidget::kHeight;
        Fl_Offscreen offscreen = fl_create_offscreen(w, h);
        fl_begin_offscreen(offscreen);
        LogoWidget::drawPicture(0, 0);
        uchar* rgb = fl_read_image(nullptr, 0, 0, w, h);
        fl_end_offscreen();
        fl_delete_offscreen(offscreen);
        auto* made = new Fl_RGB_Image(rgb, w, h, 3);
        made->alloc_array = 1;
        return made;
    }();
    return image;
}

// The top-level window: forwards close, command and activation events to its owner object.
class FltkWindow : public qmGuiWindow, public Fl_Double_Window {
public:
    FltkWindow(qmGuiWindowEvents& events, int x, int y, int w, int h, const std::string& title, uint32_t rgb,
               qmGuiWindow* owner)
        : Fl_Double_Window(x, y, w, h), events_(events), background_(rgbColor(rgb)), title_(title) {
        Fl_Double_Window::end();
        color(background_);
        copy_label(literalLabel(title).c_str());
        callback(&FltkWindow::closeCallback, this);
        if (owner) set_non_modal();
        position(x, y);
    }
    ~FltkWindow() override;

    qmGuiControl& addControl(qmGuiControlKind kind, int x, int y, int width, int height,
                             const std::string& text) override;
    int controlCount() const override { return int(controls_.size()); }
    qmGuiControl& control(int index) override;

    void show() override {
        shownByOwner_ = true;
        if (!displayOpen) return;
        if (!icon()) icon(logoImage());
        const bool first = !shown();
        Fl_Double_Window::show();
        if (first && shown()) qmX11SetWindowIdentity(fl_display, fl_xid(this), instance_.c_str());
    }
    void setInstanceName(const std::string& name) override { instance_ = name; }
    void hide() override {
        shownByOwner_ = false;
        Fl_Double_Window::hide();
    }
    bool visible() const override { return shownByOwner_; }
    void enable(bool on) override {
        if (on) Fl_Double_Window::activate();
        else Fl_Double_Window::deactivate();
    }
    bool enabled() const override { return Fl_Double_Window::active(); }
    void setGeometry(int x, int y, int width, int height) override { Fl_Double_Window::resize(x, y, width, height); }
    void setTitle(const std::string& title) override {
        title_ = title;
        copy_label(literalLabel(title).c_str());
    }
    void redraw() override { Fl_Double_Window::redraw(); }
    void activate() override {
        if (!displayOpen || !shown()) return;
        Fl_Double_Window::show(); // raises a shown window
        take_focus();
        // The keyboard too: without a window manager nobody else gives it.
        XSetInputFocus(fl_display, fl_xid(this), RevertToPointerRoot, CurrentTime);
    }
    unsigned long nativeId() const override {
        auto* self = const_cast<FltkWindow*>(this);
        return self->shown() ? (unsigned long)fl_xid(self) : 0;
    }

    int indexOf(const Fl_Widget* w) const;
    qmGuiWindowEvents& events() { return events_; }
    Fl_Color background() const { return background_; }

    static void closeCallback(Fl_Widget*, void* self) { static_cast<FltkWindow*>(self)->events_.guiClose(); }
    static void controlCallback(Fl_Widget* w, void* self);

private:
    qmGuiWindowEvents& events_;
    Fl_Color background_;
    std::string title_;
    std::string instance_ = "quarvel";
    bool shownByOwner_ = false;
    std::vector<std::unique_ptr<FltkControl>> controls_;
};

// Edits, lists and combos: the windows' font for their text, and a callback at every change.
template <class TextWidget> void takeTextStyle(TextWidget* widget) {
    widget->textfont(kFont);
    widget->textsize(kFontSize);
    widget->when(FL_WHEN_CHANGED);
}

// What every control does alike, on its widget. The kinds below add what only they do; an
// operation a kind does not have answers as the interface says for it (nothing, -1, "").
class FltkControl : public qmGuiControl {
public:
    FltkControl(FltkWindow& window, qmGuiControlKind kind, int index, Fl_Widget* widget)
        : window_(window), kind_(kind), index_(index), widget_(widget) {}

    qmGuiControlKind kind() const override { return kind_; }
    int index() const override { return index_; }
    Fl_Widget* widget() const { return widget_; }

    void enable(bool on) override {
        if (on) widget_->activate();
        else widget_->deactivate();
        widget_->redraw();
    }
    bool enabled() const override { return widget_->active() != 0; }
    void setVisible(bool on) override {
        if (on) widget_->show();
        else widget_->hide();
        window_.redraw();
    }
    bool visible() const override { return widget_->visible() != 0; }
    void setGeometry(int x, int y, int width, int height) override {
        widget_->resize(x, y, width, height);
        window_.redraw();
    }
    int x() const override { return widget_->x(); }
    int y() const override { return widget_->y(); }
    int width() const override { return widget_->w(); }
    int height() const override { return widget_->h(); }
    void focus() override { widget_->take_focus(); }
    bool focused() const override { return Fl::focus() == widget_; }

    // The widget's caption.
    void setText(const std::string& text) override {
        text_ = text;
        widget_->copy_label(literalLabel(text).c_str());
        widget_->redraw();
    }
    std::string text() const override { return text_; }

    void setChecked(bool) override {}
    bool checked() const override { return false; }
    void insertItem(int, const std::string&) override {}
    void removeItem(int) override {}
    void clearItems() override {}
    int itemCount() const override { return 0; }
    std::string itemText(int) const override { return {}; }
    int selected() const override { return -1; }
    void select(int) override {}
    void setFixedPitch(bool) override {}
    void setTitle(const std::string&) override {}
    int lineAt(int) const override { return -1; }
    int lineTop(int) const override { return 0; }
    int lineHeight() const override { return kFontSize + 2; }

  protected:
    FltkWindow& window_;

  private:
    qmGuiControlKind kind_;
    int index_;
    Fl_Widget* widget_;
    std::string text_;
};

// Push buttons, check boxes and radio buttons: a caption and a state.
class ButtonControl final : public FltkControl {
  public:
    ButtonControl(FltkWindow& window, qmGuiControlKind kind, int index, Fl_Button* button)
        : FltkControl(window, kind, index, button), button_(button) {
        if (kind != qmGuiControlKind::PushButton) {
            button->color(window.background());
            button->selection_color(FL_BLACK);
        }
    }
    void setChecked(bool on) override {
        if (kind() == qmGuiControlKind::RadioButton && on)
            button_->setonly();
        else
            button_->value(on ? 1 : 0);
    }
    bool checked() const override { return button_->value() != 0; }

  private:
    Fl_Button* button_;
};

// Edits, plain or secret: the text is the contents.
class EditControl final : public FltkControl {
  public:
    EditControl(FltkWindow& window, qmGuiControlKind kind, int index, Fl_Input* input,
                const std::string& text)
        : FltkControl(window, kind, index, input), input_(input) {
        takeTextStyle(input);
        input->value(text.c_str());
    }
    void setText(const std::string& text) override { input_->value(text.c_str()); }
    std::string text() const override { return input_->value(); }

  private:
    Fl_Input* input_;
};

class LabelControl final : public FltkControl {
  public:
    LabelControl(FltkWindow& window, int index, LabelWidget* label)
        : FltkControl(window, qmGuiControlKind::Label, index, label), label_(label) {}
    void setText(const std::string& text) override { label_->setText(text); }
    std::string text() const override { return label_->text(); }

  private:
    LabelWidget* label_;
};

// A list box: its items, its selection, its lines on the screen, a title above it.
class ListControl final : public FltkControl {
  public:
    ListControl(FltkWindow& window, int index, ListWidget* list)
        : FltkControl(window, qmGuiControlKind::ListBox, index, list), list_(list) {
        takeTextStyle(list);
    }
    void insertItem(int position, const std::string& text) override {
        if (position < 0 || position > int(texts_.size())) position = int(texts_.size());
        texts_.insert(texts_.begin() + position, text);
        // The browser measures its lines as they come: only with a display.
        if (displayOpen) list_->insert(position + 1, literalLabel(text).c_str());
    }
    void removeItem(int position) override {
        if (position < 0 || position >= int(texts_.size())) return;
        texts_.erase(texts_.begin() + position);
        if (displayOpen) list_->remove(position + 1);
    }
    void clearItems() override {
        list_->clear();
        texts_.clear();
    }
    int itemCount() const override { return int(texts_.size()); }
    std::string itemText(int position) const override {
        return position >= 0 && position < int(texts_.size()) ? texts_[size_t(position)] : std::string();
    }
    int selected() const override { return list_->value() - 1; }
    void select(int position) override {
        if (position < 0 || position >= list_->size())
            list_->deselect();
        else
            list_->select(position + 1);
    }
    void setFixedPitch(bool on) override {
        list_->textfont(on ? FL_COURIER : kFont);
        list_->redraw();
    }
    void setTitle(const std::string& title) override {
        list_->copy_label(literalLabel(title).c_str());
        list_->align(FL_ALIGN_TOP_RIGHT);
        if (Fl_Window* w = list_->window()) w->redraw();
    }
    int lineAt(int windowY) const override { return list_->lineAt(windowY); }
    int lineTop(int position) const override { return list_->lineTop(position); }
    int lineHeight() const override { return list_->lineHeight(); }

  private:
    ListWidget* list_;
    std::vector<std::string> texts_;
};

// A combo box: its items and its selection, kept by the widget.
class ComboControl final : public FltkControl {
  public:
    ComboControl(FltkWindow& window, int index, ComboWidget* combo)
        : FltkControl(window, qmGuiControlKind::ComboBox, index, combo), combo_(combo) {
        takeTextStyle(combo);
        combo->down_box(FL_BORDER_BOX);
    }
    void insertItem(int position, const std::string& text) override {
        std::vector<std::string>& texts = combo_->texts;
        if (position < 0 || position > int(texts.size())) position = int(texts.size());
        texts.insert(texts.begin() + position, text);
        combo_->rebuild();
    }
    void removeItem(int position) override {
        std::vector<std::string>& texts = combo_->texts;
        if (position < 0 || position >= int(texts.size())) return;
        texts.erase(texts.begin() + position);
        combo_->rebuild();
    }
    void clearItems() override {
        combo_->texts.clear();
        combo_->rebuild();
    }
    int itemCount() const override { return int(combo_->texts.size()); }
    std::string itemText(int position) const override {
        const std::vector<std::string>& texts = combo_->texts;
        return position >= 0 && position < int(texts.size()) ? texts[size_t(position)]
                                                             : std::string();
    }
    int selected() const override { return combo_->selectedIndex(); }
    void select(int position) override { combo_->selectIndex(position); }

  private:
    ComboWidget* combo_;
};

FltkWindow::~FltkWindow() {
    Fl_Double_Window::hide();
    // The widgets belong to the FLTK group; the control records only point at them.
    controls_.clear();
}

qmGuiControl& FltkWindow::control(int index) { return *controls_.at(size_t(index)); }

int FltkWindow::indexOf(const Fl_Widget* w) const {
    for (const auto& c : controls_)
        if (c->widget() == w) return c->index();
    return -1;
}

void FltkWindow::controlCallback(Fl_Widget* w, void* self) {
    auto* window = static_cast<FltkWindow*>(self);
    int index = window->indexOf(w);
    if (index >= 0) window->events_.guiCommand(index);
}

// The widgets are FLTK's to own once added to the window (its group deletes them).
qmGuiControl& FltkWindow::addControl(qmGuiControlKind kind, int x, int y, int width, int height,
                                     const std::string& text) {
    const int index = int(controls_.size());
    std::unique_ptr<FltkControl> control;
    switch (kind) {
    case qmGuiControlKind::PushButton:
        control =
            std::make_unique<ButtonControl>(*this, kind, index, new Fl_Button(x, y, width, height));
        break;
    case qmGuiControlKind::CheckBox: {
        // A bare box: the caption, when there is one, sits right of it.
        int w = width;
        if (!text.empty()) {
            int tw = 0, th = 0;
            qmGuiMeasureText(text, tw, th);
            w = std::max(width, 20 + tw);
        }
        control = std::make_unique<ButtonControl>(
            *this, kind, index, new Fl_Check_Button(x, y, w, std::max(height, 14)));
        break;
    }
    case qmGuiControlKind::RadioButton: {
        auto* b = new Fl_Round_Button(x, y, std::max(width, 14), std::max(height, 14));
        b->type(FL_RADIO_BUTTON);
        control = std::make_unique<ButtonControl>(*this, kind, index, b);
        break;
    }
    case qmGuiControlKind::Edit:
        control = std::make_unique<EditControl>(*this, kind, index,
                                                new Fl_Input(x, y, width, height), text);
        break;
    case qmGuiControlKind::SecretEdit:
        control = std::make_unique<EditControl>(*this, kind, index,
                                                new Fl_Secret_Input(x, y, width, height), text);
        break;
    case qmGuiControlKind::ListBox:
        control = std::make_unique<ListControl>(*this, index, new ListWidget(x, y, width, height));
        break;
    case qmGuiControlKind::ComboBox:
        control = std::make_unique<ComboControl>(
            *this, index, new ComboWidget(x, y, width, height > 0 ? height : 22));
        break;
    case qmGuiControlKind::Label:
        control =
            std::make_unique<LabelControl>(*this, index, new LabelWidget(x, y, text, background_));
        break;
    case qmGuiControlKind::Logo:
        control = std::make_unique<FltkControl>(*this, kind, index, new LogoWidget(x, y));
        break;
    }
    Fl_Widget* widget = control->widget();
    widget->labelfont(kFont);
    widget->labelsize(kFontSize);
    Fl_Double_Window::add(widget);
    widget->callback(&FltkWindow::controlCallback, this);
    if (kind == qmGuiControlKind::PushButton || kind == qmGuiControlKind::CheckBox ||
        kind == qmGuiControlKind::RadioButton)
        control->setText(text);
    controls_.push_back(std::move(control));
    return *controls_.back();
}

// One of the client's own windows, or nullptr for FLTK's (menus, boxes).
FltkWindow* ourWindow(Fl_Window* w) {
    return dynamic_cast<FltkWindow*>(w);
}

// The window whose control has the keyboard focus, else the window the event came to.
FltkWindow* focusedWindow(FltkWindow* ours) {
    Fl_Widget* focus = Fl::focus();
    if (focus && focus->window())
        if (FltkWindow* fw = ourWindow(focus->window())) return fw;
    return ours;
}

// Sees every event before FLTK hands it out: Tab, Shift+Tab and Enter in our windows go to the
// window's owner object instead of FLTK's own navigation; activation changes are reported.
int dispatch(int event, Fl_Window* w) {
    FltkWindow* ours = ourWindow(w);
    // An open drop-down list grabs the input: its keys (Return picks, Escape closes it) are the
    // list's, whichever window the keyboard focus is on.
    const bool listOpen = Fl::grab() && Fl::grab() != w;
    if (listOpen && (event == FL_KEYBOARD || event == FL_SHORTCUT)) return Fl::handle_(event, w);
    if (ours && (event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape) {
        // Left to FLTK, Escape would close the window, and the main bar with it the program.
        if (event == FL_KEYBOARD) focusedWindow(ours)->events().guiEscape();
        return 1;
    }
    if (ours && event == FL_KEYBOARD) {
        int key = Fl::event_key();
        if (key == FL_Tab || key == FL_Enter || key == FL_KP_Enter) {
            bool shift = (Fl::event_state() & FL_SHIFT) != 0;
            Fl_Widget* focus = Fl::focus();
            FltkWindow* target = focusedWindow(ours);
            target->events().guiNavigationKey(key != FL_Tab, shift, focus ? target->indexOf(focus) : -1);
            return 1;
        }
    }
    if (ours && event == FL_PUSH && ours->shown()) {
        // A click in one of our windows gives it the keyboard, also from a session's remote
        // windows, which took it with the user's last click there; without a window manager
        // nobody else would.
        XSetInputFocus(fl_display, fl_xid(ours), RevertToPointerRoot, CurrentTime);
    }
    int handled = Fl::handle_(event, w);
    if (ours && (event == FL_FOCUS || event == FL_UNFOCUS)) ours->events().guiActivated(event == FL_FOCUS);
    return handled;
}

} // namespace

bool qmGuiOpenDisplay(std::string* why) {
    if (displayOpen) return true;
    qmX11InitThreads();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        if (why) *why = "cannot open display";
        return false;
    }
    Fl::lock(); // enables wake-ups from other threads
    fl_open_display(display);
    Fl::scheme("none");
    Fl::background(0xC0, 0xC0, 0xC0);
    Fl::visible_focus(1);
    Fl::event_dispatch(&dispatch);
    qmGuiAdoptThread();
    displayOpen = true;
    return true;
}

bool qmGuiDisplayOpen() { return displayOpen; }

void qmGuiRepaintWhileBlocked() {
    if (!displayOpen || !qmGuiIsGuiThread()) return;
    // Only what makes windows show themselves: exposures and the maps and sizes they follow.
    // Clicks and keys stay queued for when the call is over.
    XEvent event;
    while (XCheckMaskEvent(fl_display, ExposureMask | StructureNotifyMask, &event))
        fl_handle(event);
    Fl::flush();
}

void qmGuiFlush() {
    if (displayOpen) Fl::flush();
}

void qmGuiScreenSize(int& width, int& height) {
    width = height = 0;
    if (!displayOpen) return;
    int x, y;
    Fl::screen_xywh(x, y, width, height, 0);
}

int qmGuiRun() {
    quitRequested = false;
    while (!quitRequested) {
        qmGuiDrain();
        if (quitRequested) break;
        if (displayOpen) Fl::wait(0.25);
        else return quitCode; // nothing to wait on
    }
    return quitCode;
}

void qmGuiQuit(int code) {
    quitCode = code;
    quitRequested = true;
    if (displayOpen) Fl::awake();
}

void qmGuiWait(double seconds) {
    qmGuiDrain();
    if (displayOpen) Fl::wait(seconds);
    qmGuiDrain();
}

namespace {

// The icon of a box's kind: a sign on a coloured disc.
class BoxIcon : public Fl_Widget {
  public:
    BoxIcon(int x, int y, qmGuiBoxIcon kind) : Fl_Widget(x, y, 36, 36), kind_(kind) {}
    void draw() override {
        Fl_Color disc = FL_BLUE;
        const char* sign = "i";
        switch (kind_) {
        case qmGuiBoxIcon::Error:
            disc = FL_RED, sign = "X";
            break;
        case qmGuiBoxIcon::Warning:
            disc = fl_rgb_color(0xE0, 0xA0, 0x00), sign = "!";
            break;
        case qmGuiBoxIcon::Question:
            disc = FL_BLUE, sign = "?";
            break;
        default:
            break; // information, or no kind
        }
        fl_color(disc);
        fl_pie(x(), y(), w(), h(), 0, 360);
        fl_color(FL_WHITE);
        fl_font(FL_HELVETICA_BOLD, 22);
        fl_draw(sign, x(), y(), w(), h(), FL_ALIGN_CENTER);
    }

  private:
    qmGuiBoxIcon kind_;
};

// The window a box concerns: the client's window that has the focus, else the first shown one.
Fl_Window* concernedWindow() {
    if (Fl_Widget* f = Fl::focus())
        if (Fl_Window* w = f->top_window())
            if (ourWindow(w) && w->shown()) return w;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (ourWindow(w) && w->visible()) return w;
    return nullptr;
}

} // namespace

bool qmGuiMessageBox(const char* text, const char* caption, qmGuiBoxIcon icon, bool yesNo) {
    if (!displayOpen) return false;
    const std::string body = literalLabel(text);
    fl_font(kFont, kFontSize);
    int tw = 0, th = 0;
    fl_measure(body.c_str(), tw, th, 0);
    const int buttonW = 80, buttonH = 26, pad = 14, iconSize = 36;
    const int width = std::max(pad + iconSize + pad + tw + 8 + pad, pad + 2 * buttonW + 10 + pad);
    const int textH = std::max(th, iconSize);
    const int height = pad + textH + pad + buttonH + pad;
    Fl_Window box(width, height);
    box.copy_label(literalLabel(caption ? caption : "").c_str());
    new BoxIcon(pad, pad, yesNo ? qmGuiBoxIcon::Question : icon);
    // The text's own line breaks only; a little room so that rounding never wraps a line.
    auto* message = new Fl_Box(pad + iconSize + pad, pad, tw + 8, textH);
    message->copy_label(body.c_str());
    message->labelfont(kFont);
    message->labelsize(kFontSize);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    int answer = 0; // 0 closed, 1 Yes or OK, 2 No
    struct Choice {
        int* result;
        int value;
        Fl_Window* window;
    };
    auto pick = [](Fl_Widget*, void* data) {
        auto* c = static_cast<Choice*>(data);
        *c->result = c->value;
        c->window->hide();
    };
    const int buttonsY = height - pad - buttonH;
    Choice yes{&answer, 1, &box}, no{&answer, 2, &box};
    if (yesNo) {
        auto* y =
            new Fl_Return_Button(width - pad - 2 * buttonW - 10, buttonsY, buttonW, buttonH, "Yes");
        y->callback(pick, &yes);
        auto* n = new Fl_Button(width - pad - buttonW, buttonsY, buttonW, buttonH, "No");
        n->callback(pick, &no);
    } else {
        auto* ok = new Fl_Return_Button(width - pad - buttonW, buttonsY, buttonW, buttonH, "OK");
        ok->callback(pick, &yes);
    }
    box.end();
    box.set_modal();
    // Over the window it concerns, else in the middle of the screen.
    if (Fl_Window* over = concernedWindow())
        box.position(std::max(0, over->x() + (over->w() - width) / 2),
                     std::max(0, over->y() + (over->h() - height) / 2));
    else
        box.position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
    box.show();
    while (box.shown())
        Fl::wait();
    // Closed without a button (Escape, the close button): No, or OK.
    return yesNo ? answer == 1 : true;
}

void qmGuiMeasureText(const std::string& text, int& width, int& height) {
    if (!displayOpen) {
        // Without a display: an estimate of the same font, so layouts still compute.
        width = int(text.size()) * 7;
        height = kFontSize + 4;
        return;
    }
    fl_font(kFont, kFontSize);
    width = int(std::lround(fl_width(text.c_str())));
    height = fl_height();
}

std::unique_ptr<qmGuiWindow> qmGuiWindow::create(qmGuiWindowEvents& events, int x, int y, int width, int height,
                                                 const std::string& title, uint32_t backgroundRgb,
                                                 qmGuiWindow* owner) {
    return std::make_unique<FltkWindow>(events, x, y, width, height, title, backgroundRgb, owner);
}
