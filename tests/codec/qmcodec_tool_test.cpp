// The qmcodec program, run as a separate process on files.
#include "codec_test_util.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace codec_test;

namespace {

namespace fs = std::filesystem;

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qmcodec-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        unsetenv("QM_COMPRESS_PATH");
        setenv("QM_REGISTRY_FILE", QM_TEST_REGISTRY_FILE, 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs qmcodec with arguments, stdin from a file; returns the exit status.
    int run(const std::string& args, const std::string& in, const std::string& out) {
        std::string cmd = std::string(QM_TEST_QMCODEC) + " " + args + " < " + path(in) + " > " + path(out) +
                          " 2> " + path("stderr");
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    }
    std::vector<uint8_t> read(const std::string& name) {
        std::ifstream f(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    std::string text(const std::string& name) {
        auto v = read(name);
        return {v.begin(), v.end()};
    }
    fs::path dir_;
};

TEST_F(Tool, ListsTheFiveCodecs) {
    write("empty", {});
    ASSERT_EQ(run("list", "empty", "out"), 0);
    EXPECT_EQ(text("out"),
              "qmIFCCC\t[Delta Color Cell]8:1\tDelta Color Cell (max=8:1)\t0x1205 0x7B0 0xC 0x7B0 0x580C\n"
              "qmIFICC\t[Delta Color Cell]4:1 (Interpolated)\tDelta Interpolated Color Cell (max=4:1)\t"
              "0x1205 0x7B0 0xC 0x7B0 0x580C\n"
              "qmIFLLC\t[Lossless]Delta\tDelta Lossless (max=1:1)\t0x1205 0x6A0 0xC 0x3A0 0x480C\n"
              "qmIFSCCC\t[Delta Color Cell]32:1 (Scaled)\tDelta Scaled Color Cell (max=32:1)\t"
              "0x1205 0x7B0 0xC 0x7B0 0x580C\n"
              "qmIFSICC\t[Delta Color Cell]16:1 (Scaled Interpolated)\t"
              "Delta Scaled Interpolated Color Cell (max=16:1)\t0x1205 0x7B0 0xC 0x7B0 0x580C\n");
}

TEST_F(Tool, CompressThenExpandMatchesTheCodec) {
    const uint16_t w = 29, h = 18;
    auto frames = randomImage(size_t(w) * h * 3 * 3, 4);
    // The second frame repeats the first except for one pixel: a small delta frame.
    std::copy(frames.begin(), frames.begin() + w * h * 3, frames.begin() + w * h * 3);
    frames[w * h * 3 + 100] ^= 0xFF;
    write("raw", frames);
    ASSERT_EQ(run("compress qmIFCCC 29 18 4 2", "raw", "cmp"), 0) << text("stderr");
    ASSERT_EQ(run("expand qmIFCCC 29 18 8 3", "cmp", "out"), 0) << text("stderr");
    auto compressed = read("cmp");
    auto expanded = read("out");
    ASSERT_EQ(expanded.size(), size_t(w) * h * 3 * 3);

    qmIFCCC compressor, expander;
    qmFieldInfo source(1, 4, 2, w, h), target(1, 8, 3, w, h);
    qmSendDrawableMessage(compressor, qmDrawableCreated, source);
    qmSendDrawableMessage(expander, qmDrawableCreated, target);
    size_t offset = 0;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> pixels(frames.begin() + k * w * h * 3, frames.begin() + (k + 1) * w * h * 3), frame;
        size_t n = compressFrame(compressor, source, pixels, frame);
        ASSERT_LE(offset + 4 + n, compressed.size());
        const size_t length = size_t(compressed[offset]) << 24 | compressed[offset + 1] << 16 |
                              compressed[offset + 2] << 8 | compressed[offset + 3];
        ASSERT_EQ(length, n) << k;
        EXPECT_EQ(0, std::memcmp(&compressed[offset + 4], frame.data(), n)) << k;
        offset += 4 + n;
        std::vector<uint8_t> image(size_t(w) * h * 3);
        expandFrame(expander, target, frame.data(), n, image);
        EXPECT_EQ(0, std::memcmp(&expanded[k * w * h * 3], image.data(), image.size())) << k;
        if (k == 1) {
            EXPECT_EQ(n, 12u + 6u);
        }
    }
    EXPECT_EQ(offset, compressed.size());
}

TEST_F(Tool, FailuresExitNonZeroWithOneLine) {
    write("raw", randomImage(8 * 8 * 4, 1));
    ASSERT_EQ(run("compress qmIFCCC 8 8 10 2", "raw", "cmp"), 0);
    auto good = read("cmp");
    auto cut = good;
    cut.resize(good.size() - 1);
    write("cut", cut);
    auto bad = good;
    bad[4] = 7; // unknown mode
    write("bad", bad);
    write("huge", {0xFF, 0xFF, 0xFF, 0xFF});
    write("short", {0, 0});
    struct Case {
        const char* args;
        const char* input;
        const char* message;
    };
    const Case cases[] = {
        {"compress qmNOPE 8 8 10 2", "raw", "unknown codec"},
        {"compress qmIFCCC 8 8 10 14", "raw", "unsupported format"},
        {"expand qmIFCCC 8 8 10 13", "cmp", "unsupported format"},
        {"compress qmIFCCC 8 9 10 2", "raw", "truncated input"},
        {"expand qmIFCCC 8 8 10 2", "cut", "truncated input"},
        {"expand qmIFCCC 8 8 10 2", "short", "truncated input"},
        {"expand qmIFCCC 8 8 10 2", "bad", "malformed input"},
        {"expand qmIFCCC 8 8 10 2", "huge", "malformed input"},
        {"compress qmIFCCC 0 8 10 2", "raw", "bad width"},
        {"expand qmIFCCC 8 x 10 2", "raw", "bad height"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args, c.input, "out"), 1) << c.args;
        std::string err = text("stderr");
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(Tool, RoundTripsAPng) {
    const uint32_t w = 40, h = 30;
    std::vector<uint8_t> rgb(w * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            rgb[(y * w + x) * 3 + 0] = uint8_t(x * 6);
            rgb[(y * w + x) * 3 + 1] = uint8_t(y * 8);
            rgb[(y * w + x) * 3 + 2] = 128;
        }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = w;
    png.height = h;
    png.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&png, path("in.png").c_str(), 0, rgb.data(), 0, nullptr));
    write("empty", {});
    // 4 x 4 codecs: 10 x 8 blocks after a 4 + 10 byte bitmap header padded to 16; 8 x 8 codecs:
    // 5 x 4 blocks after a 4 + 3 byte header padded to 8.
    const struct {
        const char* codec;
        const char* report;
    } cases[] = {
        {"qmIFCCC", "compressed 496 bytes, ratio 7.26:1, PSNR "},
        {"qmIFICC", "compressed 976 bytes, ratio 3.69:1, PSNR "},
        {"qmIFLLC", "compressed 3848 bytes, ratio 0.94:1, PSNR inf dB\n"},
        {"qmIFSCCC", "compressed 128 bytes, ratio "},
        {"qmIFSICC", "compressed 248 bytes, ratio 14.52:1, PSNR "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run(std::string("roundtrip ") + c.codec + " " + path("in.png") + " " + path("out.png"), "empty", "out"), 0)
            << text("stderr");
        const std::string report = text("out");
        EXPECT_EQ(report.rfind(c.report, 0), 0u) << c.codec << ": " << report;
    }
    png_image back{};
    back.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&back, path("out.png").c_str()));
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    png_image_free(&back);
    EXPECT_EQ(run("roundtrip qmIFCCC " + path("missing.png") + " " + path("x.png"), "empty", "out"), 1);
}

} // namespace
