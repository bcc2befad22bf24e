// A second codec instance that expands the frames a server sends, as another client would:
// the reference image a window must show for a lossy codec.
#pragma once
#include "qmCodecCall.h"
#include "qmCompressor.h"
#include "qmModule.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Expands frames into top-down BGRx words; without a codec (id -1) the scene itself.
class Reference {
public:
    explicit Reference(int32_t id, int32_t w, int32_t h) : w_(w), h_(h), image_(size_t(w) * h * 4) {
        if (id < 0) return;
        codec_ = static_cast<qmCompressor*>(qmModuleAt(qmCompressorTypes(), size_t(id))->qmCreateInstance());
        qmFieldInfo info(1, 10, 12, uint16_t(w), uint16_t(h));
        qmSendDrawableMessage(*codec_, qmDrawableCreated, info);
    }
    ~Reference() { qmDestroyInstance(codec_); }
    // The image as top-down BGRx words.
    std::vector<uint32_t> apply(const std::vector<uint8_t>& frame, bool frameTopDown,
                                const std::vector<uint32_t>& scene) {
        if (!codec_) return scene;
        qmFieldInfo packed(1, 5, 2, uint16_t(w_), uint16_t(h_));
        qmFieldInfo target(1, 10, 12 | qmPixelTypeTarget, uint16_t(w_), uint16_t(h_));
        qmImageLayout inLayout(0, frameTopDown), outLayout(0, true);
        qmQueryContainer in, out;
        qmAddImage(in, packed, frame.data(), inLayout, frame.size());
        qmAddImage(out, target, image_.data(), outLayout);
        codec_->expand(in, out);
        std::vector<uint32_t> words(size_t(w_) * h_);
        std::memcpy(words.data(), image_.data(), image_.size());
        return words;
    }

private:
    int32_t w_, h_;
    qmCompressor* codec_ = nullptr;
    std::vector<uint8_t> image_;
};
