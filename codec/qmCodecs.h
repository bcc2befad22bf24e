// The five codec classes of the module. Each owns its registry entries and function tables.
#pragma once
#include "qmCCCFast.h"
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

// The other four codecs carry their descriptions; their block functions are not registered
// yet, so every lookup in them fails and the module does not export them.
class qmIFICC final : public qmIFCCCBase {
public:
    qmIFICC() : qmIFCCCBase(4) {}
    const Info& getInfo() const override;
};
class qmIFSICC final : public qmIFCCCBase {
public:
    qmIFSICC() : qmIFCCCBase(16) {}
    const Info& getInfo() const override;
};
class qmIFSCCC final : public qmIFCCCBase {
public:
    qmIFSCCC() : qmIFCCCBase(32) {}
    const Info& getInfo() const override;
};
class qmIFLLC final : public qmIFCCCBase {
public:
    qmIFLLC() : qmIFCCCBase(1) {}
    const Info& getInfo() const override;
};
