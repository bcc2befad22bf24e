#include "qmBufferPool.h"
#include "qmExpandStage.h"
#include "qmImagePipeline.h"

#include <gtest/gtest.h>

namespace {

// Output masks of the colour-cell codecs and of the lossless codec.
constexpr uint32_t cellFormats = 0x7B0, cellTypes = 0x580C;
constexpr uint32_t losslessFormats = 0x3A0, losslessTypes = 0x480C;

TEST(ExpandOutput, DirectWhereTheCodecWritesTheDisplayFormat) {
    struct Case {
        int display;
        uint32_t formats, types;
        qmExpandOutput expected;
    };
    const Case cases[] = {
        {10, cellFormats, cellTypes, {10, 12, 0}},
        {2, cellFormats, cellTypes, {8, 3, 0}},
        {5, cellFormats, cellTypes, {4, 14, 0}},
        {7, cellFormats, cellTypes, {5, 11, 0}},
        {9, losslessFormats, losslessTypes, {7, 3, 0}},
        {5, losslessFormats, losslessTypes, {5, 2, 3}}, // format 4 missing: fallback
        {10, losslessFormats, losslessTypes, {5, 2, 3}},
        {6, 0x100, 0x4000, {8, 14, 0}},
        {6, 0x100, 0x4, {8, 2, 2}},
        {5, 0x10, 0x4800, {4, 14, 0}},
        {2, 0x10, 0x4000, {4, 14, 5}},
        {1, 0x400, 0x1000, {10, 12, 10}},
        {3, 0x400, 0x8, {10, 3, 10}},
        {0, 0x800, 0x4, {0, 2, 0}}, // nothing the client knows
    };
    for (const Case& c : cases) {
        qmExpandOutput o = qmChooseExpandOutput(c.display, c.formats, c.types);
        EXPECT_EQ(o.codecFormat, c.expected.codecFormat) << "display " << c.display;
        EXPECT_EQ(o.codecType, c.expected.codecType) << "display " << c.display;
        EXPECT_EQ(o.number, c.expected.number) << "display " << c.display;
    }
}

TEST(StageThreads, FromTheEnvironmentValue) {
    struct Case {
        const char* value;
        bool zlib, expand, convert, draw;
    };
    const Case cases[] = {
        {nullptr, true, false, false, false},
        {"IN_ZLIB_EXP_CONV_DRAW", true, true, true, true},
        {"INZLIB", false, false, false, false},
        {"ZLIB_EXP", true, false, false, false},
        {"IN_EXP", true, true, false, false},
        {"INEXP_DRAW", true, false, false, true},
    };
    for (const Case& c : cases) {
        qmStageThreads t = qmReadStageThreads(c.value);
        EXPECT_EQ(t.zlib, c.zlib) << (c.value ? c.value : "unset");
        EXPECT_EQ(t.expand, c.expand) << (c.value ? c.value : "unset");
        EXPECT_EQ(t.convert, c.convert) << (c.value ? c.value : "unset");
        EXPECT_EQ(t.draw, c.draw) << (c.value ? c.value : "unset");
    }
}

TEST(BufferPool, BestFitReuse) {
    qmBufferPool pool;
    auto* a = pool.acquire(100);
    auto* b = pool.acquire(300);
    auto* c = pool.acquire(200);
    pool.release(a);
    pool.release(b);
    pool.release(c);
    EXPECT_EQ(pool.acquire(150), c) << "the smallest buffer that is long enough";
    EXPECT_EQ(pool.acquire(50), a);
    auto* grown = pool.acquire(1000);
    EXPECT_EQ(grown, b) << "when all are short, the longest grows";
    EXPECT_EQ(grown->size(), 1000u);
    auto* fresh = pool.acquire(10);
    EXPECT_NE(fresh, a);
    EXPECT_EQ(pool.entries(), 4u);
}

struct Recorder : qmContextTracker::Hooks {
    std::string log;
    void createContext(int32_t n, int32_t w, int32_t h) override {
        log += "c" + std::to_string(n) + ":" + std::to_string(w) + "x" + std::to_string(h) + " ";
    }
    void changeContext(int32_t n, int32_t w, int32_t h) override {
        log += "m" + std::to_string(n) + ":" + std::to_string(w) + "x" + std::to_string(h) + " ";
    }
    void destroyContext(int32_t n) override { log += "d" + std::to_string(n) + " "; }
};

TEST(ContextTracker, CreatesChangesResetsAndForgetsContexts) {
    Recorder r;
    qmContextTracker t(r);
    t.windowAdded(1);
    t.ensure(1, 10, 4, 4);
    t.ensure(1, 10, 4, 4);
    t.ensure(1, 11, 4, 4);
    t.ensure(1, 10, 8, 4);
    t.reset(1, 11);
    t.reset(1, 11);
    t.ensure(2, 20, 2, 2); // a window never announced is entered on demand
    t.reannounce();
    t.windowRemoved(1);
    EXPECT_FALSE(t.hasWindow(1));
    EXPECT_TRUE(t.hasWindow(2));
    EXPECT_EQ(r.log, "c10:4x4 c11:4x4 m10:8x4 d11 c20:2x2 d10 c10:8x4 d20 c20:2x2 d10 ");
}

} // namespace
