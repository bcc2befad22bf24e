// The codec module as its users see it: found and loaded by the module loader, used only
// through the compressor interface.
#include "codec_test_util.h"
#include "qmModule.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace codec_test;

namespace {

qmModuleRegistry& codecs() {
    // The build tree is an installation: its registry file names the tree, whose compress/
    // directory holds the module.
    unsetenv("QM_COMPRESS_PATH");
    setenv("QM_REGISTRY_FILE", QM_TEST_REGISTRY_FILE, 1);
    return qmCompressorTypes();
}

struct Instance {
    qmLoadable* object;
    explicit Instance(qmModuleTypeInfo* type) : object(type ? type->qmCreateInstance() : nullptr) {}
    ~Instance() { qmDestroyInstance(object); }
    qmCompressor& codec() { return *static_cast<qmCompressor*>(object); }
};

TEST(Module, ListsTheFiveCodecsInExportNameOrder) {
    qmModuleRegistry& registry = codecs();
    struct Expected {
        const char* name;
        const char* signature;
        const char* description;
    };
    const Expected expected[] = {
        {"qmIFCCC", "[Delta Color Cell]8:1", "Delta Color Cell (max=8:1)"},
        {"qmIFICC", "[Delta Color Cell]4:1 (Interpolated)", "Delta Interpolated Color Cell (max=4:1)"},
        {"qmIFLLC", "[Lossless]Delta", "Delta Lossless (max=1:1)"},
        {"qmIFSCCC", "[Delta Color Cell]32:1 (Scaled)", "Delta Scaled Color Cell (max=32:1)"},
        {"qmIFSICC", "[Delta Color Cell]16:1 (Scaled Interpolated)",
         "Delta Scaled Interpolated Color Cell (max=16:1)"},
    };
    ASSERT_EQ(qmModuleCount(registry), 5u);
    for (size_t i = 0; i < 5; ++i) {
        qmModuleTypeInfo* type = qmModuleAt(registry, i);
        EXPECT_EQ(type->typeName(), expected[i].name);
        EXPECT_EQ(type->signature(), expected[i].signature);
        EXPECT_EQ(qmModuleByName(registry, expected[i].name), type);
        Instance instance(type);
        ASSERT_NE(instance.object, nullptr);
        const qmCompressor::Info& info = instance.codec().getInfo();
        EXPECT_STREQ(info.description, expected[i].description);
        EXPECT_EQ(info.capabilities, qmCapabilityFlipsOnExpand | qmCapabilityReserved);
    }
}

TEST(Module, TwoInstancesShareOneLoadedLibrary) {
    qmModuleTypeInfo* type = qmModuleByName(codecs(), "qmIFCCC");
    ASSERT_NE(type, nullptr);
    Instance a(type), b(type);
    ASSERT_TRUE(a.object && b.object);
    EXPECT_NE(a.object, b.object);
    EXPECT_EQ(a.object->library(), b.object->library());
    EXPECT_STREQ(a.codec().getInfo().description, "Delta Color Cell (max=8:1)");
    auto* recipTable = static_cast<const float*>(qmDlsym(a.object->library(), "recips"));
    ASSERT_NE(recipTable, nullptr);
    EXPECT_EQ(recipTable[0], 0.0f);
    EXPECT_EQ(recipTable[16], 1.0f / 16);
    EXPECT_EQ(qmDlsym(a.object->library(), "_ZN7qmIFCCCC1Ev"), nullptr) << "internals stay hidden";
}

TEST(Module, DeltaSequenceRoundTripsThroughTheLoadedModule) {
    qmModuleTypeInfo* type = qmModuleByName(codecs(), "qmIFCCC");
    ASSERT_NE(type, nullptr);
    Instance compressor(type), expander(type);
    ASSERT_TRUE(compressor.object && expander.object);
    const uint16_t w = 67, h = 45;
    qmFieldInfo source(11, 10, 2, w, h), target(11, 5, 2, w, h);
    qmSendDrawableMessage(compressor.codec(), qmDrawableCreated, source);
    qmSendDrawableMessage(expander.codec(), qmDrawableCreated, target);
    // The same frames through the codec compiled into this test: the module must agree.
    qmIFCCC localCompressor, localExpander;
    qmSendDrawableMessage(localCompressor, qmDrawableCreated, source);
    qmSendDrawableMessage(localExpander, qmDrawableCreated, target);

    auto pixels = randomImage(size_t(w) * h * 4, 3);
    std::mt19937 rng(9);
    for (int k = 0; k < 5; ++k) {
        if (k > 0)
            for (int n = 0; n < 40; ++n) pixels[rng() % pixels.size()] ^= 0x40;
        std::vector<uint8_t> frame, localFrame;
        size_t n = compressFrame(compressor.codec(), source, pixels, frame);
        size_t ln = compressFrame(localCompressor, source, pixels, localFrame);
        ASSERT_GT(n, 0u);
        ASSERT_EQ(n, ln);
        ASSERT_EQ(0, std::memcmp(frame.data(), localFrame.data(), n)) << k;
        std::vector<uint8_t> image(size_t(w) * h * 4, 0xCD), localImage(image);
        expandFrame(expander.codec(), target, frame.data(), n, image);
        expandFrame(localExpander, target, frame.data(), n, localImage);
        ASSERT_EQ(image, localImage) << k;
        if (k > 0) {
            EXPECT_LT(n, size_t(w) * h / 2);
        }
    }
    qmSendDrawableMessage(compressor.codec(), qmDrawableDestroyed, source);
    qmSendDrawableMessage(expander.codec(), qmDrawableDestroyed, target);
}

} // namespace
