#include "qmX11TestWindow.h"

#include "qmX11.h"
#include "qmX11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstring>

std::unique_ptr<qmX11TestWindow> qmX11TestWindow::open(const std::string& name, int x, int y,
                                                       int width, int height, std::string& error) {
    Display* d = qmX11OpenDisplay(name.c_str());
    if (!d) {
        error = "cannot open display " + name;
        return nullptr;
    }
    const int screen = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(d, screen);
    a.event_mask = KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask;
    Window w =
        XCreateWindow(d, RootWindow(d, screen), x, y, unsigned(width), unsigned(height), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    // Placed where asked, also under a window manager.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, w, &hints);
    XStoreName(d, w, "qmxtestapp");
    XMapWindow(d, w);
    XSync(d, False);
    std::unique_ptr<qmX11TestWindow> t(new qmX11TestWindow);
    t->display_ = d;
    t->window_ = w;
    return t;
}

qmX11TestWindow::~qmX11TestWindow() {
    if (!display_) return;
    XDestroyWindow(display_, Window(window_));
    XCloseDisplay(display_);
}

void qmX11TestWindow::show(const std::vector<uint32_t>& bgrx, int width, int height) {
    const int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    XImage* image = XCreateImage(display_, visual, unsigned(DefaultDepth(display_, screen)),
                                 ZPixmap, 0, nullptr, unsigned(width), unsigned(height), 32, 0);
    if (!image) return;
    std::vector<char> data(size_t(image->bytes_per_line) * size_t(height));
    image->data = data.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = bgrx[size_t(y) * size_t(width) + size_t(x)];
            const unsigned long r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The default visual's masks: 8 bits a channel on the tests' displays.
            XPutPixel(image, x, y, r << 16 | g << 8 | b);
        }
    GC gc = XCreateGC(display_, Window(window_), 0, nullptr);
    XPutImage(display_, Window(window_), gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display_, gc);
    image->data = nullptr; // ours, not the image's
    XDestroyImage(image);
    XSync(display_, False);
}

void qmX11TestWindow::moveResize(int x, int y, int width, int height) {
    XMoveResizeWindow(display_, Window(window_), x, y, unsigned(width), unsigned(height));
    XSync(display_, False);
}

void qmX11TestWindow::map(bool mapped) {
    if (mapped)
        XMapWindow(display_, Window(window_));
    else
        XUnmapWindow(display_, Window(window_));
    XSync(display_, False);
}

void qmX11TestWindow::raise() {
    XRaiseWindow(display_, Window(window_));
    XSync(display_, False);
}

std::vector<std::string> qmX11TestWindow::events(int timeoutMs) {
    std::vector<std::string> out;
    if (XPending(display_) == 0) {
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, timeoutMs);
    }
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        switch (e.type) {
        case KeyPress: {
            char text[16] = "";
            KeySym sym = NoSymbol;
            XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
            const char* name = XKeysymToString(sym);
            out.push_back(std::string("key ") + (name ? name : "NoSymbol"));
            break;
        }
        case ButtonPress:
            out.push_back("button " + std::to_string(e.xbutton.button) + " " +
                          std::to_string(e.xbutton.x) + " " + std::to_string(e.xbutton.y));
            break;
        case Expose:
            if (e.xexpose.count == 0) out.emplace_back("expose");
            break;
        case ConfigureNotify:
            out.push_back("size " + std::to_string(e.xconfigure.width) + " " +
                          std::to_string(e.xconfigure.height));
            break;
        default:
            break;
        }
    }
    return out;
}
