// qmcodec: lists the codecs the module loader finds, and compresses, expands or round-trips
// images through them exactly as the client and the server use them.
//   qmcodec list
//   qmcodec compress CODEC WIDTH HEIGHT FORMAT TYPE   raw frames on stdin -> length-prefixed frames
//   qmcodec expand CODEC WIDTH HEIGHT FORMAT TYPE     length-prefixed frames -> raw frames
//   qmcodec roundtrip CODEC IN.png OUT.png
#include "qmCodecCall.h"
#include "qmCompressor.h"
#include "qmHelpVersion.h"
#include "qmModule.h"
#include "qmPixelSize.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t drawableId = 1;
constexpr uint64_t maxFrameBytes = uint64_t(1) << 30;

// Ends at once: the codec's workers may still be running, and exit() would destroy the static
// objects they use under them.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "qmcodec: %s\n", message.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
}

int usage() {
    std::fprintf(stderr, "usage: qmcodec list | compress CODEC WIDTH HEIGHT FORMAT TYPE | "
                         "expand CODEC WIDTH HEIGHT FORMAT TYPE | roundtrip CODEC IN.png OUT.png\n");
    return 2;
}

uint32_t number(const char* text, const char* what, uint32_t low, uint32_t high) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        fail(std::string("bad ") + what + " \"" + text + "\" (expected " + std::to_string(low) + ".." +
             std::to_string(high) + ")");
    return uint32_t(v);
}

// One codec instance made through the module loader; destroyed through it.
class Codec {
public:
    explicit Codec(const char* name) {
        qmModuleTypeInfo* type = qmModuleByName(qmCompressorTypes(), name);
        if (!type) fail(std::string("unknown codec \"") + name + "\"");
        instance_ = type->qmCreateInstance();
        if (!instance_) fail(std::string("cannot create codec \"") + name + "\"");
    }
    ~Codec() { qmDestroyInstance(instance_); }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
    qmCompressor& operator*() const { return *static_cast<qmCompressor*>(instance_); }
    qmCompressor* operator->() const { return static_cast<qmCompressor*>(instance_); }

private:
    qmLoadable* instance_ = nullptr;
};

// The image side of a codec: its description, checked against what the codec accepts.
struct Image {
    qmFieldInfo info;
    uint64_t bytes = 0;
};

Image describe(qmCompressor& codec, uint32_t width, uint32_t height, uint32_t format, uint32_t type,
               bool compressing) {
    const qmCompressor::Info& info = codec.getInfo();
    const uint32_t formats = compressing ? info.inputFormats : info.outputFormats;
    const uint32_t types = compressing ? info.inputTypes : info.outputTypes;
    Image image;
    image.info = qmFieldInfo(drawableId, format, type, uint16_t(width), uint16_t(height));
    qmParamContainer query;
    query.add(qmTagSizeQuery, &image.info);
    const uint32_t bpp = pixelSize(format, type);
    if (format >= 32 || type >= 32 || !(formats >> format & 1) || !(types >> type & 1) || bpp == 0 ||
        codec.getMaxCompressedSize(query) == 0)
        fail("unsupported format " + std::to_string(format) + " type " + std::to_string(type) + " for " +
             (compressing ? "compress" : "expand"));
    image.bytes = uint64_t(width) * height * bpp;
    if (image.bytes > maxFrameBytes) fail("image too large");
    return image;
}

void createDrawable(qmCompressor& codec, const qmFieldInfo& info) {
    qmSendDrawableMessage(codec, qmDrawableCreated, info);
}

size_t maxFrameSize(qmCompressor& codec, const qmFieldInfo& info) {
    qmParamContainer query;
    query.add(qmTagSizeQuery, &info);
    return codec.getMaxCompressedSize(query);
}

// Room for one compressed frame. The advertised bound counts a whole block's bytes for every
// pixel, far beyond any real frame for 8 x 8 blocks (hundreds of megabytes for one full-HD
// image of the lossless codec), so the buffer is the smaller of the two; the codec is told the
// capacity and would refuse rather than overrun.
size_t frameCapacity(qmCompressor& codec, const qmFieldInfo& info) {
    return size_t(std::min<uint64_t>(maxFrameSize(codec, info), qmCompressedFrameBound(info.width, info.height)));
}

// Reads exactly n bytes; false at a clean end of input, fails on a partial read.
bool readExactly(uint8_t* buffer, size_t n, const char* what) {
    size_t got = std::fread(buffer, 1, n, stdin);
    if (got == n) return true;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread of this program calls strerror
    if (std::ferror(stdin)) fail(std::string("read error: ") + std::strerror(errno));
    if (got == 0) return false;
    fail(std::string("truncated input: ") + what + " has " + std::to_string(got) + " of " + std::to_string(n) +
         " bytes");
}

void writeAll(const void* data, size_t n) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread of this program calls strerror
    if (std::fwrite(data, 1, n, stdout) != n) fail(std::string("write error: ") + std::strerror(errno));
}

// Compresses into `frame` (sized to the codec's bound); returns the frame size, 0 on failure.
size_t compressImage(qmCompressor& codec, const qmFieldInfo& source, const uint8_t* pixels, std::vector<uint8_t>& frame) {
    // The compressed side is described as the client describes it; the codec then uses its own
    // format (the first lookup fails and is retried with the codec format).
    qmFieldInfo packed(drawableId, 5, 2, source.width, source.height);
    qmImageLayout inLayout(0, true), outLayout(0, true);
    qmQueryContainer in, out;
    qmAddImage(in, source, pixels, inLayout);
    qmAddImage(out, packed, frame.data(), outLayout, frame.size());
    return codec.compress(in, out);
}

// Expands one frame into `image`; false when the codec refused the frame.
bool expandImage(qmCompressor& codec, const qmFieldInfo& target, const uint8_t* frame, size_t size,
                 std::vector<uint8_t>& image) {
    qmFieldInfo packed(drawableId, 5, 2, target.width, target.height);
    qmFieldInfo dst = target;
    dst.type |= qmPixelTypeTarget; // as the client marks its target
    qmImageLayout inLayout(0, true), outLayout(0, true);
    uint32_t status = 1;
    qmQueryContainer in, out;
    qmAddImage(in, packed, frame, inLayout, size);
    qmAddImage(out, dst, image.data(), outLayout, image.size());
    out.add(qmTagStatus, static_cast<const void*>(&status));
    codec.expand(in, out);
    return status == 0;
}

int listCodecs() {
    qmModuleRegistry& registry = qmCompressorTypes();
    for (size_t i = 0; i < qmModuleCount(registry); ++i) {
        qmModuleTypeInfo* type = qmModuleAt(registry, i);
        qmLoadable* instance = type->qmCreateInstance();
        if (!instance) fail("cannot create codec \"" + type->typeName() + "\"");
        const qmCompressor::Info& info = static_cast<qmCompressor*>(instance)->getInfo();
        std::printf("%s\t%s\t%s\t0x%X 0x%X 0x%X 0x%X 0x%X\n", type->typeName().c_str(), type->signature().c_str(),
                    info.description, info.capabilities, info.inputFormats, info.inputTypes, info.outputFormats,
                    info.outputTypes);
        qmDestroyInstance(instance);
    }
    return 0;
}

int compressStream(char** argv) {
    Codec codec(argv[0]);
    const uint32_t w = number(argv[1], "width", 1, 65535), h = number(argv[2], "height", 1, 65535);
    Image source = describe(*codec, w, h, number(argv[3], "format", 0, 31), number(argv[4], "type", 0, 31), true);
    createDrawable(*codec, source.info);
    std::vector<uint8_t> pixels(source.bytes), frame(frameCapacity(*codec, source.info));
    while (readExactly(pixels.data(), pixels.size(), "frame")) {
        const size_t n = compressImage(*codec, source.info, pixels.data(), frame);
        if (n == 0) fail("the codec could not compress the frame");
        const uint8_t length[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
        writeAll(length, 4);
        writeAll(frame.data(), n);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int expandStream(char** argv) {
    Codec codec(argv[0]);
    const uint32_t w = number(argv[1], "width", 1, 65535), h = number(argv[2], "height", 1, 65535);
    Image target = describe(*codec, w, h, number(argv[3], "format", 0, 31), number(argv[4], "type", 0, 31), false);
    createDrawable(*codec, target.info);
    const size_t limit = frameCapacity(*codec, target.info);
    std::vector<uint8_t> image(target.bytes), frame;
    uint8_t length[4];
    for (size_t index = 0; readExactly(length, 4, "length prefix"); ++index) {
        const uint64_t n = uint64_t(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3];
        if (n > limit) fail("malformed input: frame " + std::to_string(index) + " claims " + std::to_string(n) +
                            " bytes, more than the codec ever writes (" + std::to_string(limit) + ")");
        frame.resize(n);
        if (n && !readExactly(frame.data(), n, "frame")) fail("truncated input: frame without its bytes");
        if (!expandImage(*codec, target.info, frame.data(), n, image))
            fail("malformed input: frame " + std::to_string(index) + " was refused by the codec");
        writeAll(image.data(), image.size());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int roundTrip(char** argv) {
    Codec codec(argv[0]);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, argv[1])) fail(std::string("cannot read ") + argv[1] + ": " + png.message);
    if (png.width < 1 || png.width > 65535 || png.height < 1 || png.height > 65535 ||
        uint64_t(png.width) * png.height * 4 > maxFrameBytes) {
        png_image_free(&png);
        fail(std::string(argv[1]) + ": image too large");
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) fail(std::string("cannot read ") + argv[1] + ": " + png.message);
    const uint32_t w = png.width, h = png.height;

    // Format 5 (RGBA), one byte per component, on both sides.
    Image source = describe(*codec, w, h, 5, 2, true);
    Image target = describe(*codec, w, h, 5, 2, false);
    createDrawable(*codec, source.info);
    std::vector<uint8_t> frame(frameCapacity(*codec, source.info));
    const size_t n = compressImage(*codec, source.info, rgba.data(), frame);
    if (n == 0) fail("the codec could not compress the image");
    // A separate instance expands, as on the client.
    Codec expander(argv[0]);
    createDrawable(*expander, target.info);
    std::vector<uint8_t> out(target.bytes);
    if (!expandImage(*expander, target.info, frame.data(), n, out)) fail("the codec refused its own frame");

    double squares = 0;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0, p = 0; i < out.size(); i += 4) {
        for (int c = 0; c < 3; ++c, ++p) {
            rgb[p] = out[i + c];
            const double d = double(out[i + c]) - rgba[i + c];
            squares += d * d;
        }
    }
    png_image outPng;
    std::memset(&outPng, 0, sizeof outPng);
    outPng.version = PNG_IMAGE_VERSION;
    outPng.width = w;
    outPng.height = h;
    outPng.format = PNG_FORMAT_RGB; // the codecs carry no alpha
    if (!png_image_write_to_file(&outPng, argv[2], 0, rgb.data(), 0, nullptr))
        fail(std::string("cannot write ") + argv[2] + ": " + outPng.message);
    const double mse = squares / (double(w) * h * 3);
    const double raw = double(w) * h * 3;
    if (mse == 0) std::printf("compressed %zu bytes, ratio %.2f:1, PSNR inf dB\n", n, raw / double(n));
    else std::printf("compressed %zu bytes, ratio %.2f:1, PSNR %.2f dB\n", n, raw / double(n),
                     10.0 * std::log10(255.0 * 255.0 / mse));
    return 0;
}

const char* const helpText =
    "usage: qmcodec COMMAND [ARGUMENT]...\n"
    "Lists the codecs the module loader finds, and compresses, expands or round-trips images\n"
    "through them as the client and the server use them.\n"
    "\n"
    "  list                                      one line per codec: type name, signature,\n"
    "                                            description, capabilities and format masks\n"
    "  compress CODEC WIDTH HEIGHT FORMAT TYPE   raw frames on standard input to frames with a\n"
    "                                            4-byte big-endian length on standard output\n"
    "  expand CODEC WIDTH HEIGHT FORMAT TYPE     the reverse of compress\n"
    "  roundtrip CODEC IN.png OUT.png            compress and expand a PNG picture; prints the\n"
    "                                            compressed size, the ratio and the PSNR\n"
    "  --help                                    show this help and exit\n"
    "  --version                                 show the version and exit\n"
    "\n"
    "FORMAT: 4 RGB, 5 RGBA, 7 ARGB, 8 BGR, 9 ABGR, 10 BGRA. TYPE: 2 or 3 one byte per component,\n"
    "11 packed 5-5-5-1, 12 packed 8-8-8-8, 14 packed 5-6-5.\n"
    "Exit status: 0 on success; 1 on an error (message on standard error); 2 for a refused\n"
    "command line.\n";

} // namespace

int main(int argc, char** argv) {
    if (int status = qmAnswerHelpOrVersion(argc, argv, "qmcodec", QM_VERSION, helpText); status >= 0)
        return status;
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "list" && argc == 2) return listCodecs();
    if (command == "compress" && argc == 7) return compressStream(argv + 2);
    if (command == "expand" && argc == 7) return expandStream(argv + 2);
    if (command == "roundtrip" && argc == 5) return roundTrip(argv + 2);
    return usage();
}
