// Notice boxes as the windows' rules and the notice thread use them, over an interface the tests
// fake, and the client's own boxes behind it.
#pragma once
#include "qmMessageBox.h"

#include <cstdint>
#include <string>

// Message boxes (flags and answers of qmMessageBox.h) and the client's exit-on-end option
// (-x), under which notices are not shown at all.
class qmNoticeBoxes {
  public:
    virtual ~qmNoticeBoxes() = default;
    virtual bool exitOnEnd() const = 0;
    // Shows the box and returns its answer; the caller waits until it closes.
    virtual int box(const std::string& text, const std::string& caption, uint32_t flags) = 0;

    // The user notice: caption "Quarvel Message", task-modal. Under -x nothing is shown and the
    // flags come back, which is never a Yes.
    int notice(const std::string& text, uint32_t flags);
    // The same box on a thread of its own, so that the caller goes on at once.
    void noticeDetached(const std::string& text, uint32_t flags);
    // Waits (at most timeoutMs) until every detached notice has closed; false on time-out.
    static bool waitDetachedNotices(int timeoutMs);
};

// The client's message boxes and its command line's -x. Detached notices may outlive any
// owner, so the client uses the one process-wide instance.
class qmGuiNoticeBoxes final : public qmNoticeBoxes {
  public:
    static qmGuiNoticeBoxes& instance();
    bool exitOnEnd() const override;
    int box(const std::string& text, const std::string& caption, uint32_t flags) override;
};
