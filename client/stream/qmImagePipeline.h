// The five-stage image pipeline of a GL connection: Input, Zlib, Expand, Convert, Draw. Each
// stage runs inline on the thread that hands it a frame, or on a thread of its own behind a
// one-slot hand-off, so that a slow display slows down the reading of the GL socket instead of
// letting frames pile up.
#pragma once
#include "qmImageFrame.h"
#include "qmPixelFormat.h"

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class qmDisplay;
class qmImagePipeline;

// What the Input stage reads images from: the GL protocol handler on its socket.
class qmImageSource {
public:
    virtual ~qmImageSource() = default;
    // Reads one message into frame.receive and fills the frame's header, channels and
    // rectangles (pointing into the receive buffer); false when the read failed or the message
    // was not an image.
    virtual bool receiveImage(qmImageFrame& frame) = 0;
    virtual void sendImageAck() = 0;
};

class qmPipelineStage {
public:
    virtual ~qmPipelineStage() = default;
    // Consumes the frame; true hands `frame` (the same or a new one) to the next stage.
    virtual bool process(std::unique_ptr<qmImageFrame>& frame) = 0;
};

// Which stages get threads of their own: from QM_GL_THREADS (defaults: Zlib threaded, the rest
// inline). Reports the Notices for the value it reads.
struct qmStageThreads {
    bool zlib = true, expand = false, convert = false, draw = false;
};
qmStageThreads qmReadStageThreads(const char* value);

class qmInputStage;
class qmZlibStage;
class qmExpandStage;
class qmConvertStage;
class qmDrawStage;

class qmImagePipeline {
public:
    // The thread layout is read from QM_GL_THREADS.
    qmImagePipeline();
    explicit qmImagePipeline(qmStageThreads threads);
    ~qmImagePipeline();

    int start(); // -1 when already started
    int stop();  // -1 when not started; never hangs, frames still queued are freed unprocessed
    // Reads one image from the source (the GL socket is readable) and pushes it down the chain.
    void pushInput();

    void setSource(qmImageSource* source);
    void setStreamFormat(const qmPixelFormat& format, bool flag);
    void setDisplayFormat(const qmPixelFormat& format, bool flag);
    void setCodecTable(const std::vector<std::pair<int32_t, std::string>>& table);
    void setDisplay(qmDisplay* display);
    // The UI connection made the window of a drawable (its frames that came first are drawn
    // now), or destroyed it.
    void windowArrived(int32_t drawable);
    void windowGone(int32_t drawable);

    qmExpandStage& expand() { return *expand_; }
    // Whether the stage at `position` (0 Input .. 4 Draw) runs on a thread of its own.
    bool threaded(int position) const;

private:
  struct Runner;
  void build(qmStageThreads threads);
  // Hands the frame to the stage at `position` and, while stages run inline, to the next.
  void push(std::unique_ptr<qmImageFrame> frame, size_t position);

  std::unique_ptr<qmInputStage> input_;
  std::unique_ptr<qmZlibStage> zlib_;
  std::unique_ptr<qmExpandStage> expand_;
  std::unique_ptr<qmConvertStage> convert_;
  std::unique_ptr<qmDrawStage> draw_;
  // Declared after the stages: runners (and the frames they hold) go first.
  std::vector<std::unique_ptr<Runner>> runners_;
  bool started_ = false;
  // Cleared first by stop: a producer still pushing then turns back before any stage.
  std::atomic<bool> running_{false};
};
