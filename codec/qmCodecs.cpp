#include "qmCodecs.h"

namespace {

constexpr uint32_t bits(std::initializer_list<uint32_t> numbers) {
    uint32_t m = 0;
    for (uint32_t n : numbers) m |= 1u << n;
    return m;
}

// Every codec can turn the image upside down on expansion; the other bits are part of the record.
constexpr uint32_t capabilities = qmCapabilityFlipsOnExpand | qmCapabilityReserved;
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

constexpr uint32_t byteTypes = bits({2, 3});
constexpr uint32_t wordTypes = bits({2, 3, 12});
constexpr uint32_t colourCell = bits({4}), colourCellType = bits({14});

// The six sources of the colour-cell codecs, in their registration order.
template <class Tables3, class Tables4, class C>
void addCellSources(ImageFormatingFunctions& registry, const Tables3* diff3, const Tables4* diff4, const C& c) {
    registry.addCompressSpec(bits({4}), byteTypes, colourCell, colourCellType, diff3, &c.fromRGB);
    registry.addCompressSpec(bits({5}), byteTypes, colourCell, colourCellType, diff4, &c.fromRGBA);
    registry.addCompressSpec(bits({8}), byteTypes, colourCell, colourCellType, diff3, &c.fromBGR);
    registry.addCompressSpec(bits({9}), byteTypes, colourCell, colourCellType, diff4, &c.fromABGR);
    registry.addCompressSpec(bits({7}), byteTypes, colourCell, colourCellType, diff4, &c.fromARGB);
    registry.addCompressSpec(bits({10}), byteTypes, colourCell, colourCellType, diff4, &c.fromBGRA);
}

template <class T>
void addScaledTargets(ImageFormatingFunctions& registry, const T& t, bool sixteenBitFormatsFirst) {
    // Keys with fewer bits are found first, so the four single-format rows always win over the
    // first one for 32-bit targets; it is registered all the same.
    registry.addExpandSpec(colourCell, colourCellType, bits({5, 7, 9, 10}), wordTypes, &t.to32, &t.filter32);
    registry.addExpandSpec(colourCell, colourCellType, bits({5}), wordTypes, &t.to32, &t.filterRGBA);
    registry.addExpandSpec(colourCell, colourCellType, bits({7}), wordTypes, &t.to32, &t.filterARGB);
    registry.addExpandSpec(colourCell, colourCellType, bits({9}), wordTypes, &t.to32, &t.filterABGR);
    registry.addExpandSpec(colourCell, colourCellType, bits({10}), wordTypes, &t.to32, &t.filterBGRA);
    registry.addExpandSpec(colourCell, colourCellType, bits({4, 8}), byteTypes, &t.to24, &t.filter24);
    const auto add11 = [&] {
        registry.addExpandSpec(colourCell, colourCellType, bits({5, 7, 9, 10}), bits({11}), &t.to16, &t.filter16);
    };
    const auto add14 = [&] {
        registry.addExpandSpec(colourCell, colourCellType, bits({4, 8}), bits({14}), &t.to16, &t.filter16);
    };
    if (sixteenBitFormatsFirst) {
        add11();
        add14();
    } else {
        add14();
        add11();
    }
}

// Adapts a codec's members to the names addCellSources reads.
template <class A, class B, class C, class D, class E, class F>
struct CellSources {
    const A& fromRGB;
    const B& fromRGBA;
    const C& fromBGR;
    const D& fromABGR;
    const E& fromARGB;
    const F& fromBGRA;
};
template <class A, class B, class C, class D, class E, class F>
CellSources(const A&, const B&, const C&, const D&, const E&, const F&) -> CellSources<A, B, C, D, E, F>;

} // namespace

qmIFCCC::qmIFCCC() : qmIFCCCBase(8) {
    registry_.setCodecFormat(4, 14);
    addCellSources(registry_, &diff3_, &diff4_, CellSources{fromRGB_, fromRGBA_, fromBGR_, fromABGR_, fromARGB_, fromBGRA_});
    registry_.addExpandSpec(colourCell, colourCellType, bits({5, 7, 9, 10}), wordTypes, &to32_, nullptr);
    registry_.addExpandSpec(colourCell, colourCellType, bits({4, 8}), byteTypes, &to24_, nullptr);
    registry_.addExpandSpec(colourCell, colourCellType, bits({4, 5, 7, 8, 9}), bits({11, 14}), &to16_, nullptr);
}

qmIFICC::qmIFICC() : qmIFCCCBase(4) {
    registry_.setCodecFormat(4, 14);
    addCellSources(registry_, &diff3_, &diff4_, CellSources{fromRGB_, fromRGBA_, fromBGR_, fromABGR_, fromARGB_, fromBGRA_});
    registry_.addExpandSpec(colourCell, colourCellType, bits({5, 7, 9, 10}), wordTypes, &to32_, nullptr);
    registry_.addExpandSpec(colourCell, colourCellType, bits({4, 8}), byteTypes, &to24_, nullptr);
    // Unlike the 8:1 codec, no 16-bit ARGB (format 7) target.
    registry_.addExpandSpec(colourCell, colourCellType, bits({4, 5, 8, 9}), bits({11, 14}), &to16_, nullptr);
}

qmIFSICC::qmIFSICC() : qmIFCCCBase(16) {
    registry_.setCodecFormat(4, 14);
    addCellSources(registry_, &t_.diff3, &t_.diff4, t_);
    addScaledTargets(registry_, t_, true);
}

qmIFSCCC::qmIFSCCC() : qmIFCCCBase(32) {
    registry_.setCodecFormat(4, 14);
    addCellSources(registry_, &t_.diff3, &t_.diff4, t_);
    addScaledTargets(registry_, t_, false);
}

qmIFLLC::qmIFLLC() : qmIFCCCBase(1) {
    const uint32_t rgb = bits({4}), rgbType = bits({3});
    registry_.setCodecFormat(4, 3);
    registry_.addCompressSpec(bits({4}), byteTypes, rgb, rgbType, &diff3_, &fromRGB_);
    registry_.addCompressSpec(bits({5}), byteTypes, rgb, rgbType, &diff4_, &fromRGBA_);
    registry_.addCompressSpec(bits({8}), byteTypes, rgb, rgbType, &diff3_, &fromBGR_);
    registry_.addCompressSpec(bits({9}), byteTypes, rgb, rgbType, &diff4_, &fromABGR_);
    registry_.addCompressSpec(bits({10}), byteTypes, rgb, rgbType, &diff4_, &fromBGRA_);
    registry_.addCompressSpec(bits({7}), byteTypes, rgb, rgbType, &diff4_, &fromARGB_);
    // No BGRA and no 24-bit target.
    registry_.addExpandSpec(rgb, rgbType, bits({7}), byteTypes, &toARGB_, nullptr);
    registry_.addExpandSpec(rgb, rgbType, bits({9}), byteTypes, &toABGR_, nullptr);
    registry_.addExpandSpec(rgb, rgbType, bits({5}), byteTypes, &toRGBA_, nullptr);
    registry_.addExpandSpec(rgb, rgbType, bits({4, 5, 7, 8, 9}), bits({11, 14}), &to16_, nullptr);
}

const qmCompressor::Info& qmIFCCC::getInfo() const { return cccInfo; }
const qmCompressor::Info& qmIFICC::getInfo() const { return iccInfo; }
const qmCompressor::Info& qmIFSICC::getInfo() const { return siccInfo; }
const qmCompressor::Info& qmIFSCCC::getInfo() const { return scccInfo; }
const qmCompressor::Info& qmIFLLC::getInfo() const { return llcInfo; }
