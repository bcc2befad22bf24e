// Image format and pixel type numbers, pixel sizes, and the per-codec registry that maps a
// (source, target) format pair to the functions that handle it.
#pragma once
#include "qmPixelSize.h"

#include <cstdint>
#include <map>

class DiffFunctions;
class CompressFunctions;
class ExpandFunctions;
class FilterFunctions;

// One channel-table entry: masks as written (first byte in memory most significant), bytes
// and bits per pixel. An all-zero entry means the pair is unknown.
struct ChannelEntry {
    uint32_t red, green, blue, bytes, bits;
};
ChannelEntry channelEntry(uint32_t format, uint32_t type);

class ImageFormatingFunctions {
public:
    // Where each colour channel sits in the source and target pixels. A narrower source
    // channel lands in the top bits of the wider target channel (its target shift is larger);
    // a wider source channel is cut to its top bits (its source shift is larger).
    struct ImageFormat {
        uint32_t srcShift[3]; // red, green, blue
        uint32_t srcMask[3];
        uint32_t dstShift[3];
        uint32_t dstMask[3];
        uint32_t srcBytes, dstBytes;
        int32_t widthDiff[3]; // source channel bits minus target channel bits
        // Target words of a 16-bit source value, split by byte: word(v) = high[v >> 8] |
        // low[v & 0xFF], as every channel moves by shifts alone. Filled by fillColourTables
        // before a frame is expanded; the vector expanders read them.
        uint32_t high[256], low[256];
    };

    // Accepted numbers as bit masks (bit n: number n).
    struct M_FormatKey {
        uint32_t srcFormats, srcTypes, dstFormats, dstTypes;
    };
    struct M_FormatCompressSpec {
        const DiffFunctions* diff;
        const CompressFunctions* compress;
    };
    struct M_FormatExpandSpec {
        const ExpandFunctions* expand;
        const FilterFunctions* filter; // null when the pair needs no filter
    };

    void setCodecFormat(uint32_t format, uint32_t type) {
        codecFormat_ = format;
        codecType_ = type;
    }
    void getCodecFormat(uint32_t* format, uint32_t* type) const {
        *format = codecFormat_;
        *type = codecType_;
    }
    void addCompressSpec(uint32_t srcFormats, uint32_t srcTypes, uint32_t dstFormats, uint32_t dstTypes,
                         const DiffFunctions* diff, const CompressFunctions* compress);
    void addExpandSpec(uint32_t srcFormats, uint32_t srcTypes, uint32_t dstFormats, uint32_t dstTypes,
                       const ExpandFunctions* expand, const FilterFunctions* filter);

    // The first spec, in key order, that accepts all four numbers and whose channel entries
    // exist. Out values are left alone on failure.
    bool findCompressSpec(uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat, uint32_t dstType,
                          M_FormatCompressSpec* spec, ImageFormat* format) const;
    bool findExpandSpec(uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat, uint32_t dstType,
                        M_FormatExpandSpec* spec, ImageFormat* format) const;
    static bool makeImageFormat(uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat, uint32_t dstType,
                                ImageFormat* out);
    static void fillColourTables(ImageFormat* format);

private:
    // Keys with fewer set bits come first; equal totals keep their insertion order (a multimap
    // inserts at the end of an equal range).
    struct KeyOrder {
        bool operator()(const M_FormatKey& a, const M_FormatKey& b) const { return bitCount(a) < bitCount(b); }
        static int bitCount(const M_FormatKey& k);
    };
    static bool accepts(const M_FormatKey& key, uint32_t srcFormat, uint32_t srcType, uint32_t dstFormat,
                        uint32_t dstType);

    std::multimap<M_FormatKey, M_FormatCompressSpec, KeyOrder> compressSpecs_;
    std::multimap<M_FormatKey, M_FormatExpandSpec, KeyOrder> expandSpecs_;
    uint32_t codecFormat_ = 0, codecType_ = 0;
};
using ImageFormat = ImageFormatingFunctions::ImageFormat;
