// The session control window on the screen: class "qmSessionWindow", title "Quarvel Session
// Control", 480 x 418, owned by the main window. It builds the controls, shows the state of
// qmSessionWindow, forwards the user's actions and the notice thread's messages to it.
#pragma once
#include "qmControls.h"
#include "qmPaintedElements.h"
#include "qmSessionWindow.h"

#include <memory>

class qmControlWindow final : public qmWindow {
public:
    // Radio buttons kept for the lines the list shows at once.
    static constexpr int kRadioButtons = 16;

    qmControlWindow(qmWindow* mainWindow, qmClientModel& model, qmServerLink& server, qmWindowMessages& messages);
    ~qmControlWindow() override;

    qmWindowHandle create(int focusIdentifier) override;
    // Opens the window for the session the server reports active (see qmSessionWindow::open).
    void open(bool joined);
    // Hides the window and gives the main window back its focus.
    void hide() override;
    intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) override;

    qmSessionWindow& rules() { return rules_; }

protected:
    void onCommand(int identifier, qmWindow* control) override;
    void onEnter(qmWindow* control) override;
    void onClose() override;

private:
    void sync();
    void placeRadios();

    qmSessionWindow rules_;
    std::unique_ptr<qmLabel> header_, information_, compressionLabel_, spoilingLabel_;
    std::unique_ptr<qmComboBox> group_, ratio_, spoiling_;
    std::unique_ptr<qmButton> zlib_, moderated_, redraw_, stop_;
    std::unique_ptr<qmListBox> users_;
    std::vector<std::unique_ptr<qmButton>> radios_;
    std::vector<std::string> shownLines_;
};
