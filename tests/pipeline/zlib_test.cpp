// The zlib stage's contract: a channel inflates to exactly its announced length or the frame is
// dropped with a Warning and nothing is drawn; both inflaters agree on every case.
#include "diagnostic_capture.h"
#include "qmImagePipeline.h"
#include "qmMemoryDisplay.h"
#include "qmWindowRegistry.h"
#include "qmZlib.h"
#include "scripted_source.h"
#include "window_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 5));
    return v;
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& plain, int level = 6) {
    std::vector<uint8_t> out;
    qmDeflateAppend(plain.data(), plain.size(), level, out);
    return out;
}

struct InflateCase {
    const char* name;
    size_t plain;     // bytes in the stream
    size_t announced; // bytes the caller expects
    int damage;       // 0 none, 1 cut the stream in half, 2 flip a checksum bit, 3 no bytes at all
    qmInflateResult expected;
};

class InflateExact : public testing::TestWithParam<qmInflateEngine> {
protected:
    void SetUp() override { qmSetInflateEngine(GetParam()); }
    void TearDown() override { qmSetInflateEngine(qmInflateEngine::Libdeflate); }
};

TEST_P(InflateExact, OnlyTheExactLengthIsAccepted) {
    const InflateCase cases[] = {
        {"exact", 5000, 5000, 0, qmInflateResult::Ok},
        {"empty stream, nothing announced", 0, 0, 0, qmInflateResult::Ok},
        {"one byte short", 4999, 5000, 0, qmInflateResult::Short},
        {"one byte long", 5001, 5000, 0, qmInflateResult::Long},
        {"far too long", 70000, 5000, 0, qmInflateResult::Long},
        {"truncated", 5000, 5000, 1, qmInflateResult::BadData},
        {"bad checksum", 5000, 5000, 2, qmInflateResult::BadData},
        {"no bytes", 5000, 5000, 3, qmInflateResult::BadData},
    };
    for (const InflateCase& c : cases) {
        const auto plain = pattern(c.plain, 3);
        auto stream = deflate(plain);
        if (c.damage == 1) stream.resize(stream.size() / 2);
        if (c.damage == 2) stream.back() ^= 1;
        if (c.damage == 3) stream.clear();
        // Room past the announced length shows whether anything was written beyond it.
        std::vector<uint8_t> out(c.announced + 16, 0xEE);
        EXPECT_EQ(qmInflateExact(stream.data(), stream.size(), out.data(), c.announced), c.expected) << c.name;
        for (size_t i = c.announced; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.name << ": written past the end";
        if (c.expected == qmInflateResult::Ok) {
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, InflateExact, testing::Values(qmInflateEngine::Libdeflate, qmInflateEngine::Zlib),
                         [](const auto& info) { return info.param == qmInflateEngine::Libdeflate ? "libdeflate" : "zlib"; });

TEST(Deflate, EveryLevelRoundTripsAndAppendsAfterWhatIsThere) {
    const auto plain = pattern(300000, 9);
    for (int level : {1, 6, 12}) {
        std::vector<uint8_t> out = {1, 2, 3, 4};
        qmDeflateAppend(plain.data(), plain.size(), level, out);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[3], 4);
        std::vector<uint8_t> back(plain.size());
        ASSERT_EQ(qmInflateExact(out.data() + 4, out.size() - 4, back.data(), back.size()), qmInflateResult::Ok) << level;
        EXPECT_EQ(back, plain) << level;
    }
}

// A 16 x 8 BGRx window fed through the whole pipeline (one thread, everything inline).
class ZlibStage : public testing::Test, protected WindowPipeline {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startPipeline("INZLIB", buildFormat(10, 0))); }
    void TearDown() override { stopPipeline(); }
    // Sends one deflated frame whose stream holds `plain` and announces `announced` bytes.
    void send(const std::vector<uint8_t>& plain, uint32_t announced) {
        Script s;
        s.width = 16;
        s.height = 8;
        s.zlib = true;
        std::vector<uint8_t> channel(4);
        for (int i = 0; i < 4; ++i) channel[size_t(i)] = uint8_t(announced >> (8 * i));
        qmDeflateAppend(plain.data(), plain.size(), 1, channel);
        s.channels = {std::move(channel)};
        source.add(std::move(s));
        pipeline->pushInput(); // everything inline: drawn or dropped when this returns
    }
    // The frame as the window shows it: the stream's rows come bottom row first.
    static std::vector<uint8_t> onScreen(const std::vector<uint8_t>& frame) {
        std::vector<uint8_t> out(frame.size());
        const size_t row = 16 * 4;
        for (size_t y = 0; y < 8; ++y) std::copy_n(frame.begin() + long((7 - y) * row), row, out.begin() + long(y * row));
        return out;
    }
    std::vector<uint8_t> shown() {
        qmWindowPixels px;
        display.readBack(native, px);
        return px.bits;
    }
};

TEST_F(ZlibStage, AChannelOneByteOffItsAnnouncedLengthIsDroppedWithAWarning) {
    const size_t bytes = 16 * 8 * 4;
    const auto first = pattern(bytes, 1);
    send(first, uint32_t(bytes));
    const auto before = shown();
    ASSERT_EQ(before, onScreen(first)) << "an exact frame is drawn";

    auto next = pattern(bytes + 1, 50);
    for (size_t plain : {bytes - 1, bytes + 1}) {
        DiagnosticCapture capture;
        send(std::vector<uint8_t>(next.begin(), next.begin() + long(plain)), uint32_t(bytes));
        EXPECT_EQ(shown(), before) << plain << " bytes for " << bytes << ": a refused frame was drawn";
        const std::string text = capture.text();
        EXPECT_NE(text.find("Warning"), std::string::npos) << text;
        EXPECT_NE(text.find("did not inflate to its announced 512 bytes"), std::string::npos) << text;
    }
    next.resize(bytes);
    send(next, uint32_t(bytes));
    EXPECT_EQ(shown(), onScreen(next)) << "the stream goes on after dropped frames";
    EXPECT_EQ(source.acks.load(), 4);
}

} // namespace
