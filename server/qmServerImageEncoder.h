// Turns rendered frames into GL image channels: compressed with the codec the client selected
// (or raw pixels for "None"), then deflated when zlib is on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class qmCompressor;

// The deflate level of GL channels and window contents. Level 1 deflates a 1080p frame faster
// than the client inflates it, so the server stays ahead of the client; higher levels gain little
// on rendered frames and cost several times the time.
constexpr int qmServerDeflateLevel = 1;

class qmServerImageEncoder {
  public:
    qmServerImageEncoder();
    ~qmServerImageEncoder();

    // Selects the codec by its position in the codec registry, -1 for raw pixels. False when
    // no such codec can be made.
    bool selectCodec(int32_t id);
    int32_t codec() const { return codecId_; }

    // Encodes one frame of a drawable: width x height pixels of the given codec format and
    // pixel type (e.g. 10, 2 for BGRx), rows top first when topDown. The first frame of a
    // drawable (or after reset) starts the codec's history afresh. Returns the channel bytes:
    // when zlib is on, a 4-byte little-endian inflated length then the zlib stream.
    bool encode(int32_t drawable, const uint8_t* pixels, int32_t width, int32_t height, int format,
                int type, bool topDown, bool zlib, bool reset, std::vector<uint8_t>& channel);

    void dropDrawable(int32_t drawable);

private:
    struct Drawable {
        int32_t width, height;
        int format, type;
    };
    void releaseCodec();

    int32_t codecId_ = -1;
    qmCompressor* codec_ = nullptr;
    std::vector<std::pair<int32_t, Drawable>> drawables_;
    std::vector<uint8_t> scratch_;
};

// The codec type names the module loader found, in registry order (ids 0, 1, ...).
std::vector<std::string> qmServerCodecNames();
