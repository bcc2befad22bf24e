#include "qmImagePipeline.h"

#include "qmMessage.h"
#include "qmPipelineStages.h"
#include "qmStageHandoff.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

qmStageThreads qmReadStageThreads(const char* value) {
    qmStageThreads t;
    if (!value || std::strncmp(value, "IN", 2) != 0) return t;
    std::string v = value;
    auto threadedAt = [&](const char* name) -> int {
        size_t at = v.find(name);
        if (at == std::string::npos) return -1;
        return at > 0 && v[at - 1] == '_' ? 1 : 0;
    };
    int zlib = threadedAt("ZLIB");
    if (zlib >= 0) {
        t.zlib = zlib == 1;
        if (!t.zlib) qmMessage(qmNotice, "QM_GL_THREADS=%s: ZLIB %s to be forked", value, "not");
    }
    if (threadedAt("EXP") == 1) {
        t.expand = true;
        qmMessage(qmNotice, "QM_GL_THREADS=%s: EXPAND %s to be forked", value, "forced");
    }
    if (threadedAt("CONV") == 1) {
        t.convert = true;
        qmMessage(qmNotice, "QM_GL_THREADS=%s: CONVERT %s to be forked", value, "forced");
    }
    if (threadedAt("DRAW") == 1) {
        t.draw = true;
        qmMessage(qmNotice, "QM_GL_THREADS=%s: DRAW %s to be forked", value, "forced");
    }
    return t;
}

struct qmImagePipeline::Runner {
    qmPipelineStage* stage = nullptr;
    // Configured to run on a thread of its own; cleared when that thread cannot be made, and
    // the stage then runs inline.
    std::atomic<bool> threaded{false};

    // A producer may still be pushing while the pipeline stops, so the hand-off of one start
    // is swapped under a lock and lives on with whoever still holds it.
    std::shared_ptr<qmStageHandoff> handoff() {
        std::lock_guard<std::mutex> guard(handoffLock_);
        return handoff_;
    }
    std::shared_ptr<qmStageHandoff> swapHandoff(std::shared_ptr<qmStageHandoff> next) {
        std::lock_guard<std::mutex> guard(handoffLock_);
        std::swap(handoff_, next);
        return next;
    }

  private:
    std::mutex handoffLock_;
    std::shared_ptr<qmStageHandoff> handoff_;
};

qmImagePipeline::qmImagePipeline() { build(qmReadStageThreads(std::getenv("QM_GL_THREADS"))); }
qmImagePipeline::qmImagePipeline(qmStageThreads threads) { build(threads); }

void qmImagePipeline::build(qmStageThreads threads) {
    input_ = std::make_unique<qmInputStage>();
    zlib_ = std::make_unique<qmZlibStage>();
    expand_ = std::make_unique<qmExpandStage>();
    convert_ = std::make_unique<qmConvertStage>();
    draw_ = std::make_unique<qmDrawStage>();
    qmPipelineStage* stages[5] = {input_.get(), zlib_.get(), expand_.get(), convert_.get(),
                                  draw_.get()};
    bool threaded[5] = {false, threads.zlib, threads.expand, threads.convert, threads.draw};
    for (size_t i = 0; i < 5; ++i) {
        auto r = std::make_unique<Runner>();
        r->stage = stages[i];
        r->threaded = threaded[i];
        runners_.push_back(std::move(r));
    }
}

qmImagePipeline::~qmImagePipeline() { stop(); }

bool qmImagePipeline::threaded(int position) const {
    return position >= 0 && position < int(runners_.size()) && runners_[size_t(position)]->threaded;
}

int qmImagePipeline::start() {
    if (started_) return -1;
    started_ = true;
    running_ = true;
    for (size_t p = 0; p < runners_.size(); ++p) {
        Runner& r = *runners_[p];
        if (!r.threaded) continue;
        auto handoff = std::make_shared<qmStageHandoff>();
        const bool opened = handoff->open([this, &r, p](std::unique_ptr<qmImageFrame> frame) {
            if (r.stage->process(frame)) push(std::move(frame), p + 1);
        });
        if (!opened) {
            r.threaded = false; // without its thread the stage runs inline
            continue;
        }
        r.swapHandoff(std::move(handoff));
    }
    return 0;
}

int qmImagePipeline::stop() {
    if (!started_) return -1;
    running_ = false;
    // Downstream first: a stage thread blocked handing a frame on to a closed neighbour wakes
    // at once, so each close finds its thread free to end. Frames still queued are freed.
    for (size_t p = runners_.size(); p-- > 0;)
        if (std::shared_ptr<qmStageHandoff> handoff = runners_[p]->swapHandoff(nullptr))
            handoff->close();
    started_ = false;
    return 0;
}

void qmImagePipeline::push(std::unique_ptr<qmImageFrame> frame, size_t position) {
    for (size_t p = position; p < runners_.size(); ++p) {
        if (!running_) return;
        Runner& r = *runners_[p];
        if (r.threaded) {
            // Without its hand-off the pipeline is stopping: the frame goes.
            if (std::shared_ptr<qmStageHandoff> handoff = r.handoff())
                handoff->put(std::move(frame));
            return;
        }
        if (!r.stage->process(frame)) return;
    }
    // Past the last stage: Draw never passes a frame on, so nothing arrives here.
}

void qmImagePipeline::pushInput() { push(nullptr, 0); }

void qmImagePipeline::setSource(qmImageSource* source) { input_->setSource(source); }
void qmImagePipeline::setStreamFormat(const qmPixelFormat& format, bool flag) {
    input_->setStreamFormat(format, flag);
}
void qmImagePipeline::setDisplayFormat(const qmPixelFormat& format, bool flag) {
    expand_->setDisplayFormat(format, flag);
    convert_->setDisplayFormat(format, flag);
}
void qmImagePipeline::setCodecTable(const std::vector<std::pair<int32_t, std::string>>& table) {
    expand_->setCodecTable(table);
}
void qmImagePipeline::setDisplay(qmDisplay* display) {
    expand_->setDisplay(display);
    draw_->setDisplay(display);
}
void qmImagePipeline::windowArrived(int32_t drawable) {
    draw_->windowArrived(drawable);
}
void qmImagePipeline::windowGone(int32_t drawable) {
    draw_->windowGone(drawable);
}
