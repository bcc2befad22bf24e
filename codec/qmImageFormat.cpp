#include "qmImageFormat.h"

#include <bit>

namespace {

// A 32-bit entry's single-byte mask becomes the mask of that byte in a word loaded from
// memory on this little-endian machine (RGBA red 0xFF000000 becomes 0x000000FF).
uint32_t wordMask(uint32_t mask) {
    int t = std::countr_zero(mask);
    if (std::popcount(mask) == 8 && t % 8 == 0) return 0xFFu << (24 - t);
    return mask;
}

uint32_t shiftOf(uint32_t mask) { return mask ? uint32_t(std::countr_zero(mask)) : 32; }

} // namespace

ChannelEntry channelEntry(uint32_t format, uint32_t type) {
    const bool bytes = type == 2 || type == 3;
    switch (format) {
    case 4: // RGB
        if (bytes) return {0x00FF0000, 0x0000FF00, 0x000000FF, 3, 24};
        if (type == 9) return {0xC0, 0x38, 0x07, 1, 8};
        if (type == 14) return {0xF800, 0x07E0, 0x001F, 2, 16};
        break;
    case 5: // RGBA
        if (bytes || type == 12) return {0xFF000000, 0x00FF0000, 0x0000FF00, 4, 32};
        if (type == 10) return {0xF000, 0x0F00, 0x00F0, 2, 16};
        if (type == 11) return {0xF800, 0x07C0, 0x003E, 2, 16};
        if (type == 13) return {0xFFC00000, 0x003FF000, 0x00000FFC, 4, 32};
        break;
    case 7: // ARGB
        if (bytes || type == 12) return {0x00FF0000, 0x0000FF00, 0x000000FF, 4, 32};
        if (type == 10) return {0x0F00, 0x00F0, 0x000F, 2, 16};
        if (type == 11) return {0x7C00, 0x03E0, 0x001F, 2, 16};
        if (type == 13) return {0x3FF00000, 0x000FFC00, 0x000003FF, 4, 32};
        break;
    case 8: // BGR
        if (bytes) return {0x000000FF, 0x0000FF00, 0x00FF0000, 3, 24};
        if (type == 9) return {0x07, 0x38, 0xC0, 1, 8};
        if (type == 14) return {0x001F, 0x07E0, 0xF800, 2, 16};
        break;
    case 9: // ABGR
        if (bytes || type == 12) return {0x000000FF, 0x0000FF00, 0x00FF0000, 4, 32};
        if (type == 10) return {0x000F, 0x00F0, 0x0F00, 2, 16};
        if (type == 11) return {0x001F, 0x03E0, 0x7C00, 2, 16};
        if (type == 13) return {0x000003FF, 0x000FFC00, 0x3FF00000, 4, 32};
        break;
    case 10: // BGRA
        if (bytes || type == 12) return {0x0000FF00, 0x00FF0000, 0xFF000000, 4, 32};
        if (type == 10) return {0x00F0, 0x0F00, 0xF000, 2, 16};
        if (type == 11) return {0x003E, 0x07C0, 0xF800, 2, 16};
        if (type == 13) return {0xFFC00000, 0x003FF000, 0x00000FFC, 4, 32};
        break;
    default:
        break;
    }
    return {0, 0, 0, 0, 0};
}

bool ImageFormatingFunctions::makeImageFormat(uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat,
                                              uint32_t dstType, ImageFormat* out) {
    ChannelEntry src = channelEntry(srcFormat, srcType);
    ChannelEntry dst = channelEntry(dstFormat, dstType);
    if (src.bytes == 0 || src.bits == 0 || dst.bytes == 0 || dst.bits == 0) return false;
    auto masks = [](const ChannelEntry& e, uint32_t m[3]) {
        m[0] = e.red;
        m[1] = e.green;
        m[2] = e.blue;
        if (e.bits == 32)
            for (int c = 0; c < 3; ++c) m[c] = wordMask(m[c]);
    };
    ImageFormat f{};
    masks(src, f.srcMask);
    masks(dst, f.dstMask);
    for (int c = 0; c < 3; ++c) {
        f.srcShift[c] = shiftOf(f.srcMask[c]);
        f.dstShift[c] = shiftOf(f.dstMask[c]);
        int32_t d = std::popcount(f.srcMask[c]) - std::popcount(f.dstMask[c]);
        f.widthDiff[c] = d;
        if (d <= 0) f.dstShift[c] += uint32_t(-d);
        else f.srcShift[c] += uint32_t(d);
    }
    f.srcBytes = src.bytes;
    f.dstBytes = dst.bytes;
    *out = f;
    return true;
}

void ImageFormatingFunctions::fillColourTables(ImageFormat* f) {
    auto word = [f](uint32_t v) {
        uint32_t w = 0;
        for (int c = 0; c < 3; ++c) {
            const uint64_t channel = f->srcShift[c] < 32 ? (v & f->srcMask[c]) >> f->srcShift[c] : 0;
            w |= f->dstShift[c] < 32 ? uint32_t(channel << f->dstShift[c]) : 0;
        }
        return w;
    };
    for (uint32_t i = 0; i < 256; ++i) {
        f->high[i] = word(i << 8);
        f->low[i] = word(i);
    }
}

int ImageFormatingFunctions::KeyOrder::bitCount(const M_FormatKey& k) {
    return std::popcount(k.srcFormats) + std::popcount(k.srcTypes) + std::popcount(k.dstFormats) +
           std::popcount(k.dstTypes);
}

bool ImageFormatingFunctions::accepts(const M_FormatKey& key, uint32_t srcFormat, uint32_t srcType,
                                      uint32_t dstFormat, uint32_t dstType) {
    // Numbers of 32 or more have no bit and match nothing.
    auto bit = [](uint32_t n) { return n < 32 ? 1u << n : 0u; };
    return (key.srcFormats & bit(srcFormat)) && (key.srcTypes & bit(srcType)) &&
           (key.dstFormats & bit(dstFormat)) && (key.dstTypes & bit(dstType));
}

void ImageFormatingFunctions::addCompressSpec(uint32_t srcFormats, uint32_t srcTypes, uint32_t dstFormats,
                                              uint32_t dstTypes, const DiffFunctions* diff,
                                              const CompressFunctions* compress) {
    compressSpecs_.insert({M_FormatKey{srcFormats, srcTypes, dstFormats, dstTypes}, {diff, compress}});
}

void ImageFormatingFunctions::addExpandSpec(uint32_t srcFormats, uint32_t srcTypes, uint32_t dstFormats,
                                            uint32_t dstTypes, const ExpandFunctions* expand,
                                            const FilterFunctions* filter) {
    expandSpecs_.insert({M_FormatKey{srcFormats, srcTypes, dstFormats, dstTypes}, {expand, filter}});
}

bool ImageFormatingFunctions::findCompressSpec(uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat,
                                               uint32_t dstType, M_FormatCompressSpec* spec,
                                               ImageFormat* format) const {
    for (const auto& [key, value] : compressSpecs_) {
        ImageFormat f;
        if (accepts(key, srcFormat, srcType, dstFormat, dstType) &&
            makeImageFormat(srcFormat, srcType, dstFormat, dstType, &f)) {
            *spec = value;
            *format = f;
            return true;
        }
    }
    return false;
}

bool ImageFormatingFunctions::findExpandSpec(uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat,
                                             uint32_t dstType, M_FormatExpandSpec* spec,
                                             ImageFormat* format) const {
    for (const auto& [key, value] : expandSpecs_) {
        ImageFormat f;
        if (accepts(key, srcFormat, srcType, dstFormat, dstType) &&
            makeImageFormat(srcFormat, srcType, dstFormat, dstType, &f)) {
            *spec = value;
            *format = f;
            return true;
        }
    }
    return false;
}
