// A pipeline that draws a scripted source's images into one 16 x 8 window (id 1) of an in-memory
// display, for the pipeline tests' fixtures.
#pragma once
#include "qmImagePipeline.h"
#include "qmMemoryDisplay.h"
#include "qmWindowRegistry.h"
#include "scripted_source.h"

#include <gtest/gtest.h>

#include <memory>

struct WindowPipeline {
    // Starts the pipeline with the stage layout and the stream's pixel format (the display takes
    // BGRx, format 10); fails the test when it does not start.
    void startPipeline(const char* stages, const qmPixelFormat& streamFormat) {
        pipeline = std::make_unique<qmImagePipeline>(qmReadStageThreads(stages));
        pipeline->setSource(&source);
        pipeline->setStreamFormat(streamFormat, false);
        pipeline->setDisplayFormat(buildFormat(10, 0), false);
        pipeline->setCodecTable({});
        pipeline->setDisplay(&display);
        native = display.createWindow(0x400001, 0, 0, 16, 8);
        qmWindowRegistry::instance().add(1, native);
        ASSERT_EQ(pipeline->start(), 0);
    }
    void stopPipeline() {
        EXPECT_EQ(pipeline->stop(), 0);
        qmWindowRegistry::instance().remove(1);
    }

    ScriptedSource source;
    qmMemoryDisplay display;
    qmNativeWindow native = 0;
    std::unique_ptr<qmImagePipeline> pipeline;
};
