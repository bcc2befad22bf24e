#include "qmImagePipeline.h"

#include "qmMessage.h"
#include "qmPipelineStages.h"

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

// State of one start of a threaded runner, shared with its thread so that the thread never
// touches freed memory on its way out.
struct LoopState {
    qmSemaphore items{0};
    qmSemaphore space{1};
    qmLock queueLock;
    std::deque<std::unique_ptr<qmImageFrame>> queue;
    std::atomic<bool> running{false};
    // Posted once each: when the runner thread has begun, and as its last act.
    qmSemaphore threadStarted{0};
    qmSemaphore stopped{0};
};

// How a runner runs its stage: on the thread that hands it a frame, or on a thread of its own.
enum class qmRunnerMode : int { Inline = 16, Threaded = 17 };

struct qmImagePipeline::Runner {
    size_t position;
    qmPipelineStage* stage;
    qmRunnerMode mode;
    bool isThreaded() const { return mode == qmRunnerMode::Threaded; }
    std::atomic<bool> running{false};
    // Producers may still be pushing while the pipeline stops, so the loop state is swapped and
    // read under a lock and kept alive by whoever holds a copy.
    std::shared_ptr<LoopState> currentLoop() {
        std::lock_guard<std::mutex> guard(loopLock);
        return loop;
    }
    void setLoop(std::shared_ptr<LoopState> l) {
        std::lock_guard<std::mutex> guard(loopLock);
        loop = std::move(l);
    }
    std::mutex loopLock;
    std::shared_ptr<LoopState> loop;
};

namespace {

struct LoopArgs {
    std::shared_ptr<LoopState> state;
    qmImagePipeline* pipeline;
    qmPipelineStage* stage;
    size_t next;
};

void runnerMain(void* arg) {
    std::unique_ptr<LoopArgs> args(static_cast<LoopArgs*>(arg));
    std::shared_ptr<LoopState> s = args->state;
    s->threadStarted.post();
    while (s->running) {
        if (!s->items.wait() || !s->running) break;
        std::unique_ptr<qmImageFrame> frame;
        {
            qmLockGuard guard(s->queueLock);
            if (s->queue.empty()) continue;
            frame = std::move(s->queue.front());
            s->queue.pop_front();
        }
        if (args->stage->process(frame)) args->pipeline->push(std::move(frame), args->next);
        frame.reset();
        s->space.post();
    }
    s->stopped.post();
}

} // namespace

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
        r->position = i;
        r->stage = stages[i];
        r->mode = threaded[i] ? qmRunnerMode::Threaded : qmRunnerMode::Inline;
        stages[i]->attach(this);
        runners_.push_back(std::move(r));
    }
}

qmImagePipeline::~qmImagePipeline() { stop(); }

bool qmImagePipeline::threaded(int position) const {
    return position >= 0 && position < int(runners_.size()) && runners_[position]->isThreaded();
}

int qmImagePipeline::start() {
    if (started_) return -1;
    started_ = true;
    for (auto& r : runners_) {
        r->running = true;
        if (!r->isThreaded()) continue;
        auto loop = std::make_shared<LoopState>();
        loop->running = true;
        qmThread thread;
        auto* args = new LoopArgs{loop, this, r->stage, r->position + 1};
        if (thread.start(&runnerMain, args) != NoError) {
            // Without its thread the stage runs inline.
            delete args;
            r->mode = qmRunnerMode::Inline;
            continue;
        }
        loop->threadStarted.wait();
        r->setLoop(std::move(loop));
    }
    return 0;
}

int qmImagePipeline::stop() {
    if (!started_) return -1;
    std::vector<std::shared_ptr<LoopState>> loops;
    for (auto& r : runners_) {
        r->running = false;
        loops.push_back(r->currentLoop());
        if (loops.back()) loops.back()->running = false;
        r->stage->stopHook();
    }
    // Closing the semaphores wakes every runner loop and every producer blocked on a full
    // stage, and turns away producers that are only about to wait.
    for (auto& loop : loops)
        if (loop) {
            loop->space.close();
            loop->items.close();
        }
    for (auto& loop : loops)
        if (loop) loop->stopped.wait();
    for (auto& r : runners_) {
        std::shared_ptr<LoopState> loop = r->currentLoop();
        if (!loop) continue;
        qmLockGuard guard(loop->queueLock);
        loop->queue.clear(); // queued frames are freed, not processed
    }
    for (auto& r : runners_) r->setLoop(nullptr);
    started_ = false;
    return 0;
}

void qmImagePipeline::push(std::unique_ptr<qmImageFrame> frame, size_t position) {
    for (size_t p = position; p < runners_.size(); ++p) {
        Runner& r = *runners_[p];
        if (!r.running) return;
        if (r.isThreaded()) {
            std::shared_ptr<LoopState> loop = r.currentLoop();
            if (!loop) return;
            if (!loop->space.wait() || !r.running || !loop->running) return;
            {
                qmLockGuard guard(loop->queueLock);
                loop->queue.push_back(std::move(frame));
            }
            loop->items.post();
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
void qmImagePipeline::setDisplay(qmDisplay* display) { draw_->setDisplay(display); }
void qmImagePipeline::windowArrived(int32_t drawable) {
    draw_->windowArrived(drawable);
}
void qmImagePipeline::windowGone(int32_t drawable) {
    draw_->windowGone(drawable);
}
