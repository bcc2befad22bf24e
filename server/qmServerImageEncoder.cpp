#include "qmServerImageEncoder.h"

#include "qmCodecCall.h"
#include "qmCompressor.h"
#include "qmModule.h"
#include "qmPixelSize.h"
#include "qmZlib.h"

#include <algorithm>
#include <cstring>

std::vector<std::string> qmServerCodecNames() {
    std::vector<std::string> names;
    qmModuleRegistry& types = qmCompressorTypes();
    for (size_t i = 0; i < qmModuleCount(types); ++i) names.push_back(qmModuleAt(types, i)->typeName());
    return names;
}

qmServerImageEncoder::qmServerImageEncoder() = default;
qmServerImageEncoder::~qmServerImageEncoder() {
    releaseCodec();
}

void qmServerImageEncoder::releaseCodec() {
    if (codec_) qmDestroyInstance(codec_);
    codec_ = nullptr;
    drawables_.clear();
}

bool qmServerImageEncoder::selectCodec(int32_t id) {
    if (id == codecId_ && (id == -1 || codec_)) return true;
    releaseCodec();
    codecId_ = -1;
    if (id == -1) return true;
    qmModuleRegistry& types = qmCompressorTypes();
    if (id < 0 || size_t(id) >= qmModuleCount(types)) return false;
    // The codec registry only holds compressor types.
    codec_ = static_cast<qmCompressor*>(qmModuleAt(types, size_t(id))->qmCreateInstance());
    if (!codec_) return false;
    codecId_ = id;
    return true;
}

void qmServerImageEncoder::dropDrawable(int32_t drawable) {
    auto it = std::find_if(drawables_.begin(), drawables_.end(), [&](auto& d) { return d.first == drawable; });
    if (it == drawables_.end()) return;
    if (codec_) {
        qmFieldInfo info(drawable, uint32_t(it->second.format), uint32_t(it->second.type), 0, 0);
        qmSendDrawableMessage(*codec_, qmDrawableDestroyed, info);
    }
    drawables_.erase(it);
}

bool qmServerImageEncoder::encode(int32_t drawable, const uint8_t* pixels, int32_t width,
                                  int32_t height, int format, int type, bool topDown, bool zlib,
                                  bool reset, std::vector<uint8_t>& channel) {
    const uint8_t* payload = pixels;
    size_t payloadSize = size_t(width) * size_t(height) * pixelSize(uint32_t(format), uint32_t(type));
    if (codec_) {
        auto it = std::find_if(drawables_.begin(), drawables_.end(), [&](auto& d) { return d.first == drawable; });
        bool changed = it != drawables_.end() && (it->second.width != width || it->second.height != height ||
                                                  it->second.format != format || it->second.type != type);
        if (reset || changed) {
            dropDrawable(drawable);
            it = drawables_.end();
        }
        qmFieldInfo source(drawable, uint32_t(format), uint32_t(type), uint16_t(width), uint16_t(height));
        if (it == drawables_.end()) {
            qmSendDrawableMessage(*codec_, qmDrawableCreated, source);
            drawables_.push_back({drawable, {width, height, format, type}});
        }
        qmParamContainer query;
        query.add(qmTagSizeQuery, &source);
        size_t bound = codec_->getMaxCompressedSize(query);
        if (bound == 0) return false;
        // The advertised bound counts a whole block per pixel for some codecs (hundreds of
        // megabytes for a large lossless frame).
        scratch_.resize(size_t(std::min<uint64_t>(bound, qmCompressedFrameBound(uint32_t(width), uint32_t(height)))));
        qmFieldInfo packed(drawable, qmFormatRGBA, qmTypeByte, uint16_t(width), uint16_t(height));
        qmImageLayout inLayout(0, topDown), outLayout(0, topDown);
        qmQueryContainer in, out;
        qmAddImage(in, source, pixels, inLayout);
        qmAddImage(out, packed, scratch_.data(), outLayout, scratch_.size());
        payloadSize = codec_->compress(in, out);
        if (payloadSize == 0) return false;
        payload = scratch_.data();
    }
    if (!zlib) {
        channel.assign(payload, payload + payloadSize);
        return true;
    }
    channel.resize(4);
    qmDeflateAppend(payload, payloadSize, qmServerDeflateLevel, channel);
    for (int i = 0; i < 4; ++i) channel[i] = uint8_t(payloadSize >> (8 * i));
    return true;
}
