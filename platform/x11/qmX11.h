// The X11 window system behind a narrow, toolkit-neutral interface: one connection with its
// windows, events, screens and cursors, and the shared-memory drawing surface. Only this folder
// includes X headers; handles travel as plain integers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Makes Xlib safe for several threads. Runs once per process: at start-up, before main, in every
// program that links this layer (so before the GUI toolkit opens its own connection), and again
// harmlessly before each connection opened here.
void qmX11InitThreads();

// The default visual as the drawing code needs it.
struct qmX11Visual {
    bool trueColor = false;
    int depth = 0;
    int bitsPerPixel = 0; // of a pixel in a ZPixmap image
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    bool msbFirst = false; // image byte order
    std::string className; // "TrueColor", "PseudoColor", ...
};

struct qmX11Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// One event from the server, already translated where a rule needs it.
struct qmX11Event {
    enum Kind { Other, KeyDown, KeyUp, ButtonDown, ButtonUp, PointerMoved, Exposed, FocusGained,
                FocusLost, Moved, PutDone, CloseAsked };
    Kind kind = Other;
    uint64_t window = 0;
    int x = 0, y = 0;          // in the window (pointer, configure: the window's position)
    int rootX = 0, rootY = 0;  // pointer in root coordinates
    int width = 0, height = 0; // configure
    int count = 0;             // expose: how many more follow
    bool sendEvent = false;    // made by a client rather than the server
    // Pointer: the buttons held as the event takes effect (left 1, middle 2, right 4). Buttons
    // beyond 3 (wheel) come as Other.
    uint32_t buttons = 0;
    // Keys: what a Windows key message would carry.
    int virtualKey = 0;
    bool extended = false;
    std::u32string text;
    // Key and pointer: Shift 1, Caps Lock on 2, Control 4, Alt 8, Num Lock on 16, Scroll Lock on
    // 128, as the keyboard stands once the event took effect.
    uint32_t modifiers = 0;
};

class qmX11Connection {
public:
    // Opens the named display (empty: $DISPLAY); nullptr and a reason when it cannot.
    static std::unique_ptr<qmX11Connection> open(const std::string& name, std::string& error);
    ~qmX11Connection();
    qmX11Connection(const qmX11Connection&) = delete;
    qmX11Connection& operator=(const qmX11Connection&) = delete;

    const qmX11Visual& visual() const { return visual_; }
    int screenWidth() const;
    int screenHeight() const;
    // The monitors: RandR's list, else Xinerama's, else the whole screen.
    std::vector<qmX11Rect> monitors();
    // True when the server offers MIT-SHM and the shared images can be used.
    bool shmAvailable() const { return shm_; }
    int fd() const;

    // A window on the root, hidden. Override-redirect windows get no frame and no focus from a
    // window manager; others are framed top-levels whose close button does nothing.
    uint64_t createWindow(int x, int y, int width, int height, bool overrideRedirect,
                          const std::string& title);
    void destroyWindow(uint64_t window);
    void mapWindow(uint64_t window, bool mapped);
    void moveResize(uint64_t window, int x, int y, int width, int height);
    void resize(uint64_t window, int width, int height);
    // The window shows nothing and takes no pointer input (empty bounding and input shapes).
    void makeInvisible(uint64_t window);
    void raise(uint64_t window);
    void lower(uint64_t window);
    // Keeps the first window where it is in the stack and puts each further one right below the
    // one before.
    void restackTopFirst(const std::vector<uint64_t>& topFirst);
    // The root's children as the server stacks them, bottom to top.
    std::vector<uint64_t> stacking();
    void setFocus(uint64_t window);
    void grabPointer(uint64_t window);
    void ungrabPointer();
    // A pixmap cursor from two 32 x 32 bitmaps (rows of 4 bytes, leftmost pixel in the most
    // significant bit): where mask is set, source 1 shows white and 0 black; the hot spot is
    // kept inside the cell. 0 on failure.
    uint64_t createCursor(const uint8_t source[128], const uint8_t mask[128], int hotX, int hotY);
    void freeCursor(uint64_t cursor);
    void setCursor(uint64_t window, uint64_t cursor);

    // Reads the window's pixels as the screen shows them: rows top first, width x bytes per
    // pixel each, in the visual's layout. False when the window cannot be read.
    bool readWindow(uint64_t window, int width, int height, std::vector<uint8_t>& out);

    // Events: pending() says whether one can be taken without waiting; next() takes one
    // (false when none waits). Consecutive pointer motions of one window come as the latest.
    bool pending();
    bool next(qmX11Event& event);

    void flush();
    void sync();

    void* handle() const { return display_; }

private:
    qmX11Connection() = default;
    uint32_t modifiers(unsigned state) const;

    struct _XDisplay* display_ = nullptr; // NOLINT(bugprone-reserved-identifier): Xlib's name
    qmX11Visual visual_;
    bool shm_ = false;
    int shmCompletion_ = -1;
    unsigned numLockMask_ = 0, scrollLockMask_ = 0;
    unsigned long deleteAtom_ = 0, protocolsAtom_ = 0;
};

// The pixels behind one window: a shared-memory image the server reads directly, or a plain
// image sent over the connection when shared memory is not to be had.
class qmX11Surface {
public:
    // A width x height image in the visual's layout. Shared memory unless the server has none,
    // the attach fails (a remote display), or allowShm is false. nullptr when no image can be
    // made.
    static std::unique_ptr<qmX11Surface> create(qmX11Connection& connection, int width, int height,
                                                bool allowShm);
    ~qmX11Surface();
    qmX11Surface(const qmX11Surface&) = delete;
    qmX11Surface& operator=(const qmX11Surface&) = delete;

    uint8_t* bits() const { return bits_; }
    int stride() const { return stride_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool shared() const { return shmSegment_ >= 0; }

    // Sends the rectangles (same place in the image and the window) to the window. The server
    // may still be reading the shared pixels when this returns: finish() before writing again.
    // With announceDone, a shared image's last rectangle also makes the server send a PutDone
    // event for the window once it has read the pixels.
    void put(uint64_t window, const std::vector<qmX11Rect>& rects, bool announceDone = false);
    // Waits (a round trip) until the server has read everything put so far.
    void finish();

private:
    explicit qmX11Surface(qmX11Connection& connection);

    qmX11Connection& connection_;
    struct _XImage* image_ = nullptr; // NOLINT(bugprone-reserved-identifier): Xlib's name
    struct ShmInfo;
    std::unique_ptr<ShmInfo> shm_;
    int shmSegment_ = -1;
    std::vector<uint8_t> plain_;
    uint8_t* bits_ = nullptr;
    int stride_ = 0, width_ = 0, height_ = 0;
    bool outstanding_ = false;
};

// Injected input through XTEST, and what the server reports back, for tests. Uses its own
// connection to the display.
class qmX11TestInput {
public:
    static std::unique_ptr<qmX11TestInput> open(const std::string& name);
    ~qmX11TestInput();
    // Presses or releases the key that carries the keysym (first keycode found); false when no
    // key has it.
    bool key(uint32_t keysym, bool press);
    void button(int button, bool press);
    void motion(int x, int y);
    // Turns Num Lock on or off by pressing its key when it differs.
    void setNumLock(bool on);
    // Window ids of the root's children, bottom to top.
    std::vector<uint64_t> stacking();
    // How many of the root's children are shown without a window manager's frame: a toolkit's
    // drop-down menus and tooltips.
    int shownPopups();
    // Root position of a window; false when it does not exist.
    bool position(uint64_t window, int& x, int& y);
    // The cursor the server shows now: its hot spot and 32-bit ARGB pixels.
    bool cursorImage(int& width, int& height, int& hotX, int& hotY, std::vector<uint32_t>& argb);
    // Declares a RandR monitor (no output behind it) covering the rectangle.
    bool addMonitor(const std::string& name, int x, int y, int width, int height);
    // Asks the window's program to close it, as a window manager's close button does
    // (WM_DELETE_WINDOW); false when the window does not exist.
    bool askToClose(uint64_t window);
    void sync();

private:
    qmX11TestInput() = default;
    struct _XDisplay* display_ = nullptr;
};

// Who a window belongs to, for window managers, task bars and users' rules: WM_CLASS (the
// instance given, class "Quarvel"), _NET_WM_PID and WM_CLIENT_MACHINE.
void qmX11SetWindowIdentity(struct _XDisplay* display, uint64_t window, const char* instance); // NOLINT(bugprone-reserved-identifier)

// The root's children as the server stacks them, bottom to top: what stacking() answers, for
// this connection and for the tests' own.
std::vector<uint64_t>
qmX11RootChildren(struct _XDisplay* display); // NOLINT(bugprone-reserved-identifier)
