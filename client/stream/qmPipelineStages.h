// The stages of the image pipeline around the codec: Input, Zlib, Convert and Draw.
#pragma once
#include "qmExpandStage.h"
#include "qmImagePipeline.h"
#include "qmPixelConverter.h"
#include "qmWindowRegistry.h"

#include <deque>
#include <map>
#include <mutex>

class qmDisplay;

// Largest total of inflated or converted bytes one frame may need; a stream announcing more is
// refused rather than allowed to exhaust memory.
constexpr uint64_t qmMaxFrameBytes = 512ull << 20;

// Reads one image off the GL socket and acknowledges it at once.
class qmInputStage : public qmPipelineStage {
public:
    bool process(std::unique_ptr<qmImageFrame>& frame) override;
    void setSource(qmImageSource* source) { source_ = source; }
    void setStreamFormat(const qmPixelFormat& format, bool flag) {
        format_ = format;
        flag_ = flag;
    }

private:
    qmImageSource* source_ = nullptr;
    qmPixelFormat format_;
    bool flag_ = false;
};

// Inflates channels that the server deflated: 4 bytes of little-endian inflated length, then
// the zlib stream. A channel that announces more than its image can hold, or that does not
// inflate to exactly the announced length, drops the frame with a Warning.
class qmZlibStage : public qmPipelineStage {
public:
    bool process(std::unique_ptr<qmImageFrame>& frame) override;
    qmBufferPool& pool() { return pool_; }

private:
    qmBufferPool pool_;
};

// Converts frames to the display format and row order when they differ.
class qmConvertStage : public qmPipelineStage {
public:
    bool process(std::unique_ptr<qmImageFrame>& frame) override;
    void setDisplayFormat(const qmPixelFormat& format, bool flag) {
        format_ = format;
        flag_ = flag;
    }

private:
    qmBufferPool pool_;
    qmConvertWorkers workers_;
    qmPixelFormat format_;
    bool flag_ = false;
};

// Draws the frame into the native window of its drawable, then ends the chain. A window's first
// frames may come before the UI connection's creation of it has been carried out (that waits its
// turn on the display thread) and were already acknowledged: they are kept, within bounds, and
// drawn as soon as the window is registered.
class qmDrawStage : public qmPipelineStage {
public:
    bool process(std::unique_ptr<qmImageFrame>& frame) override;
    void setDisplay(qmDisplay* display) { display_ = display; }
    // The window of the drawable was just registered: draws what came for it before.
    void windowArrived(int32_t drawable);
    // The window is gone: what was kept for it goes too.
    void windowGone(int32_t drawable);

    // Bounds of what is kept for windows not yet registered.
    static constexpr size_t kEarlyWindows = 8;
    static constexpr size_t kEarlyFramesPerWindow = 16;
    static constexpr uint64_t kEarlyBytes = 128ull << 20;

  private:
    void keepEarly(std::unique_ptr<qmImageFrame>& frame);
    void drawEarly(int32_t drawable, qmNativeWindow native);
    void drop(std::deque<std::unique_ptr<qmImageFrame>>& frames, size_t count);

    qmDisplay* display_ = nullptr;
    std::mutex lock_; // the early frames, and the order of drawing against windowArrived
    std::map<int32_t, std::deque<std::unique_ptr<qmImageFrame>>> early_;
    uint64_t earlyBytes_ = 0;
};

// The largest inflated size a channel of this frame can have: raw pixels, or the codec's
// worst case (a header, a change bitmap and every block stored at more than 4 bytes a pixel).
uint64_t qmChannelByteBound(const qmImageFrame& frame);
