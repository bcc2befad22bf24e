// The main window: a small bar with the server's host name, a status line and Log in, Start
// Session, Join Session and Log out. It logs in (with the authentication window), starts, joins,
// stops and logs out, owns the session dialog, the session window and the server-notice thread,
// receives their notifications, and runs the command line's steps.
#pragma once
#include "qmAuthDialog.h"
#include "qmClientModel.h"
#include "qmConnectionLink.h"
#include "qmControlWindow.h"
#include "qmControls.h"
#include "qmMainFlow.h"
#include "qmMainRules.h"
#include "qmNewSessionDialog.h"
#include "qmNoticeBoxes.h"
#include "qmPaintedElements.h"
#include "qmServerLink.h"
#include "qmServerNotices.h"
#include "qmSessionManagerConnection.h"
#include "qmWindowMessages.h"

#include <functional>
#include <memory>

class qmCommandLine;

class qmMainWindow : public qmWindow {
public:
    qmMainWindow(qmClientModel& model, qmCommandLine* commandLine);
    ~qmMainWindow() override;

    // Makes the window and its controls, the session dialog and the session window.
    qmWindowHandle create(int focusIdentifier) override;
    // The first show runs the command line's host step.
    void show() override;
    intptr_t handleMessage(uint32_t message, uint32_t wParam, intptr_t lParam) override;

    // The host field's text (the session dialog names a new session after it).
    std::string hostText() const;
    // The rules the window shows.
    qmMainFlow& flow() { return *flow_; }

    // Called when the window is destroyed at the end of the run (the loop then ends with 0).
    void setOnDestroyed(std::function<void()> done) { onDestroyed_ = std::move(done); }

protected:
    void onCommand(int identifier, qmWindow* control) override;
    void onEnter(qmWindow* control) override;
    void onClose() override;

private:
  class View;
  void login();
  qmServerFacts serverFacts();

  qmClientModel& model_;
  qmCommandLine* commandLine_;
  qmSessionManagerConnection server_;
  std::unique_ptr<View> view_;
  std::unique_ptr<qmMainFlow> flow_;

  // The windows and the thread the main window drives; the notice thread stops, then the
  // session window goes, then the dialog.
  qmGuiWindowMessages messages_;
  std::unique_ptr<qmConnectionLink> link_;
  std::unique_ptr<qmNewSessionDialog> dialog_;
  std::unique_ptr<qmControlWindow> sessionWindow_;
  std::unique_ptr<qmServerNotices> notices_;
  std::unique_ptr<qmBitmap> logo_;
  std::unique_ptr<qmLabel> hostLabel_, status_;
  std::unique_ptr<qmEdit> host_;
  std::unique_ptr<qmButton> login_, start_, join_, logout_;
  bool shownOnce_ = false;
  std::function<void()> onDestroyed_;
};
