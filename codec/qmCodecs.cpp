#include "qmCodecs.h"

namespace {

constexpr uint32_t bits(std::initializer_list<uint32_t> numbers) {
    uint32_t m = 0;
    for (uint32_t n : numbers) m |= 1u << n;
    return m;
}

// Bit 0x1000: expand can turn the image upside down on the way out. The other bits are read
// by no one but are part of the record.
constexpr uint32_t capabilities = 0x1205;
constexpr uint32_t cellFormats = 0x7B0; // 4, 5, 7, 8, 9, 10
constexpr uint32_t inputTypes = 0xC;    // 2, 3
constexpr uint32_t cellOutputTypes = 0x580C; // 2, 3, 11, 12, 14

const qmCompressor::Info cccInfo{"Delta Color Cell (max=8:1)", capabilities, cellFormats, inputTypes,
                                 cellFormats, cellOutputTypes};
const qmCompressor::Info iccInfo{"Delta Interpolated Color Cell (max=4:1)", capabilities, cellFormats,
                                 inputTypes, cellFormats, cellOutputTypes};
const qmCompressor::Info siccInfo{"Delta Scaled Interpolated Color Cell (max=16:1)", capabilities,
                                  cellFormats, inputTypes, cellFormats, cellOutputTypes};
const qmCompressor::Info scccInfo{"Delta Scaled Color Cell (max=32:1)", capabilities, cellFormats,
                                  inputTypes, cellFormats, cellOutputTypes};
const qmCompressor::Info llcInfo{"Delta Lossless (max=1:1)", capabilities, 0x6A0, inputTypes, 0x3A0, 0x480C};

} // namespace

qmIFCCC::qmIFCCC() : qmIFCCCBase(8) {
    const uint32_t types = bits({2, 3});
    const uint32_t codec = bits({4}), codecType = bits({14});
    registry_.setCodecFormat(4, 14);
    registry_.addCompressSpec(bits({4}), types, codec, codecType, &diff3_, &fromRGB_);
    registry_.addCompressSpec(bits({5}), types, codec, codecType, &diff4_, &fromRGBA_);
    registry_.addCompressSpec(bits({8}), types, codec, codecType, &diff3_, &fromBGR_);
    registry_.addCompressSpec(bits({9}), types, codec, codecType, &diff4_, &fromABGR_);
    registry_.addCompressSpec(bits({7}), types, codec, codecType, &diff4_, &fromARGB_);
    registry_.addCompressSpec(bits({10}), types, codec, codecType, &diff4_, &fromBGRA_);
    registry_.addExpandSpec(codec, codecType, bits({5, 7, 9, 10}), bits({2, 3, 12}), &to32_, nullptr);
    registry_.addExpandSpec(codec, codecType, bits({4, 8}), bits({2, 3}), &to24_, nullptr);
    registry_.addExpandSpec(codec, codecType, bits({4, 5, 7, 8, 9}), bits({11, 14}), &to16_, nullptr);
}

const qmCompressor::Info& qmIFCCC::getInfo() const { return cccInfo; }
const qmCompressor::Info& qmIFICC::getInfo() const { return iccInfo; }
const qmCompressor::Info& qmIFSICC::getInfo() const { return siccInfo; }
const qmCompressor::Info& qmIFSCCC::getInfo() const { return scccInfo; }
const qmCompressor::Info& qmIFLLC::getInfo() const { return llcInfo; }
