// A display that a server shows to its clients: its top-level windows as the X server reports
// them, the damage to each window's own pixels (composite redirection keeps them apart), those
// pixels read back through shared memory, and input injected through XTEST. No X types cross
// this header.
#pragma once
#include "qmX11.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A top-level window (a child of the root) as the display stands.
struct qmServedWindow {
    uint64_t xid = 0;
    int32_t x = 0, y = 0, width = 0, height = 0; // root coordinates, inside size
    bool mapped = false;
    // Damage not yet taken, in window coordinates.
    std::vector<qmX11Rect> damage;
};

class qmX11ServedDisplay {
  public:
    // Opens the display and starts watching it: composite redirection of the root's children,
    // structure events of the root, damage of every window. nullptr and a reason when the display
    // cannot be opened or lacks an extension this needs. A cookie (MIT-MAGIC-COOKIE-1 data) is
    // presented instead of what the user's authority file holds for the display.
    static std::unique_ptr<qmX11ServedDisplay> open(const std::string& name, std::string& error,
                                                    const std::vector<uint8_t>& cookie = {});
    ~qmX11ServedDisplay();
    qmX11ServedDisplay(const qmX11ServedDisplay&) = delete;
    qmX11ServedDisplay& operator=(const qmX11ServedDisplay&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The X server went away (or the connection broke): nothing more comes from it, and the
    // calls below do nothing.
    bool lost() const { return lost_.load(); }

    // Waits up to timeoutMs for the server's events, then takes in what has come: true when a
    // window or its damage changed. Called by one thread; the others only read and take.
    bool update(int timeoutMs);
    // The top-level windows, bottom to top, with their damage (which stays).
    std::vector<qmServedWindow> windows();
    // The window's damage since the last take, cleared. Empty when it has none or is gone.
    std::vector<qmX11Rect> takeDamage(uint64_t xid);
    // Reads a rectangle of the window's own pixels into BGRx words (rows top first, stride in
    // words). False when the window is gone or cannot be read.
    bool read(uint64_t xid, const qmX11Rect& area, uint32_t* into, int stride);

  private:
    qmX11ServedDisplay() = default;
    struct State;
    void track(uint64_t xid);
    void forget(uint64_t xid);
    qmServedWindow* find(uint64_t xid);
    void handle(const void* event);

    std::mutex lock_;                     // the connection and the window list
    struct _XDisplay* display_ = nullptr; // NOLINT(bugprone-reserved-identifier): Xlib's name
    std::unique_ptr<State> state_;
    std::vector<qmServedWindow> windows_;
    int width_ = 0, height_ = 0;
    int damageEvent_ = 0;
    std::atomic<bool> lost_{false};
};

// Input for a served display: pointer and keys through XTEST on a connection of its own, with
// the modifier keys kept as the client's events say.
class qmX11Injector {
  public:
    static std::unique_ptr<qmX11Injector> open(const std::string& name, std::string& error,
                                               const std::vector<uint8_t>& cookie = {});
    ~qmX11Injector();
    qmX11Injector(const qmX11Injector&) = delete;
    qmX11Injector& operator=(const qmX11Injector&) = delete;

    // The pointer at (x, y) on the root (clamped to the screen) with the buttons held (left 1,
    // middle 2, right 4): presses and releases for the buttons that changed.
    void pointer(int x, int y, uint32_t buttons);
    // A key by its symbol (a keysym, or a character's code), with the client's modifier mask
    // (Shift 1, Control 4, Alt 8). A symbol no key carries is put on a spare key code.
    void key(uint32_t symbol, bool pressed, uint32_t modifiers);
    // Gives the window the keyboard focus (a top-level window of this display).
    void focus(uint64_t window);
    // Releases every key and button still held down by this injector.
    void releaseAll();

  private:
    qmX11Injector() = default;
    unsigned keycodeFor(unsigned long keysym);
    void setModifier(int which, bool down);

    struct _XDisplay* display_ = nullptr; // NOLINT(bugprone-reserved-identifier): Xlib's name
    std::atomic<bool> lost_{false};
    uint32_t buttons_ = 0;
    bool modifiers_[3] = {false, false, false};          // Shift, Control, Alt held by us
    // The press a release of the symbol (keysym under the release's modifiers) lets go of;
    // pressed_.end() when there is none.
    std::vector<std::pair<uint32_t, unsigned>>::iterator pressedFor(uint32_t symbol,
                                                                    unsigned long keysym);
    std::vector<std::pair<uint32_t, unsigned>> pressed_; // symbol -> key code pressed
    unsigned spare_ = 0;
};
