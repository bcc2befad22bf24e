// The authentication window: one row per field the server's authentication module asks for,
// built when the window is to be shown; Ok authenticates with the typed values.
#pragma once
#include "qmAuth.h"
#include "qmControls.h"
#include "qmMainFlow.h"
#include "qmMainRules.h"
#include "qmPaintedElements.h"

#include <memory>
#include <vector>

class qmAuthDialog : public qmWindow, public qmMainAuthWindow {
  public:
    // `attempt` is 1 for the first window of a login, one more for each further one.
    qmAuthDialog(qmWindow* mainWindow, int attempt);
    ~qmAuthDialog() override;

    // Fetches the fields from the server connection (authenticating with an empty list while
    // there are none) until the result is final or fields exist; with fields (result 1) builds
    // the window. True when a window was built.
    bool prepare() override;
    // Fills the field values in order from `values` starting at `first` and authenticates
    // without showing anything; returns how many values were used.
    size_t authenticateWith(const std::vector<std::string>& values, size_t first) override;

    int result() const override { return result_; }
    int attempt() const { return attempt_; }
    size_t fieldCount() const { return fields_.size(); }
    // The value of the first field that is not a secret (the user name), "" when none.
    std::string userName() const override;
    void showWindow() override { showModal(); }

    void show() override;

protected:
    void onCommand(int identifier, qmWindow* control) override;
    void onEnter(qmWindow* control) override;
    void onClose() override;
    void onEscape() override { onClose(); }

  private:
    void build();
    void ok();
    void cancel();
    // Hides the window and tells the main window the result.
    void finish();
    qmErrorCode authenticate(const qmAuthFieldList* fields);

    qmWindow* main_;
    int attempt_;
    int result_ = qmAuthMore;
    qmAuthFieldList fields_;
    std::vector<std::unique_ptr<qmLabel>> labels_;
    std::vector<std::unique_ptr<qmEdit>> edits_;
    std::unique_ptr<qmButton> okButton_, cancelButton_;
};
