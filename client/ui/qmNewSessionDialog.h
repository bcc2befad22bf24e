// The session start/join dialog on the screen: class "qmStartWindow", title "Quarvel", 480 x 345,
// owned by the main window. It builds the controls, shows the state of qmSessionDialog and
// forwards the user's choices to it.
#pragma once
#include "qmControls.h"
#include "qmPaintedElements.h"
#include "qmSessionDialog.h"

#include <array>
#include <memory>

class qmNewSessionDialog final : public qmWindow {
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 345;

    qmNewSessionDialog(qmWindow* mainWindow, qmClientModel& model, qmWindowMessages& messages, qmNoticeBoxes& boxes,
                       qmSessionDialog::FactsSource facts);
    ~qmNewSessionDialog() override;

    // Makes the window and its controls (hidden).
    qmWindowHandle create(int focusIdentifier) override;
    // Opens it for a start or a join (modal: the main window is disabled until it hides).
    void open(qmSessionDialog::Mode mode, const std::string& hostText);
    // Logging out empties the session name field.
    void clearSessionName();
    // 0x8000: the queries of the session window and the refill request.
    intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) override;

    qmSessionDialog& rules() { return rules_; }

protected:
    void onCommand(int identifier, qmWindow* control) override;
    void onEnter(qmWindow* control) override;
    void onClose() override;
    void onEscape() override { onClose(); }

  private:
    // Shows the rules' state in the controls.
    void sync();
    void finish(bool ok);

    qmSessionDialog rules_;
    std::unique_ptr<qmLabel> operation_;
    std::vector<std::unique_ptr<qmLabel>> labels_;
    std::unique_ptr<qmButton> desktopSharing_, zlib_, ok_, cancel_;
    std::unique_ptr<qmComboBox> configuration_, interface_, group_, ratio_, spoiling_, sessionType_;
    std::array<std::unique_ptr<qmButton>, qmSessionDialog::kScreenBoxes> screens_;
    std::unique_ptr<qmEdit> sessionName_;
};
