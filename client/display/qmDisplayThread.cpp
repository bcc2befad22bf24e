#include "qmDisplayThread.h"

struct qmDisplayThread::Shared {
    qmLock requestLock;
    qmSemaphore requests{0};
    qmSemaphore done{0};
    qmDisplayThread::Op op = qmDisplayThread::OpQuit;
    const std::function<void()>* work = nullptr;
};

namespace {

struct Start {
    std::shared_ptr<qmDisplayThread::Shared> shared;
};

void displayMain(void* arg) {
    std::unique_ptr<Start> start(static_cast<Start*>(arg));
    std::shared_ptr<qmDisplayThread::Shared> shared = start->shared;
    for (;;) {
        shared->requests.wait();
        qmDisplayThread::Op op = shared->op;
        if (shared->work) (*shared->work)();
        shared->done.post();
        if (op == qmDisplayThread::OpQuit) return;
    }
}

} // namespace

qmDisplayThread::qmDisplayThread(std::function<std::unique_ptr<qmDisplay>()> factory,
                                 unsigned flags)
    : flags_(flags), shared_(std::make_shared<Shared>()) {
    qmThread thread;
    auto* start = new Start{shared_};
    if (thread.start(&displayMain, start) != NoError) {
        delete start;
        flags_ = 0; // no display thread: everything runs on the caller
    }
    std::function<void()> make = [&] { display_ = factory(); };
    request(AllOps, OpCreate, make);
}

qmDisplayThread::~qmDisplayThread() {
    std::function<void()> drop = [this] { display_.reset(); };
    request(AllOps, OpQuit, drop);
}

void qmDisplayThread::request(unsigned bit, Op op, const std::function<void()>& work) {
    if (!(flags_ & bit)) {
        work();
        return;
    }
    qmLockGuard guard(shared_->requestLock);
    shared_->op = op;
    shared_->work = &work;
    shared_->requests.post();
    shared_->done.wait();
    shared_->work = nullptr;
}

bool qmDisplayThread::displayFormat(qmPixelFormat& format, bool& flag) {
    bool ok = false;
    request(FormatOps, OpFormat, [&] { ok = display_ && display_->displayFormat(format, flag); });
    return ok;
}

int qmDisplayThread::screenCount() {
    int n = 0;
    request(FormatOps, OpScreens, [&] { n = display_ ? display_->screenCount() : 0; });
    return n;
}

qmNativeWindow qmDisplayThread::createWindow(int32_t xWindow, int32_t x, int32_t y, int32_t width,
                                             int32_t height) {
    qmNativeWindow w = 0;
    request(WindowOps, OpCreate,
            [&] { w = display_ ? display_->createWindow(xWindow, x, y, width, height) : 0; });
    return w;
}

void qmDisplayThread::showWindow(qmNativeWindow native) {
    request(WindowOps, OpShow, [&] { if (display_) display_->showWindow(native); });
}

void qmDisplayThread::hideWindow(qmNativeWindow native) {
    request(WindowOps, OpHide, [&] { if (display_) display_->hideWindow(native); });
}

void qmDisplayThread::destroyWindow(qmNativeWindow native) {
    request(WindowOps, OpDestroy, [&] { if (display_) display_->destroyWindow(native); });
}

void qmDisplayThread::configureWindow(qmNativeWindow native, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
    request(WindowOps, OpConfigure,
            [&] { if (display_) display_->configureWindow(native, x, y, width, height); });
}

void qmDisplayThread::drawImage(qmNativeWindow native, int32_t x, int32_t y, const qmImageDesc& image) {
    request(DrawOps, OpDraw, [&] { if (display_) display_->drawImage(native, x, y, image); });
}

bool qmDisplayThread::openSurface(qmNativeWindow native, int32_t width, int32_t height,
                                  qmSurfaceWrite& out) {
    if ((flags_ & DrawOps) || !display_) return false;
    return display_->openSurface(native, width, height, out);
}

void qmDisplayThread::present(qmNativeWindow native, uint64_t generation,
                              const std::vector<qmDrawRect>& rects) {
    request(DrawOps, OpDraw, [&] {
        if (display_) display_->present(native, generation, rects);
    });
}

void qmDisplayThread::restack(const std::vector<qmNativeWindow>& bottomToTop) {
    request(WindowOps, OpRestack, [&] { if (display_) display_->restack(bottomToTop); });
}

int qmDisplayThread::pendingEvents() {
    int n = 0;
    request(EventOps, OpPending, [&] { n = display_ ? display_->pendingEvents() : 0; });
    return n;
}

qmInputEvent qmDisplayThread::nextEvent() {
    qmInputEvent e;
    request(EventOps, OpNext, [&] { if (display_) e = display_->nextEvent(); });
    return e;
}

bool qmDisplayThread::readBack(qmNativeWindow native, qmWindowPixels& out) {
    bool ok = false;
    request(WindowOps, OpReadBack, [&] { ok = display_ && display_->readBack(native, out); });
    return ok;
}
