// The X11 display: remote windows as real X windows on a connection of the display's own.
// Overlay mode lays borderless override-redirect windows exactly where the server says, with an
// invisible parent that holds the keyboard focus; desktop mode makes framed top-level windows.
// Each window's surface is a shared-memory image (plain when the server has no MIT-SHM or
// QM_X11_NO_SHM is set) that the Draw stage writes and the transfer puts on the screen.
#pragma once
#include "qmDisplay.h"
#include "qmWindowCursor.h"

#include <memory>
#include <string>

class qmX11Connection;
class qmX11Surface;

class qmX11Display : public qmDisplayBase {
public:
    // Opens the named X display (empty: $DISPLAY); nullptr and the reason when it cannot. When
    // the screen's default visual is not one we can draw into (not TrueColor, or fewer than 15
    // bits) an Error is reported and displayFormat() fails.
    static std::unique_ptr<qmX11Display> create(Mode mode, const std::string& displayName, std::string& error);
    ~qmX11Display() override;

    // RandR's monitors, else Xinerama's screens, else 1; "Screen #%d found" for each.
    int screenCount() override;
    // What the screen shows in the window (it must be mapped).
    bool readBack(qmNativeWindow native, qmWindowPixels& out) override;

    // Inspection for tests and tools.
    uint64_t transparentParent() const { return parent_; }
    bool sharedMemory(); // the surfaces are shared images
    const qmWindowCursor& cursor() const { return cursor_; }
    // The session display factory's maker: desktop or overlay on $DISPLAY; nullptr on failure.
    static std::unique_ptr<qmDisplay> forSession(bool desktopMode);

protected:
    bool createNative(Record& record) override;
    void destroyNative(Record& record) override;
    void showNative(Record& record, bool visible) override;
    void moveNative(Record& record) override;
    void restackNative(const std::vector<Record*>& bottomToTop) override;
    void transfer(Record& record, const std::vector<qmDrawRect>& rects) override;
    void lowerAll() override;
    void setCapture(Record* record) override;
    bool dispatchOne(qmInputEvent& pending) override;
    bool resizeSurface(Record& record) override;
    void beforeWrite(Record& record) override;

private:
    qmX11Display(Mode mode, qmPixelFormat format, std::unique_ptr<qmX11Connection> connection);
    bool ensureParent();
    // Our overlay windows as the server stacks them, bottom to top.
    std::vector<uint64_t> overlayStack();

    // The X image behind the record's surface; nullptr when it has none.
    static qmX11Surface* imageOf(Record& record);

    std::unique_ptr<qmX11Connection> x_;
    qmWindowCursor cursor_;
    uint64_t xCursor_ = 0;
    uint64_t parent_ = 0;
    bool allowShm_ = true;
};
