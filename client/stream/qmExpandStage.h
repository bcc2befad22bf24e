// The Expand stage: hands each channel to the session's codec instance, keeps the codec's
// per-drawable contexts in step with the windows, and picks the layout the codec writes.
#pragma once
#include "qmBufferPool.h"
#include "qmImagePipeline.h"
#include "qmPixelFormat.h"
#include "qmPixelSize.h"
#include "qmThread.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class qmCompressor;
class qmDisplay;
class qmModuleTypeInfo;
class qmSurfaceWrite;
struct qmImageDesc;

// What the codec is asked to write for a display format: codec format F and pixel type T (0
// when no codec format fits) and the numbered layout that results.
struct qmExpandOutput {
    int codecFormat = 0;
    int codecType = 0;
    int number = 0; // 0: the display format itself
};
qmExpandOutput qmChooseExpandOutput(int displayNumber, uint32_t outputFormats, uint32_t outputTypes);

// Codec contexts per window: {context number, width, height}.
class qmContextTracker {
public:
    struct Context {
        int32_t number, width, height;
    };
    struct Hooks {
        virtual ~Hooks() = default;
        virtual void createContext(int32_t number, int32_t width, int32_t height) = 0;
        virtual void changeContext(int32_t number, int32_t width, int32_t height) = 0;
        virtual void destroyContext(int32_t number) = 0;
    };
    explicit qmContextTracker(Hooks& hooks) : hooks_(hooks) {}

    void windowAdded(int32_t window);
    void windowRemoved(int32_t window);
    bool hasWindow(int32_t window);
    void ensure(int32_t window, int32_t context, int32_t width, int32_t height);
    void reset(int32_t window, int32_t context);
    // Destroys and creates every context again (a compressor change).
    void reannounce();

private:
    Hooks& hooks_;
    qmLock lock_;
    std::map<int32_t, std::vector<Context>> windows_;
};

class qmExpandStage : public qmPipelineStage, private qmContextTracker::Hooks {
public:
    qmExpandStage();
    ~qmExpandStage() override;

    bool process(std::unique_ptr<qmImageFrame>& frame) override;
    void setDisplayFormat(const qmPixelFormat& format, bool flag);
    // Maps each compressor id to the module type of that name, then selects none (-1).
    void setCodecTable(const std::vector<std::pair<int32_t, std::string>>& table);
    bool selectCompressor(int32_t id);
    // The display whose window surfaces the codec may write into in place; nullptr: never.
    void setDisplay(qmDisplay* display) { display_ = display; }

    int32_t currentId() const { return currentId_; }
    const qmExpandOutput& output() const { return output_; }
    // Live and destroyed context numbers (for tests and diagnostics).
    std::set<int32_t> liveContexts();

private:
    void createContext(int32_t number, int32_t width, int32_t height) override;
    void changeContext(int32_t number, int32_t width, int32_t height) override;
    void destroyContext(int32_t number) override;
    void sendMessage(uint32_t kind, int32_t number, int32_t width, int32_t height);
    void chooseOutput();
    void releaseCompressor();
    // Opens the window's surface as the codec's target when the image can be written into it as
    // it is (one channel at the window's origin, the display format, rows as the codec writes
    // them, no frame of the window still on its way to Draw); false otherwise.
    bool openTarget(const qmImageFrame& frame, qmSurfaceWrite& target);
    bool expandInPlace(std::unique_ptr<qmImageFrame>& frame, qmSurfaceWrite& target);
    // Brings the codec's context for a channel of the frame into being (anew on a reset) and
    // forgets where its last frame was written: returns the stamp of the surface content that
    // frame left in place, 0 when it went elsewhere.
    uint64_t readyContext(const qmImageFrame& frame, int32_t context);
    // One channel of the frame expanded into target (stride 0: rows of exactly the width), the
    // whole image or only its changed blocks; false, with a warning, when the codec refuses it.
    bool expandChannel(const qmImageFrame& frame, size_t channel, int32_t context, uint8_t* target,
                       int32_t stride, bool topDown, uint64_t bytes, bool changedOnly);
    // A ticket that counts the frame as on its way to Draw until the frame goes.
    std::shared_ptr<void> ticketFor(int32_t drawable);
    bool framesOnTheWay(int32_t drawable);

    static void onWindowAdded(int32_t id, uint64_t native, void* self);
    static void onWindowRemoved(int32_t id, uint64_t native, void* self);

    qmBufferPool pool_;
    qmBufferPool inPlacePool_; // the empty buffers of frames written in place
    std::map<int32_t, qmModuleTypeInfo*> codecTable_;
    int32_t currentId_ = -2;
    qmCompressor* compressor_ = nullptr;
    qmPixelFormat displayFormat_;
    bool displayFlag_ = false;
    qmPixelFormat outputFormat_;
    qmExpandOutput output_{qmFormatRGBA, qmTypePacked8888, 0};
    qmContextTracker tracker_{*this};
    qmLock contextSetLock_;
    std::map<int32_t, std::pair<int32_t, int32_t>> live_; // number -> size
    std::set<int32_t> destroyed_;
    // Per context, the stamp of the surface content its last frame left in place; a context
    // absent here had its last frame written elsewhere (or none since it was made).
    std::map<int32_t, uint64_t> inPlace_;
    qmLock codecLock_;
    qmDisplay* display_ = nullptr;
    // Frames that left this stage and are not yet drawn or dropped, per drawable; shared with
    // their tickets, which may outlive the stage.
    struct Backlog {
        std::mutex lock;
        std::map<int32_t, int> frames;
    };
    std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>();
};
