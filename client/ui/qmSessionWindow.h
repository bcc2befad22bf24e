// The rules of the session control window: its texts and layout per session kind, the live
// parameter changes sent to the server at once (a refused change puts the previous choice back
// in the model and the controls), the user list with its input hand-over, redraw and stop, and
// the GUI-queue messages the server-notice thread sends it. The window over the toolkit shows
// this state and forwards the user's actions; nothing here needs a display.
#pragma once
#include "qmClientModel.h"
#include "qmControlViews.h"
#include "qmServerLink.h"
#include "qmWindowMessages.h"

class qmSessionWindow {
public:
    enum class Kind { SingleUser = 0, Master = 1, Joined = -1 };

    enum : int {
        kRedraw = 13,
        kStop = 14,
        kModerated = 16,
        kZlib = 17,
        kRatio = 2051,
        kSpoiling = 2052,
        kUserList = 2054,
        kGroup = 2055,
    };
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 418;
    static constexpr int kUserNameColumns = 12;
    static constexpr size_t kUserLineRoom = 259; // a line's buffer holds 260 with its end

    // Where the parts sit: the collaborative layout has the user list, the single-user one moves
    // the two bottom buttons up to the moderated-input row and shrinks the window.
    struct Layout {
        int height = kHeight;
        bool userListVisible = true;
        int buttonsY = 352;
    };

    qmSessionWindow(qmClientModel& model, qmServerLink& server, qmWindowMessages& messages);

    // Opens the window when the server reports the session active: a started session with a
    // name is collaborative, one without is single-user; a joined one is joined. A started
    // session then sends the model's compressor, spoiling and zlib choices to the server.
    void open(bool joined);
    // Selects every choice again from the model.
    void resynchronise();

    // What the window shows.
    bool visible() const { return visible_; }
    Kind kind() const { return kind_; }
    const std::string& header() const { return header_; }
    const std::string& informationLine() const { return information_; }
    const qmComboView& group() const { return group_; }
    const qmComboView& ratio() const { return ratio_; }
    const qmComboView& spoiling() const { return spoiling_; }
    const qmCheckView& zlib() const { return zlib_; }
    const qmCheckView& moderated() const { return moderated_; }
    const std::vector<std::string>& userLines() const { return userLines_; }
    // The line whose radio button is marked (the input holder), −1 when none.
    int holder() const { return lineOfUser(holderId_); }
    bool radiosEnabled() const { return radiosEnabled_; }
    const std::string& stopText() const { return stopText_; }
    Layout layout() const;

    // The user's actions.
    void chooseGroup(int index);
    void chooseRatio(int index);
    void chooseSpoiling(int index);
    void setZlibBox(bool ticked);
    void setModeratedBox(bool ticked);
    void clickUser(int line);
    void redraw();
    // Stop or Leave: hides the window and asks the main window to stop the session.
    void stop();

    // Message 0x8000 from the server-notice thread.
    int64_t handleMessage(uint32_t first, int64_t second);

    // One user line: the name trimmed and fitted to 12 columns, a blank, the host.
    static std::string userLine(const qmSessionUser& user);

private:
    // The session name for a request: none for a single-user session.
    const char* requestName() const;
    bool controlsEnabled() const;
    void updateEnabling();
    void fillRatios();
    void rebuildUsers();
    int lineOfUser(int64_t userId) const;
    int ownLine() const;
    // Puts the model's and the controls' compressor choice back after a refusal.
    void restoreCompressor(int group, int ratio);
    qmErrorCode sendCompressor();

    qmClientModel& model_;
    qmServerLink& server_;
    qmWindowMessages& messages_;

    bool visible_ = false;
    Kind kind_ = Kind::SingleUser;
    std::string sessionName_;
    std::string header_, information_;
    qmComboView group_, ratio_, spoiling_;
    qmCheckView zlib_, moderated_;
    bool moderatedReported_ = false;
    std::vector<qmSessionUser> users_;
    std::vector<std::string> userLines_;
    // The input holder's user id (the server names it before or after the list arrives).
    int64_t holderId_ = -1;
    bool radiosEnabled_ = false;
    std::string stopText_ = "Stop session";
};
