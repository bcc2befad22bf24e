#include "qmExpandStage.h"

#include "qmCodecCall.h"
#include "qmCompressor.h"
#include "qmDisplay.h"
#include "qmDraw.h"
#include "qmMessage.h"
#include "qmModule.h"
#include "qmPipelineMonitor.h"
#include "qmPipelineStages.h"
#include "qmPixelSize.h"
#include "qmRoundUp.h"
#include "qmWindowRegistry.h"

#include <algorithm>

// ---- the output layout ---------------------------------------------------------------------

qmExpandOutput qmChooseExpandOutput(int n, uint32_t formats, uint32_t types) {
    auto hasType = [&](int t) { return (types >> t) & 1u; };
    auto hasFormat = [&](int f) { return (formats >> f) & 1u; };
    struct Direct {
        int needs;
        int types[3];
    };
    // Per numbered layout: the codec format that is that layout and the types that write it,
    // best first.
    static const Direct direct[11] = {
        {0, {0, 0, 0}},
        /* RGB */ {qmFormatRGB, {qmTypeByteAlike, qmTypeByte, 0}},
        /* BGR */ {qmFormatBGR, {qmTypeByteAlike, qmTypeByte, 0}},
        /* RGBX */ {qmFormatRGBA, {qmTypePacked8888, qmTypeByteAlike, qmTypeByte}},
        /* XBGR */ {qmFormatABGR, {qmTypePacked8888, qmTypeByteAlike, qmTypeByte}},
        /* 565 */ {qmFormatRGB, {qmTypePacked565, 0, 0}},
        /* 565 blue high */ {qmFormatBGR, {qmTypePacked565, 0, 0}},
        /* 5551 */ {qmFormatRGBA, {qmTypePacked5551, 0, 0}},
        /* 1555 blue high */ {qmFormatABGR, {qmTypePacked5551, 0, 0}},
        /* XRGB */ {qmFormatARGB, {qmTypePacked8888, qmTypeByteAlike, qmTypeByte}},
        /* BGRX */ {qmFormatBGRA, {qmTypePacked8888, qmTypeByteAlike, qmTypeByte}},
    };
    if (n >= qmLayoutRGB && n <= qmLayoutBGRX && hasFormat(direct[n].needs))
        for (int t : direct[n].types)
            if (t && hasType(t)) return {direct[n].needs, t, 0};

    // Fallback: a layout the codec can write, which Convert then converts.
    const int t = hasType(qmTypeByte)         ? qmTypeByte
                  : hasType(qmTypeByteAlike)  ? qmTypeByteAlike
                  : hasType(qmTypePacked8888) ? qmTypePacked8888
                  : hasType(qmTypePacked5551) ? qmTypePacked5551
                  : hasType(qmTypePacked565)  ? qmTypePacked565
                                              : 0;
    auto fourByteType = [&] {
        return hasType(qmTypePacked8888)  ? qmTypePacked8888
               : hasType(qmTypeByteAlike) ? qmTypeByteAlike
                                          : qmTypeByte;
    };
    if (hasFormat(qmFormatRGBA))
        return {qmFormatRGBA, t, t == qmTypePacked5551 ? qmLayout5551 : qmLayoutRGBX};
    if (hasFormat(qmFormatABGR))
        return {qmFormatABGR, t, t == qmTypePacked5551 ? qmLayout1555BlueHigh : qmLayoutXBGR};
    if (hasFormat(qmFormatRGB))
        return {qmFormatRGB, t, t == qmTypePacked565 ? qmLayout565 : qmLayoutRGB};
    if (hasFormat(qmFormatBGR))
        return {qmFormatBGR, t, t == qmTypePacked565 ? qmLayout565BlueHigh : qmLayoutBGR};
    if (hasFormat(qmFormatARGB)) return {qmFormatARGB, fourByteType(), qmLayoutXRGB};
    if (hasFormat(qmFormatBGRA)) return {qmFormatBGRA, fourByteType(), qmLayoutBGRX};
    return {0, t, 0};
}

// ---- the context tracker -------------------------------------------------------------------

void qmContextTracker::windowAdded(int32_t window) {
    qmLockGuard guard(lock_);
    windows_.emplace(window, std::vector<Context>{});
}

void qmContextTracker::windowRemoved(int32_t window) {
    qmLockGuard guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    for (const Context& c : it->second) hooks_.destroyContext(c.number);
    windows_.erase(it);
}

bool qmContextTracker::hasWindow(int32_t window) {
    qmLockGuard guard(lock_);
    return windows_.count(window) != 0;
}

void qmContextTracker::ensure(int32_t window, int32_t context, int32_t width, int32_t height) {
    qmLockGuard guard(lock_);
    std::vector<Context>& list = windows_[window];
    for (Context& c : list)
        if (c.number == context) {
            if (c.width != width || c.height != height) {
                c.width = width;
                c.height = height;
                hooks_.changeContext(context, width, height);
            }
            return;
        }
    list.push_back({context, width, height});
    hooks_.createContext(context, width, height);
}

void qmContextTracker::reset(int32_t window, int32_t context) {
    qmLockGuard guard(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    auto& list = it->second;
    for (auto c = list.begin(); c != list.end(); ++c)
        if (c->number == context) {
            hooks_.destroyContext(context);
            list.erase(c);
            return;
        }
}

void qmContextTracker::reannounce() {
    qmLockGuard guard(lock_);
    for (auto& [window, list] : windows_)
        for (const Context& c : list) {
            hooks_.destroyContext(c.number);
            hooks_.createContext(c.number, c.width, c.height);
        }
}

// ---- the stage -----------------------------------------------------------------------------

qmExpandStage::qmExpandStage() {
    qmWindowRegistry::instance().addCallback(qmWindowRegistry::Added, &onWindowAdded, this);
    qmWindowRegistry::instance().addCallback(qmWindowRegistry::Removed, &onWindowRemoved, this);
}

qmExpandStage::~qmExpandStage() {
    qmWindowRegistry::instance().removeCallback(qmWindowRegistry::Added, &onWindowAdded, this);
    qmWindowRegistry::instance().removeCallback(qmWindowRegistry::Removed, &onWindowRemoved, this);
    releaseCompressor();
}

void qmExpandStage::onWindowAdded(int32_t id, uint64_t, void* self) {
    static_cast<qmExpandStage*>(self)->tracker_.windowAdded(id);
}

void qmExpandStage::onWindowRemoved(int32_t id, uint64_t, void* self) {
    static_cast<qmExpandStage*>(self)->tracker_.windowRemoved(id);
}

void qmExpandStage::releaseCompressor() {
    qmLockGuard guard(codecLock_);
    if (compressor_) qmDestroyInstance(compressor_);
    compressor_ = nullptr;
}

std::set<int32_t> qmExpandStage::liveContexts() {
    qmLockGuard guard(contextSetLock_);
    std::set<int32_t> out;
    for (const auto& [number, size] : live_) out.insert(number);
    return out;
}

void qmExpandStage::sendMessage(uint32_t kind, int32_t number, int32_t width, int32_t height) {
    qmLockGuard guard(codecLock_);
    if (!compressor_) return;
    qmFieldInfo info(number, uint32_t(output_.codecFormat), uint32_t(output_.codecType),
                     uint16_t(width), uint16_t(height));
    qmSendDrawableMessage(*compressor_, kind, info);
}

void qmExpandStage::createContext(int32_t number, int32_t width, int32_t height) {
    {
        qmLockGuard guard(contextSetLock_);
        if (live_.count(number)) return;
        live_[number] = {width, height};
        destroyed_.erase(number);
        inPlace_.erase(number);
    }
    sendMessage(qmDrawableCreated, number, width, height);
}

void qmExpandStage::changeContext(int32_t number, int32_t width, int32_t height) {
    {
        qmLockGuard guard(contextSetLock_);
        auto it = live_.find(number);
        if (it == live_.end()) return;
        it->second = {width, height};
        inPlace_.erase(number);
    }
    sendMessage(qmDrawableChanged, number, width, height);
}

void qmExpandStage::destroyContext(int32_t number) {
    {
        qmLockGuard guard(contextSetLock_);
        live_.erase(number);
        destroyed_.insert(number);
        inPlace_.erase(number);
    }
    sendMessage(qmDrawableDestroyed, number, 0, 0);
}

void qmExpandStage::setDisplayFormat(const qmPixelFormat& format, bool flag) {
    displayFormat_ = format;
    displayFlag_ = flag;
    chooseOutput();
}

void qmExpandStage::chooseOutput() {
    qmLockGuard guard(codecLock_);
    outputFormat_ = displayFormat_;
    if (!compressor_) {
        output_ = {0, 0, 0};
        return;
    }
    const qmCompressor::Info& info = compressor_->getInfo();
    output_ = qmChooseExpandOutput(classify(displayFormat_), info.outputFormats, info.outputTypes);
    if (output_.number != 0) outputFormat_ = buildFormat(output_.number, -1);
}

void qmExpandStage::setCodecTable(const std::vector<std::pair<int32_t, std::string>>& table) {
    codecTable_.clear();
    qmModuleRegistry& types = qmCompressorTypes();
    for (const auto& [id, name] : table)
        if (qmModuleTypeInfo* type = qmModuleByName(types, name.c_str())) codecTable_[id] = type;
    selectCompressor(-1);
}

bool qmExpandStage::selectCompressor(int32_t id) {
    if (id == currentId_) return true;
    auto it = codecTable_.find(id);
    if (it == codecTable_.end() && id != -1) return false;
    currentId_ = id;
    if (id == -1) {
        tracker_.reannounce();
        releaseCompressor();
        chooseOutput();
        return true;
    }
    // The codec registry only holds compressor types, so the instance is a compressor.
    auto* fresh = static_cast<qmCompressor*>(it->second->qmCreateInstance());
    releaseCompressor(); // never expand one codec's frames with another
    if (!fresh) return false;
    {
        qmLockGuard guard(codecLock_);
        compressor_ = fresh;
    }
    chooseOutput();
    // The new instance gets every context afresh, so the next image decodes without history.
    tracker_.reannounce();
    return true;
}

std::shared_ptr<void> qmExpandStage::ticketFor(int32_t drawable) {
    std::shared_ptr<Backlog> backlog = backlog_;
    {
        std::lock_guard<std::mutex> guard(backlog->lock);
        ++backlog->frames[drawable];
    }
    return std::shared_ptr<void>(nullptr, [backlog, drawable](void*) {
        std::lock_guard<std::mutex> guard(backlog->lock);
        auto it = backlog->frames.find(drawable);
        if (it != backlog->frames.end() && --it->second <= 0) backlog->frames.erase(it);
    });
}

bool qmExpandStage::framesOnTheWay(int32_t drawable) {
    std::lock_guard<std::mutex> guard(backlog_->lock);
    return backlog_->frames.count(drawable) != 0;
}

bool qmExpandStage::openTarget(const qmImageFrame& frame, qmSurfaceWrite& target) {
    const qmImageDesc& d = frame.desc;
    // A frame still on its way would be drawn over this one, or be shown with its pixels.
    if (!display_ || output_.number != 0 || d.channels.size() != 1 || frame.x != 0 ||
        frame.y != 0 || framesOnTheWay(frame.drawable))
        return false;
    const qmNativeWindow native = qmWindowRegistry::instance().nativeOf(frame.drawable);
    if (!native || !display_->openSurface(native, d.width, d.height, target)) return false;
    const qmDibSurface& s = target.surface;
    const bool flips = (compressor_->getInfo().capabilities & qmCapabilityFlipsOnExpand) != 0;
    // The codec writes rows of exactly width pixels, in the display format, top or bottom first.
    if (s.format == outputFormat_ &&
        int64_t(s.stride) == int64_t(d.width) * outputFormat_.bytesPerPixel &&
        (flips || s.topDown == d.flag))
        return true;
    target.release();
    return false;
}

bool qmExpandStage::process(std::unique_ptr<qmImageFrame>& frame) {
    qmStageTimer timer(qmPipelineMonitor::Expand);

    if (frame->compressorId != currentId_ && !selectCompressor(frame->compressorId)) return false;
    if (currentId_ == -1) {
        frame->ticket = ticketFor(frame->drawable);
        return true;
    }
    if (!compressor_) return false;
    if (!tracker_.hasWindow(frame->drawable)) {
        qmLockGuard guard(contextSetLock_);
        if (destroyed_.count(frame->contextBase)) return false;
    }
    const qmImageDesc& d = frame->desc;
    if (classify(d.format) == 0) return false;
    if (d.width <= 0 || d.height <= 0 || d.width > 0xFFFF || d.height > 0xFFFF) {
        qmMessage(qmWarning, "Expand: a %dx%d image is beyond the codec's limits, frame dropped",
                  d.width, d.height);
        return false;
    }
    const uint64_t channelBytes =
        uint64_t(d.width) * uint64_t(d.height) * uint64_t(outputFormat_.bytesPerPixel);
    const uint64_t total = d.channels.size() * (channelBytes + 8);
    if (total > qmMaxFrameBytes) {
        qmMessage(qmWarning, "Expand: a %dx%d image needs more memory than allowed, frame dropped",
                  d.width, d.height);
        return false;
    }
    bool targetTopDown = (compressor_->getInfo().capabilities & qmCapabilityFlipsOnExpand) ? displayFlag_ : d.flag;
    qmSurfaceWrite inPlace;
    if (openTarget(*frame, inPlace)) return expandInPlace(frame, inPlace);
    auto out = frame->derive(pool_, size_t(total));
    out->desc.format = outputFormat_;
    out->desc.flag = targetTopDown;
    out->ticket = ticketFor(frame->drawable);
    size_t offset = 0;
    for (size_t i = 0; i < d.channels.size(); ++i) {
        offset = qmRoundUp8(offset);
        const int32_t context = frame->contextBase + int32_t(i);
        readyContext(*frame, context);
        uint8_t* target = out->buffer->data() + offset;
        if (!expandChannel(*frame, i, context, target, 0, targetTopDown, channelBytes, false))
            return false;
        out->desc.channels[i].data = target;
        out->desc.channels[i].size = uint32_t(channelBytes);
        offset += size_t(channelBytes);
    }
    frame = std::move(out);
    return true;
}

bool qmExpandStage::expandInPlace(std::unique_ptr<qmImageFrame>& frame, qmSurfaceWrite& target) {
    const int32_t context = frame->contextBase;
    // Only the changed blocks need writing when the surface still holds exactly what this
    // context's last frame left there; anything else (a new or resized surface, a frame drawn
    // from elsewhere, a last frame expanded into a buffer) takes a whole write.
    const bool changedOnly = readyContext(*frame, context) == target.stamp;
    const qmDibSurface& s = target.surface;
    if (!expandChannel(*frame, 0, context, s.bits, s.stride, s.topDown,
                       uint64_t(s.stride) * uint64_t(s.height), changedOnly))
        return false;
    const uint64_t stamp = target.written();
    {
        qmLockGuard guard(contextSetLock_);
        if (live_.count(context)) inPlace_[context] = stamp;
    }
    const uint64_t generation = target.generation;
    target.release();

    auto out = frame->derive(inPlacePool_, 0);
    // Convert finds nothing to do, and Draw only shows the rectangles.
    out->desc.format = displayFormat_;
    out->desc.flag = displayFlag_;
    out->desc.channels[0] = {};
    out->inSurface = generation;
    out->ticket = ticketFor(frame->drawable);
    frame = std::move(out);
    return true;
}

uint64_t qmExpandStage::readyContext(const qmImageFrame& frame, int32_t context) {
    if (frame.reset != 0) tracker_.reset(frame.drawable, context);
    tracker_.ensure(frame.drawable, context, frame.desc.width, frame.desc.height);
    qmLockGuard guard(contextSetLock_);
    auto it = inPlace_.find(context);
    if (it == inPlace_.end()) return 0;
    const uint64_t stamp = it->second;
    inPlace_.erase(it); // until this frame is written, the surface holds nothing of the codec's
    return stamp;
}

bool qmExpandStage::expandChannel(const qmImageFrame& frame, size_t channel, int32_t context,
                                  uint8_t* target, int32_t stride, bool topDown, uint64_t bytes,
                                  bool changedOnly) {
    const qmImageDesc& d = frame.desc;
    qmFieldInfo inInfo(context, qmFormatRGBA, qmTypeByte, uint16_t(d.width), uint16_t(d.height));
    qmImageLayout inLayout(0, d.flag);
    qmQueryContainer in;
    qmAddImage(in, inInfo, d.channels[channel].data, inLayout, d.channels[channel].size);
    qmFieldInfo outInfo(context, uint32_t(output_.codecFormat),
                        uint32_t(output_.codecType) | qmPixelTypeTarget, uint16_t(d.width),
                        uint16_t(d.height));
    qmImageLayout outLayout(stride, topDown);
    qmQueryContainer outParams;
    qmAddImage(outParams, outInfo, target, outLayout, bytes);
    if (changedOnly) outParams.addSize(qmTagChangedOnly, 1);
    // The codec leaves the target alone when it refuses a frame, and a pooled target still
    // holds an older image: such a frame must not go on to be drawn.
    uint32_t status = 1;
    outParams.add(qmTagStatus, static_cast<const void*>(&status));
    {
        qmLockGuard guard(codecLock_);
        compressor_->expand(in, outParams);
    }
    if (status == 0) return true;
    qmMessage(qmWarning, "Expand: the codec refused a %dx%d frame for window %d, frame dropped",
              d.width, d.height, int(frame.drawable));
    return false;
}
