// The rules of the session start/join dialog: list contents, selections, which boxes are ticked
// and enabled, the model writes each choice makes at once, the name checks of Ok, and the
// answers to the session window's queries. The window over the toolkit shows this state and
// forwards the user's choices; nothing here needs a display.
#pragma once
#include "qmClientModel.h"
#include "qmControlViews.h"
#include "qmNoticeBoxes.h"
#include "qmServerLink.h"
#include "qmSocket.h"
#include "qmWindowMessages.h"

#include <array>
#include <functional>

class qmSessionDialog {
public:
    enum class Mode { Start, Join };

    // Control identifiers, also the low words of the queries answered by handleMessage.
    enum : int {
        kOk = 8,
        kCancel = 9,
        kZlib = 17,
        kDesktopSharing = 18,
        kSessionName = 259,
        kConfiguration = 2048,
        kScreens = 2049,
        kInterface = 2050,
        kRatio = 2051,
        kSpoiling = 2052,
        kSessionType = 2053,
        kGroup = 2055,
    };
    // Queries of message 0x8000 (first parameter's low word).
    enum : uint32_t { kQueryRatio = 0x803, kQuerySpoiling = 0x804, kQueryGroup = 0x807, kQueryZlib = 0x11 };
    static constexpr int kScreenBoxes = 8;
    static constexpr int kMaxPipeEntries = 10;
    static constexpr size_t kSessionNameRoom = 259; // the name field's buffer holds 260 with its end

    using FactsSource = std::function<qmServerFacts()>;
    using InterfaceSource = std::function<std::vector<qmInterfaceInfo>()>;

    // facts() is asked at every refill; interfaces() lists this machine's interfaces (the
    // socket layer's list when not given).
    qmSessionDialog(qmClientModel& model, qmWindowMessages& messages, qmNoticeBoxes& boxes, FactsSource facts,
                    InterfaceSource interfaces = {});

    // Opens the dialog for a start or a join: fills the lists and the name field and shows it.
    // hostText is what the main window's host field holds.
    void open(Mode mode, const std::string& hostText);
    // Refills every list (on showing and on request) from the model and the server's facts.
    void fill();

    // What the window shows.
    bool visible() const { return visible_; }
    Mode mode() const { return mode_; }
    const std::string& operationLabel() const { return operationLabel_; }
    // The text painted into the operation label, from the client state.
    std::string paintedOperation() const;
    const qmComboView& configuration() const { return configuration_; }
    const qmComboView& interfaces() const { return interfaces_; }
    const qmComboView& group() const { return group_; }
    const qmComboView& ratio() const { return ratio_; }
    const qmComboView& spoiling() const { return spoiling_; }
    const qmComboView& sessionType() const { return sessionType_; }
    const qmCheckView& desktopSharing() const { return desktopSharing_; }
    const qmCheckView& zlib() const { return zlib_; }
    const qmCheckView& screen(int i) const { return screens_.at(static_cast<size_t>(i)); }
    const std::string& sessionNameText() const { return sessionNameText_; }
    bool sessionNameEnabled() const { return sessionNameEnabled_; }
    // The chosen interface (network order), 0 when none is chosen.
    uint32_t chosenInterface() const;

    // The user's choices; each takes effect in the model at once.
    void chooseConfiguration(int index);
    void chooseInterface(int index);
    void chooseGroup(int index);
    void chooseRatio(int index);
    void chooseSpoiling(int index);
    void chooseSessionType(int index);
    void setDesktopSharingBox(bool ticked);
    void setZlibBox(bool ticked);
    void setScreenBox(int i, bool ticked);
    void editSessionName(const std::string& text) { sessionNameText_ = text; }

    // Ok: stores pipes, configuration, screens and the name; false (dialog stays open, a notice
    // says why) when the name is refused.
    bool ok();
    void cancel();
    // Logging out empties the name field.
    void clearSessionName() { sessionNameText_.clear(); }

    // Message 0x8000: the queries above, and a second parameter 1 refills the lists.
    int64_t handleMessage(uint32_t first, int64_t second);

private:
    // The pipe count an entry of the configuration list stands for (0 for a named one).
    int pipesOf(int index) const;
    int namedCount() const { return static_cast<int>(namedConfigurations_.size()); }
    void applyConfiguration(int index);
    void fillRatios();
    void close(int result);

    qmClientModel& model_;
    qmWindowMessages& messages_;
    qmNoticeBoxes& boxes_;
    FactsSource facts_;
    InterfaceSource interfaceSource_;

    bool visible_ = false;
    Mode mode_ = Mode::Start;
    std::string operationLabel_ = "Operation:";
    std::vector<std::string> namedConfigurations_;
    std::vector<uint32_t> interfaceAddresses_;
    qmComboView configuration_, interfaces_, group_, ratio_, spoiling_, sessionType_;
    qmCheckView desktopSharing_, zlib_;
    std::array<qmCheckView, kScreenBoxes> screens_{};
    std::string sessionNameText_;
    bool sessionNameEnabled_ = false;
    // The connection whose collaboration flag last chose the session type.
    uint64_t seenConnection_ = 0;
    int lastGroup_ = -1, lastRatio_ = -1; // the user's last compression choice
};
