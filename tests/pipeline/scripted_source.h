// A scripted stand-in for the GL protocol handler: hands the Input stage prepared images.
#pragma once
#include "qmImagePipeline.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

// One scripted GL image: header values and the bytes of each channel.
struct Script {
    int32_t drawable = 1, x = 0, y = 0, width = 0, height = 0, compressor = -1;
    bool zlib = false;
    std::vector<std::vector<uint8_t>> channels;
    std::vector<qmUpdateRect> rects;
};

class ScriptedSource : public qmImageSource {
    struct Bytes : qmFrameBytes {
        std::vector<std::vector<uint8_t>> channels;
    };

public:
    void add(Script s) {
        std::lock_guard<std::mutex> g(lock_);
        scripts_.push_back(std::move(s));
    }
    bool receiveImage(qmImageFrame& frame) override {
        Script s;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (scripts_.empty()) return false;
            s = std::move(scripts_.front());
            scripts_.pop_front();
        }
        auto bytes = std::make_unique<Bytes>();
        bytes->channels = std::move(s.channels);
        for (auto& c : bytes->channels) frame.desc.channels.push_back({0, uint32_t(c.size()), c.data()});
        frame.received = std::move(bytes);
        frame.drawable = s.drawable;
        frame.x = s.x;
        frame.y = s.y;
        frame.desc.width = s.width;
        frame.desc.height = s.height;
        frame.compressorId = s.compressor;
        frame.zlib = s.zlib;
        frame.desc.rects = s.rects;
        return true;
    }
    void sendImageAck() override { ++acks; }
    std::atomic<int> acks{0};

private:
    std::mutex lock_;
    std::deque<Script> scripts_;
};

