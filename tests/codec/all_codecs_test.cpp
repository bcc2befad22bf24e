// Every codec with every source and target layout it registers: which targets exist, and
// multi-frame delta sequences through the module loader, checked against the codec compiled
// into this test, against the source (lossless) and against a fresh decode (lossy).
#include "codec_test_util.h"
#include "qmModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

using namespace codec_test;

namespace {

using Layout = std::pair<uint32_t, uint32_t>; // format, type

struct CodecCase {
    const char* name;
    std::function<std::unique_ptr<qmIFCCCBase>()> make;
    std::set<Layout> targets;
    bool lossless;
};

std::set<Layout> product(std::initializer_list<uint32_t> formats, std::initializer_list<uint32_t> types) {
    std::set<Layout> out;
    for (uint32_t f : formats)
        for (uint32_t t : types) out.insert({f, t});
    return out;
}
std::set<Layout> join(std::initializer_list<std::set<Layout>> sets) {
    std::set<Layout> out;
    for (const auto& s : sets) out.insert(s.begin(), s.end());
    return out;
}

const std::set<Layout> words = product({5, 7, 9, 10}, {2, 3, 12});
const std::set<Layout> bytes3 = product({4, 8}, {2, 3});
const std::set<Layout> sixteen565 = product({4, 8}, {14});

const std::vector<CodecCase>& codecCases() {
    static const std::vector<CodecCase> cases = {
        {"qmIFCCC", [] { return std::make_unique<qmIFCCC>(); },
         join({words, bytes3, sixteen565, product({5, 7, 9}, {11})}), false},
        {"qmIFICC", [] { return std::make_unique<qmIFICC>(); },
         join({words, bytes3, sixteen565, product({5, 9}, {11})}), false},
        {"qmIFLLC", [] { return std::make_unique<qmIFLLC>(); },
         join({product({5, 7, 9}, {2, 3}), sixteen565, product({5, 7, 9}, {11})}), true},
        {"qmIFSCCC", [] { return std::make_unique<qmIFSCCC>(); },
         join({words, bytes3, sixteen565, product({5, 7, 9, 10}, {11})}), false},
        {"qmIFSICC", [] { return std::make_unique<qmIFSICC>(); },
         join({words, bytes3, sixteen565, product({5, 7, 9, 10}, {11})}), false},
    };
    return cases;
}

const std::vector<Layout> sources = {{4, 2}, {4, 3}, {5, 2}, {5, 3}, {7, 2}, {7, 3},
                                     {8, 2}, {8, 3}, {9, 2}, {9, 3}, {10, 2}, {10, 3}};

// The bound that buffers and announced frame lengths are checked against holds for every codec:
// a key frame of noise and a delta frame in which every block changed fit into exactly that many
// bytes, at sizes with partial blocks at the edges.
TEST(AllCodecs, EveryFrameFitsTheCompressedFrameBound) {
    const std::pair<uint16_t, uint16_t> sizes[] = {{1, 1}, {3, 5}, {19, 11}, {64, 48}, {333, 77}};
    for (const CodecCase& c : codecCases())
        for (auto [w, h] : sizes) {
            auto codec = c.make();
            const qmFieldInfo source(1, 5, 2, w, h);
            qmSendDrawableMessage(*codec, qmDrawableCreated, source);
            std::vector<uint8_t> frame(size_t(qmCompressedFrameBound(w, h)));
            for (uint32_t seed : {1u, 2u}) {
                const size_t n = compressInto(*codec, source, randomImage(size_t(w) * h * 4, seed), frame);
                EXPECT_GT(n, 0u) << c.name << " " << w << "x" << h << " frame " << seed;
                EXPECT_LE(n, frame.size()) << c.name << " " << w << "x" << h << " frame " << seed;
            }
        }
}

TEST(AllCodecs, TargetLayoutsAreExactlyTheRegisteredOnes) {
    for (const CodecCase& c : codecCases()) {
        auto codec = c.make();
        uint32_t cf, ct;
        codec->formats().getCodecFormat(&cf, &ct);
        std::set<Layout> found;
        for (uint32_t f = 1; f <= 10; ++f)
            for (uint32_t t = 2; t <= 14; ++t) {
                ImageFormatingFunctions::M_FormatExpandSpec spec;
                ImageFormat format;
                if (codec->formats().findExpandSpec(cf, ct, f, t, &spec, &format)) found.insert({f, t});
            }
        EXPECT_EQ(found, c.targets) << c.name;
        for (const Layout& s : sources) {
            ImageFormatingFunctions::M_FormatCompressSpec spec;
            ImageFormat format;
            EXPECT_TRUE(codec->formats().findCompressSpec(s.first, s.second, cf, ct, &spec, &format)) << c.name;
        }
    }
}

// Byte offsets of red, green, blue and the pixel size of the source layouts.
struct Offsets {
    unsigned r, g, b, size;
};
Offsets offsetsOf(uint32_t format) {
    switch (format) {
    case 4: return {0, 1, 2, 3};
    case 8: return {2, 1, 0, 3};
    case 5: return {0, 1, 2, 4};
    case 7: return {1, 2, 3, 4};
    case 9: return {3, 2, 1, 4};
    default: return {2, 1, 0, 4}; // 10
    }
}

// A smooth picture with a moving square, so that later frames change some blocks only.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint32_t format, int frame) {
    const Offsets o = offsetsOf(format);
    std::vector<uint8_t> out(size_t(w) * h * o.size, 0x80);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &out[(size_t(y) * w + x) * o.size];
            const bool square = x >= uint32_t(3 + 5 * frame) && x < uint32_t(9 + 5 * frame) && y >= 4 && y < 10;
            p[o.r] = uint8_t(square ? 250 : 10 + x * 9);
            p[o.g] = uint8_t(square ? 20 : 30 + y * 8);
            p[o.b] = uint8_t(square ? 90 : 200 - (x + y) * 3);
        }
    return out;
}

// Red, green, blue of a target pixel, scaled to 8 bits, from the channel table.
std::array<uint32_t, 3> rgbOf(const uint8_t* p, uint32_t format, uint32_t type) {
    const ChannelEntry e = channelEntry(format, type);
    uint32_t v = 0;
    if (e.bytes == 4) v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    else if (e.bytes == 3) v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    else v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
    const uint32_t masks[3] = {e.red, e.green, e.blue};
    std::array<uint32_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        const uint32_t bits = uint32_t(__builtin_popcount(masks[c]));
        out[c] = ((v & masks[c]) >> __builtin_ctz(masks[c])) << (8 - bits);
    }
    return out;
}

qmModuleRegistry& loadedCodecs() {
    unsetenv("QM_COMPRESS_PATH");
    setenv("QM_REGISTRY_FILE", QM_TEST_REGISTRY_FILE, 1);
    return qmCompressorTypes();
}

struct ModuleInstance {
    qmLoadable* object;
    explicit ModuleInstance(qmModuleTypeInfo* type) : object(type ? type->qmCreateInstance() : nullptr) {}
    ~ModuleInstance() { qmDestroyInstance(object); }
    qmCompressor& codec() { return *static_cast<qmCompressor*>(object); }
};

TEST(AllCodecs, DeltaSequencesThroughTheLoadedModuleForEveryLayout) {
    const uint16_t w = 21, h = 19; // partial blocks on both edges for 4- and 8-pixel blocks
    for (const CodecCase& c : codecCases()) {
        qmModuleTypeInfo* type = qmModuleByName(loadedCodecs(), c.name);
        ASSERT_NE(type, nullptr) << c.name;
        for (const Layout& s : sources)
            for (const Layout& t : c.targets) {
                SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(s.first) + "/" + std::to_string(s.second) +
                             " to " + std::to_string(t.first) + "/" + std::to_string(t.second));
                ModuleInstance compressor(type), expander(type);
                ASSERT_TRUE(compressor.object && expander.object);
                // The module's workers decide where the bands start; the local instances use
                // the same count.
                using Count = unsigned (*)(CompressState);
                auto count = reinterpret_cast<Count>(qmDlsym(expander.object->library(), "qmGetMaxCompressThreads"));
                ASSERT_NE(count, nullptr);
                const unsigned workers = count(qmExpanding);
                auto localCompressor = c.make(), localExpander = c.make();
                localExpander->setWorkerLimit(workers);
                qmFieldInfo source(3, s.first, s.second, w, h), target(3, t.first, t.second, w, h);
                for (qmCompressor* codec : {&compressor.codec(), static_cast<qmCompressor*>(localCompressor.get())})
                    qmSendDrawableMessage(*codec, qmDrawableCreated, source);
                for (qmCompressor* codec : {&expander.codec(), static_cast<qmCompressor*>(localExpander.get())})
                    qmSendDrawableMessage(*codec, qmDrawableCreated, target);
                const size_t targetBytes = size_t(w) * h * pixelSize(t.first, t.second);
                std::vector<uint8_t> image(targetBytes, 0xCD), localImage(targetBytes, 0xCD), pixels;
                for (int frame = 0; frame < 3; ++frame) {
                    pixels = picture(w, h, s.first, frame);
                    std::vector<uint8_t> data, localData;
                    const size_t n = compressFrame(compressor.codec(), source, pixels, data);
                    const size_t ln = compressFrame(*localCompressor, source, pixels, localData);
                    ASSERT_GT(n, 0u) << frame;
                    ASSERT_EQ(n, ln) << frame;
                    ASSERT_EQ(0, std::memcmp(data.data(), localData.data(), n)) << frame;
                    if (frame > 0) {
                        ASSERT_LT(n, size_t(w) * h * 3)
                            << "later frames carry the changed blocks only";
                    }
                    expandFrame(expander.codec(), target, data.data(), n, image);
                    expandFrame(*localExpander, target, data.data(), n, localImage);
                    ASSERT_EQ(image, localImage) << frame;
                }
                // The decoded image against the source.
                const Offsets o = offsetsOf(s.first);
                const uint32_t px = pixelSize(t.first, t.second);
                double error = 0;
                for (size_t i = 0; i < size_t(w) * h; ++i) {
                    const auto got = rgbOf(&image[i * px], t.first, t.second);
                    const uint8_t* src = &pixels[i * o.size];
                    const uint32_t want[3] = {src[o.r], src[o.g], src[o.b]};
                    for (int ch = 0; ch < 3; ++ch) {
                        const uint32_t bits = uint32_t(__builtin_popcount(
                            ch == 0 ? channelEntry(t.first, t.second).red
                                    : ch == 1 ? channelEntry(t.first, t.second).green : channelEntry(t.first, t.second).blue));
                        const uint32_t cut = want[ch] >> (8 - bits) << (8 - bits);
                        if (c.lossless) {
                            ASSERT_EQ(got[ch], cut) << "pixel " << i << " channel " << ch;
                        }
                        error += std::abs(int(got[ch]) - int(want[ch]));
                    }
                }
                EXPECT_LT(error / (double(w) * h * 3), 20.0) << "channels land in their places";
                if (c.lossless) continue;
                // A fresh pair given only the last picture decodes to the same image: the
                // frame engine re-filtered every block whose inputs changed.
                auto freshCompressor = c.make(), freshExpander = c.make();
                freshExpander->setWorkerLimit(workers);
                qmSendDrawableMessage(*freshCompressor, qmDrawableCreated, source);
                qmSendDrawableMessage(*freshExpander, qmDrawableCreated, target);
                std::vector<uint8_t> data, fresh(targetBytes, 0xCD);
                const size_t n = compressFrame(*freshCompressor, source, pixels, data);
                expandFrame(*freshExpander, target, data.data(), n, fresh);
                ASSERT_EQ(fresh, image);
            }
    }
}

// The same frames and images whether the block functions are the vector or the portable ones,
// and compressed frames that do not depend on the worker count.
TEST(AllCodecs, PortableAndVectorFunctionsAndWorkerCountsGiveTheSameBytes) {
    const uint16_t w = 45, h = 38;
    for (const CodecCase& c : codecCases())
        for (const Layout& s : {Layout{10, 2}, Layout{7, 3}, Layout{4, 2}}) {
            const Layout t = c.lossless ? Layout{9, 2} : Layout{10, 2};
            std::vector<uint8_t> frames[3], images[3];
            for (int run = 0; run < 3; ++run) {
                qmCodecSetFastPath(run != 1); // 0 vector, 1 portable, 2 vector with 3 workers
                auto compressor = c.make(), expander = c.make();
                compressor->setWorkerLimit(run == 2 ? 3 : 1);
                expander->setWorkerLimit(1);
                qmFieldInfo source(1, s.first, s.second, w, h), target(1, t.first, t.second, w, h);
                qmSendDrawableMessage(*compressor, qmDrawableCreated, source);
                qmSendDrawableMessage(*expander, qmDrawableCreated, target);
                images[run].assign(size_t(w) * h * pixelSize(t.first, t.second), 0xCD);
                for (int frame = 0; frame < 2; ++frame) {
                    auto pixels = randomImage(size_t(w) * h * pixelSize(s.first, s.second), 30 + uint32_t(frame));
                    if (frame == 1) pixels = picture(w, h, s.first, 1);
                    std::vector<uint8_t> data;
                    const size_t n = compressFrame(*compressor, source, pixels, data);
                    ASSERT_GT(n, 0u);
                    frames[run].insert(frames[run].end(), data.begin(), data.begin() + long(n));
                    expandFrame(*expander, target, data.data(), n, images[run]);
                }
            }
            qmCodecSetFastPath(true);
            EXPECT_EQ(frames[0], frames[1]) << c.name << " " << s.first;
            EXPECT_EQ(images[0], images[1]) << c.name << " " << s.first;
            EXPECT_EQ(frames[0], frames[2]) << c.name << " " << s.first;
        }
}

} // namespace
