// A plain top-level window for the tests' own X application: it shows the pixels it is given,
// moves and resizes on request, and reports the keys and clicks it gets as lines of text. No X
// types cross this header.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qmX11TestWindow {
  public:
    // A mapped window at (x, y) of width x height on the named display; nullptr and a reason
    // when it cannot be made.
    static std::unique_ptr<qmX11TestWindow> open(const std::string& display, int x, int y,
                                                 int width, int height, std::string& error);
    ~qmX11TestWindow();
    qmX11TestWindow(const qmX11TestWindow&) = delete;
    qmX11TestWindow& operator=(const qmX11TestWindow&) = delete;

    uint64_t id() const { return window_; }
    // Shows BGRx pixels (rows top first) of the window's whole size.
    void show(const std::vector<uint32_t>& bgrx, int width, int height);
    void moveResize(int x, int y, int width, int height);
    void map(bool mapped);
    void raise();

    // What happened since the last call, waiting up to timeoutMs for the first event:
    // "key NAME" (the keysym's name, as typed with the modifiers held), "button N X Y" (a press,
    // window coordinates), "expose", "size W H".
    std::vector<std::string> events(int timeoutMs);

  private:
    qmX11TestWindow() = default;
    struct _XDisplay* display_ = nullptr; // NOLINT(bugprone-reserved-identifier): Xlib's name
    uint64_t window_ = 0;
};
