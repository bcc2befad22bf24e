#include "qmServerStream.h"

#include "qmPixelConverter.h"
#include "qmServerImageEncoder.h"
#include "qmZlib.h"

#include <cstdio>
#include <cstring>
#include <mutex>

void qmServerRecordLine(const std::string& line) {
    static std::mutex stdoutLock;
    std::lock_guard<std::mutex> guard(stdoutLock);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void toStream(const uint32_t* bgrx, int32_t w, int32_t h, const qmPixelFormat& format, bool topDown,
              std::vector<uint8_t>& out) {
    out.resize(size_t(w) * size_t(h) * size_t(format.bytesPerPixel));
    qmPixelView from{w,    h, kServerFormat,
                     true, 0, reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(bgrx))};
    qmPixelView to{w, h, format, topDown, 0, out.data()};
    qmPixelConverter converter(from, to, qmCheckOrientation);
    if (converter.needsWork())
        converter.run();
    else
        std::memcpy(out.data(), bgrx, out.size());
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& plain, bool compressedLength) {
    std::vector<uint8_t> out(4);
    qmDeflateAppend(plain.data(), plain.size(), qmServerDeflateLevel, out);
    const uint32_t length = compressedLength ? uint32_t(out.size() - 4) : uint32_t(plain.size());
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = uint8_t(length >> (8 * i));
    return out;
}

namespace {
template <class Image, class Channel>
long encodeImage(qmRPCSink& sink, qmRPCBuffer& out, const qmServerGlImage& i, Channel channel) {
    Image image;
    image.drawable = i.drawable;
    image.contextBase = i.contextBase;
    image.reset = i.reset ? 1 : 0;
    image.channelCount = 1;
    image.width = i.width;
    image.height = i.height;
    image.rects = {uint32_t(i.rects.size()), i.rects.data()};
    image.channels = {1, &channel};
    return image.encode(sink, out);
}
} // namespace

long qmEncodeGlImage(qmRPCSink& sink, qmRPCBuffer& out, bool v34, const qmServerGlImage& image) {
    const qmRPCBlob data{uint32_t(image.channel->size()), image.channel->data()};
    if (v34) return encodeImage<GlImage34>(sink, out, image, GlChannel34{0, image.codec, data});
    return encodeImage<GlImage35>(sink, out, image,
                                  GlChannel35{0, image.codec, image.zlib ? 1u : 0u, data});
}
