// The five codec classes of the module. Each owns its registry entries and function tables.
#pragma once
#include "qmBlockFilters.h"
#include "qmCCCFast.h"
#include "qmICC.h"
#include "qmLLC.h"
#include "qmScaled.h"
#include "qmIFCCCBase.h"

// 8:1 delta colour-cell codec: 4 x 4 blocks of 6 bytes.
class qmIFCCC final : public qmIFCCCBase {
public:
    qmIFCCC();
    const Info& getInfo() const override;

private:
    CCC_CompressFromANYRGB<PixelRGBA> fromRGBA_;
    CCC_CompressFromANYRGB<PixelRGB> fromRGB_;
    CCC_CompressFromANYRGB<PixelBGR> fromBGR_;
    CCC_CompressFromANYRGB<PixelABGR> fromABGR_;
    CCC_CompressFromANYRGB<PixelARGB> fromARGB_;
    CCC_CompressFromANYRGB<PixelBGRA> fromBGRA_;
    CCC_ExpandToANY<uint32_t> to32_;
    CCC_ExpandToANY<uint24_t> to24_;
    CCC_ExpandToANY<uint16_t> to16_;
    DiffFunctionsGeneric<4, 4> diff4_{ccc::blockBytes};
    DiffFunctionsGeneric<4, 3> diff3_{ccc::blockBytes};
};

// 4:1 interpolated colour-cell codec: 4 x 4 blocks of 12 bytes.
class qmIFICC final : public qmIFCCCBase {
public:
    qmIFICC();
    const Info& getInfo() const override;

private:
    ICC_CompressFromANYRGB<PixelRGBA> fromRGBA_;
    ICC_CompressFromANYRGB<PixelRGB> fromRGB_;
    ICC_CompressFromANYRGB<PixelBGR> fromBGR_;
    ICC_CompressFromANYRGB<PixelABGR> fromABGR_;
    ICC_CompressFromANYRGB<PixelARGB> fromARGB_;
    ICC_CompressFromANYRGB<PixelBGRA> fromBGRA_;
    ICC_ExpandToANY<uint32_t> to32_;
    ICC_ExpandToANY<uint24_t> to24_;
    ICC_ExpandToANY<uint16_t> to16_;
    DiffFunctionsGeneric<4, 4> diff4_{icc::blockBytes};
    DiffFunctionsGeneric<4, 3> diff3_{icc::blockBytes};
};

// The two scaled codecs share their layout: 8 x 8 blocks of 4 x 4 cells, expanded to one
// sample per cell and completed by the block filters.
template <template <class> class Compress, template <class> class Expand, uint32_t BlockBytes>
struct ScaledTables {
    Compress<PixelRGBA> fromRGBA;
    Compress<PixelRGB> fromRGB;
    Compress<PixelBGR> fromBGR;
    Compress<PixelABGR> fromABGR;
    Compress<PixelARGB> fromARGB;
    Compress<PixelBGRA> fromBGRA;
    Expand<uint32_t> to32;
    Expand<uint24_t> to24;
    Expand<uint16_t> to16;
    DiffFunctionsGeneric<8, 4> diff4{BlockBytes};
    DiffFunctionsGeneric<8, 3> diff3{BlockBytes};
    FilterFunctionsGeneric<8, 4, uint32_t> filter32{BlockBytes};
    FilterFunctionsGeneric<8, 3, uint24_t> filter24{BlockBytes};
    FilterFunctionsGeneric<8, 2, uint16_t> filter16{BlockBytes};
    RGBAFilterFunctionsGeneric<PixelRGBA> filterRGBA{BlockBytes};
    RGBAFilterFunctionsGeneric<PixelABGR> filterABGR{BlockBytes};
    RGBAFilterFunctionsGeneric<PixelARGB> filterARGB{BlockBytes};
    RGBAFilterFunctionsGeneric<PixelBGRA> filterBGRA{BlockBytes};
};

// 16:1 scaled interpolated colour-cell codec: 8 x 8 blocks of 12 bytes.
class qmIFSICC final : public qmIFCCCBase {
public:
    qmIFSICC();
    const Info& getInfo() const override;

private:
    ScaledTables<SICC_CompressFromANYRGB, SICC_ExpandToANY, scaled::siccBlockBytes> t_;
};

// 32:1 scaled colour-cell codec: 8 x 8 blocks of 6 bytes.
class qmIFSCCC final : public qmIFCCCBase {
public:
    qmIFSCCC();
    const Info& getInfo() const override;

private:
    ScaledTables<SCCC_CompressFromANYRGB, SCCC_ExpandToANY, scaled::scccBlockBytes> t_;
};

// Lossless delta codec: changed 8 x 8 blocks as 24-bit RGB in 192-byte slots.
class qmIFLLC final : public qmIFCCCBase {
public:
    qmIFLLC();
    const Info& getInfo() const override;

private:
    IFLLC_CompressSame<uint24_t> fromRGB_;
    IFLLC_CompressAny<PixelRGBA, PixelRGB> fromRGBA_;
    IFLLC_CompressAny<PixelBGR, PixelRGB> fromBGR_;
    IFLLC_CompressAny<PixelABGR, PixelRGB> fromABGR_;
    IFLLC_CompressAny<PixelBGRA, PixelRGB> fromBGRA_;
    IFLLC_CompressAny<PixelARGB, PixelRGB> fromARGB_;
    IFLLC_ExpandSame<uint24_t> toRGB_; // made, never registered: no 24-bit target is offered
    IFLLC_ExpandAnyRGB<PixelRGB, PixelARGB> toARGB_;
    IFLLC_ExpandAnyRGB<PixelRGB, PixelABGR> toABGR_;
    IFLLC_ExpandAnyRGB<PixelRGB, PixelRGBA> toRGBA_;
    IFLLC_ExpandAnyRGBToAny<PixelRGB, uint16_t> to16_;
    DiffFunctionsGeneric<8, 4> diff4_{llc::diffBytes4};
    DiffFunctionsGeneric<8, 3> diff3_{llc::blockBytes};
};
