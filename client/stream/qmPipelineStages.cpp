#include "qmPipelineStages.h"

#include "qmCompressor.h"
#include "qmDisplay.h"
#include "qmDraw.h"
#include "qmMessage.h"
#include "qmPipelineMonitor.h"
#include "qmRPCBuffer.h"
#include "qmRoundUp.h"
#include "qmWindowRegistry.h"
#include "qmZlib.h"

#include <algorithm>
#include <cstdlib>

uint64_t qmChannelByteBound(const qmImageFrame& frame) {
    if (frame.compressorId == -1)
        return uint64_t(uint32_t(frame.desc.width)) * uint32_t(frame.desc.height) * uint64_t(frame.desc.format.bytesPerPixel > 0 ? frame.desc.format.bytesPerPixel : 4);
    return qmCompressedFrameBound(uint32_t(frame.desc.width), uint32_t(frame.desc.height));
}

bool qmInputStage::process(std::unique_ptr<qmImageFrame>& frame) {
    qmStageTimer timer(qmPipelineMonitor::Input);
    if (!source_) return false;
    auto fresh = std::make_unique<qmImageFrame>();
    if (!source_->receiveImage(*fresh)) return false;
    for (size_t i = 0; i < fresh->desc.channels.size(); ++i)
        if (fresh->desc.channels[i].size == 0 || !fresh->desc.channels[i].data) {
            qmMessage(qmWarning, "Network read: no image data in channel %d !", int(i));
            return false;
        }
    fresh->desc.format = format_;
    fresh->desc.flag = flag_;
    source_->sendImageAck();
    qmPipelineMonitor::instance().countReceived();
    frame = std::move(fresh);
    return true;
}

bool qmZlibStage::process(std::unique_ptr<qmImageFrame>& frame) {
    qmStageTimer timer(qmPipelineMonitor::Zlib);
    if (!frame->zlib) return true;
    const uint64_t bound = qmChannelByteBound(*frame);
    std::vector<uint32_t> lengths;
    uint64_t total = 0;
    for (size_t i = 0; i < frame->desc.channels.size(); ++i) {
        const qmImageChannel& c = frame->desc.channels[i];
        qmWireReader reader(c.data, c.size);
        uint32_t length = 0;
        if (!reader.getU32LE(&length)) {
            qmMessage(qmWarning, "Zlib: channel %d holds no inflated length, frame dropped", int(i));
            return false;
        }
        if (length > bound || total + length > qmMaxFrameBytes) {
            qmMessage(qmWarning,
                      "Zlib: channel %d announces %u bytes, more than a %dx%d image can need, "
                      "frame dropped",
                      int(i), length, frame->desc.width, frame->desc.height);
            return false;
        }
        lengths.push_back(length);
        total += length;
    }
    auto out = frame->derive(pool_, size_t(total));
    size_t offset = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const qmImageChannel& in = frame->desc.channels[i];
        const qmInflateResult r = qmInflateExact(in.data + 4, in.size - 4, out->buffer->data() + offset, lengths[i]);
        if (r != qmInflateResult::Ok) {
            qmMessage(qmWarning,
                      "Zlib: channel %d did not inflate to its announced %u bytes (%s), frame "
                      "dropped",
                      int(i), lengths[i], qmInflateResultText(r));
            return false;
        }
        out->desc.channels[i].data = out->buffer->data() + offset;
        out->desc.channels[i].size = lengths[i];
        offset += lengths[i];
    }
    frame = std::move(out);
    return true;
}

bool qmConvertStage::process(std::unique_ptr<qmImageFrame>& frame) {
    qmStageTimer timer(qmPipelineMonitor::Convert);
    qmImageDesc& d = frame->desc;
    qmPixelView probe{d.width, d.height, d.format, d.flag, 0, nullptr};
    qmPixelView target{d.width, d.height, format_, flag_, 0, nullptr};
    if (!qmPixelConverter(probe, target, qmCheckOrientation).needsWork()) return true;

    const uint64_t inBytes = uint64_t(uint32_t(d.width)) * uint32_t(d.height) * uint32_t(d.format.bytesPerPixel);
    const uint64_t outBytes = uint64_t(uint32_t(d.width)) * uint32_t(d.height) * uint32_t(format_.bytesPerPixel);
    const uint64_t total = d.channels.size() * (outBytes + 8);
    if (d.width <= 0 || d.height <= 0 || total > qmMaxFrameBytes) {
        qmMessage(qmWarning, "Convert: a %dx%d image cannot be converted, frame dropped", d.width, d.height);
        return false;
    }
    for (size_t i = 0; i < d.channels.size(); ++i)
        if (d.channels[i].size < inBytes) {
            qmMessage(qmWarning, "Convert: channel %d holds %u bytes, fewer than a %dx%d image, frame dropped",
                      int(i), d.channels[i].size, d.width, d.height);
            return false;
        }
    auto out = frame->derive(pool_, size_t(total));
    out->desc.format = format_;
    out->desc.flag = flag_;
    size_t offset = 0;
    for (size_t i = 0; i < d.channels.size(); ++i) {
        offset = qmRoundUp8(offset);
        qmPixelView s{d.width, d.height, d.format, d.flag, 0, d.channels[i].data};
        qmPixelView t{d.width, d.height, format_, flag_, 0, out->buffer->data() + offset};
        workers_.run(qmPixelConverter(s, t, qmCheckOrientation));
        out->desc.channels[i].data = t.data;
        out->desc.channels[i].size = uint32_t(outBytes);
        offset += size_t(outBytes);
    }
    frame = std::move(out);
    return true;
}

namespace {
uint64_t frameBytes(const qmImageFrame& frame) {
    uint64_t n = 0;
    for (const qmImageChannel& c : frame.desc.channels)
        n += c.size;
    return n;
}
} // namespace

bool qmDrawStage::process(std::unique_ptr<qmImageFrame>& frame) {
    qmPipelineMonitor& monitor = qmPipelineMonitor::instance();
    monitor.beginDraw(std::getenv("QM_CLIENT_MONITOR") != nullptr);
    if (display_) {
        std::lock_guard<std::mutex> guard(lock_);
        const qmNativeWindow native = qmWindowRegistry::instance().nativeOf(frame->drawable);
        if (native && frame->inSurface != 0) {
            // Written in place: only shown.
            const qmImageDesc& d = frame->desc;
            display_->present(native, frame->inSurface,
                              qmClipRects(d, frame->x, frame->y, d.width, d.height));
            monitor.countDrawn();
        } else if (native) {
            // What came before the window existed goes first, so that nothing older is drawn
            // over this frame.
            if (!early_.empty()) drawEarly(frame->drawable, native);
            display_->drawImage(native, frame->x, frame->y, frame->desc);
            monitor.countDrawn();
        } else if (frame->inSurface == 0) {
            keepEarly(frame);
        } // a frame written in place is not kept: its window, and the surface with it, went
    }
    monitor.endDraw();
    frame.reset();
    return false;
}

void qmDrawStage::drop(std::deque<std::unique_ptr<qmImageFrame>>& frames, size_t count) {
    for (size_t i = 0; i < count && !frames.empty(); ++i) {
        earlyBytes_ -= frameBytes(*frames.front());
        frames.pop_front();
    }
}

void qmDrawStage::keepEarly(std::unique_ptr<qmImageFrame>& frame) {
    const int32_t drawable = frame->drawable;
    auto it = early_.find(drawable);
    if (it == early_.end() && early_.size() >= kEarlyWindows) return; // a drawable that never shows
    const uint64_t bytes = frameBytes(*frame);
    std::deque<std::unique_ptr<qmImageFrame>>& frames = early_[drawable];
    // A codec's image is the whole window after every frame: the newest alone is enough, drawn
    // whole. Raw frames carry only what changed, so each counts, in order.
    if (frame->compressorId != -1) {
        drop(frames, frames.size());
        frame->desc.rects.clear();
    } else if (frames.size() >= kEarlyFramesPerWindow) {
        drop(frames, 1);
    }
    if (earlyBytes_ + bytes > kEarlyBytes) {
        if (frames.empty()) early_.erase(drawable);
        return;
    }
    earlyBytes_ += bytes;
    frames.push_back(std::move(frame));
}

void qmDrawStage::drawEarly(int32_t drawable, qmNativeWindow native) {
    auto it = early_.find(drawable);
    if (it == early_.end()) return;
    for (const std::unique_ptr<qmImageFrame>& f : it->second) {
        display_->drawImage(native, f->x, f->y, f->desc);
        qmPipelineMonitor::instance().countDrawn();
    }
    drop(it->second, it->second.size());
    early_.erase(it);
}

void qmDrawStage::windowArrived(int32_t drawable) {
    if (!display_) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (qmNativeWindow native = qmWindowRegistry::instance().nativeOf(drawable))
        drawEarly(drawable, native);
}

void qmDrawStage::windowGone(int32_t drawable) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = early_.find(drawable);
    if (it == early_.end()) return;
    drop(it->second, it->second.size());
    early_.erase(it);
}
