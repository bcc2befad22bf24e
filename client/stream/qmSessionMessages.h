// The messages of a running session's three connections: event (protocol 6, client to server),
// UI (protocol 7) and GL (protocol 8), each declared once by its fields in wire order, in the
// two revisions (3,4) and (3,5).
#pragma once
#include "qmRPCMessageSet.h"

// ---- shared pieces ----------------------------------------------------------------------------

// Hello of every connection: kind 1 event, 2 UI, 3 GL; the 8-byte session key.
template <uint32_t Id, qmMessageName Name> struct HelloFields {
    static constexpr uint32_t kId = Id;
    static constexpr const char* kName = Name.text;
    uint8_t kind = 0;
    qmRPCByteList key;
    static constexpr auto fields = qmFields(&HelloFields::kind, &HelloFields::key);
};

// Bits of the format messages' flags word: the offer may carry both, the reply only the
// orientation flag.
enum : uint32_t { qmFormatFixed = 1, qmFormatOrientation = 2 };

template <uint32_t Id, qmMessageName Name> struct FormatFields {
    static constexpr uint32_t kId = Id;
    static constexpr const char* kName = Name.text;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    uint32_t bytesPerPixel = 0, bitsPerPixel = 0, byteOrder = 0;
    uint32_t flags = 0; // qmFormatFixed, qmFormatOrientation
    static constexpr auto fields =
        qmFields(&FormatFields::redMask, &FormatFields::greenMask, &FormatFields::blueMask,
                 &FormatFields::bytesPerPixel, &FormatFields::bitsPerPixel, &FormatFields::byteOrder,
                 &FormatFields::flags);
};

template <uint32_t Id> struct CodecOfferFields {
    static constexpr uint32_t kId = Id;
    static constexpr const char* kName = "CodecOffer";
    qmRPCArray<const char*> names;
    static constexpr auto fields = qmFields(&CodecOfferFields::names);
};

struct CodecEntry {
    int32_t id = 0;
    const char* name = nullptr;
    static constexpr auto fields = qmFields(&CodecEntry::id, &CodecEntry::name);
};

template <uint32_t Id> struct CodecTableFields {
    static constexpr uint32_t kId = Id;
    static constexpr const char* kName = "CodecTable";
    qmRPCArray<CodecEntry> entries;
    static constexpr auto fields = qmFields(&CodecTableFields::entries);
};

// ---- GL connection ----------------------------------------------------------------------------

using GlHello = qmRPCMessageOf<HelloFields<0x00080000, "GlHello">>;
using GlFormatOffer = qmRPCMessageOf<FormatFields<0x00080001, "FormatOffer">>;
using GlFormatReply = qmRPCMessageOf<FormatFields<0x80080001, "FormatReply">>;
using GlCodecOffer = qmRPCMessageOf<CodecOfferFields<0x00080002>>;
using GlCodecTable = qmRPCMessageOf<CodecTableFields<0x80080002>>;

struct GlImageAckFields {
    static constexpr uint32_t kId = 0x80080003;
    static constexpr const char* kName = "GlImageAck";
    static constexpr auto fields = qmFields();
};
using GlImageAck = qmRPCMessageOf<GlImageAckFields>;

struct GlRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    static constexpr auto fields = qmFields(&GlRect::x, &GlRect::y, &GlRect::width, &GlRect::height);
};

// Channel headers: 12 bytes in (3,4), 16 in (3,5) with the zlib flag; the data follow at once.
struct GlChannel34 {
    int32_t type = 0;
    int32_t compressor = 0;
    qmRPCBlob data;
    static constexpr auto fields = qmFields(&GlChannel34::type, &GlChannel34::compressor, &GlChannel34::data);
};
struct GlChannel35 {
    int32_t type = 0;
    int32_t compressor = 0;
    uint32_t zlib = 0;
    qmRPCBlob data;
    static constexpr auto fields =
        qmFields(&GlChannel35::type, &GlChannel35::compressor, &GlChannel35::zlib, &GlChannel35::data);
};

// The fixed part of an image; the channel count comes before the geometry but the channels
// come last, so the channels are not a declared field.
struct GlImageHeader {
    int32_t drawable = 0;
    int32_t contextBase = 0;
    int32_t reset = 0;
    uint16_t channelCount = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    qmRPCArray<GlRect> rects;
    static constexpr auto fields =
        qmFields(&GlImageHeader::drawable, &GlImageHeader::contextBase, &GlImageHeader::reset,
                 &GlImageHeader::channelCount, &GlImageHeader::x, &GlImageHeader::y,
                 &GlImageHeader::width, &GlImageHeader::height, &GlImageHeader::rects);
};

// Largest channel a width x height image can carry: raw 4-byte pixels, or a codec frame of
// whole blocks (at most 12 bytes per 4 x 4 or 192 per 8 x 8 block) with its bitmap and header.
uint64_t qmGlChannelBound(int32_t width, int32_t height);

template <class Channel> class GlImageOf final : public qmRPCMessage, public GlImageHeader {
public:
    static constexpr uint32_t kId = 0x00080003;
    GlImageOf() : qmRPCMessage(kId) {}

    qmRPCArray<Channel, uint16_t> channels; // every channel read, all of them consumed

    long encode(qmRPCSink& sink, qmRPCBuffer& buffer) const override {
        qm_rpc::Encoder e(sink, buffer);
        if (!e.integer(getId()) || !qm_rpc::encodeFields<GlImageHeader>(e, *this)) return -1;
        for (uint16_t i = 0; i < channels.count; ++i)
            if (!qm_rpc::encodeFields<Channel>(e, channels.items[i])) return -1;
        if (!e.flush()) return -1;
        return e.total();
    }

    long decode(qmRPCSource& source, qmRPCBuffer& buffer) override {
        qm_rpc::Decoder d(source, buffer);
        auto* self = reinterpret_cast<uint8_t*>(static_cast<GlImageHeader*>(this));
        if (!qm_rpc::decodeFields<GlImageHeader>(d, qm_rpc::Place{self, 0})) return -1;
        // A channel can never be larger than its image allows; the cap holds for this message.
        qmRPCLimits limits = buffer.limits();
        uint64_t bound = qmGlChannelBound(width, height);
        if (bound < limits.maxBlob) limits.maxBlob = uint32_t(bound);
        qmRPCLimits saved = buffer.limits();
        buffer.setLimits(limits);
        channels.count = channelCount;
        bool ok = channelCount == 0 ||
                  qm_rpc::decodeArrayElements<Channel>(
                      d, qm_rpc::Place{reinterpret_cast<uint8_t*>(&channels.items), 0}, channelCount);
        buffer.setLimits(saved);
        if (channelCount == 0) channels.items = nullptr;
        return ok ? d.total() + 4 : -1;
    }

    const char* name() const override { return "GlImage"; }
    std::string describe(size_t limit) const override {
        std::string out = "GlImage ";
        qm_rpc::describeFields<GlImageHeader>(out, *this, limit);
        out += " channels ";
        qm_rpc::describeValue(out, channels, limit);
        return out;
    }
};
using GlImage34 = GlImageOf<GlChannel34>;
using GlImage35 = GlImageOf<GlChannel35>;

using GlMessages34 = qmRPCMessageSetOf<GlHello, GlFormatOffer, GlCodecOffer, GlImage34, GlFormatReply,
                                       GlCodecTable, GlImageAck>;
using GlMessages35 = qmRPCMessageSetOf<GlHello, GlFormatOffer, GlCodecOffer, GlImage35, GlFormatReply,
                                       GlCodecTable, GlImageAck>;

// ---- UI connection ----------------------------------------------------------------------------

using UiHello = qmRPCMessageOf<HelloFields<0x00070000, "UiHello">>;
using UiFormatOffer = qmRPCMessageOf<FormatFields<0x00070001, "FormatOffer">>;
using UiFormatReply = qmRPCMessageOf<FormatFields<0x80070001, "FormatReply">>;
using UiCodecOffer = qmRPCMessageOf<CodecOfferFields<0x00070002>>;
using UiCodecTable = qmRPCMessageOf<CodecTableFields<0x80070002>>;

struct UiWindowCreate34Fields {
    static constexpr uint32_t kId = 0x00070003;
    static constexpr const char* kName = "UiWindowCreate";
    int32_t window = 0, xWindow = 0, x = 0, y = 0, width = 0, height = 0;
    static constexpr auto fields =
        qmFields(&UiWindowCreate34Fields::window, &UiWindowCreate34Fields::xWindow, &UiWindowCreate34Fields::x,
                 &UiWindowCreate34Fields::y, &UiWindowCreate34Fields::width, &UiWindowCreate34Fields::height);
};
struct UiWindowCreate35Fields {
    static constexpr uint32_t kId = 0x00070003;
    static constexpr const char* kName = "UiWindowCreate";
    int32_t window = 0, xWindow = 0, x = 0, y = 0, width = 0, height = 0;
    uint32_t flag = 0;
    static constexpr auto fields =
        qmFields(&UiWindowCreate35Fields::window, &UiWindowCreate35Fields::xWindow, &UiWindowCreate35Fields::x,
                 &UiWindowCreate35Fields::y, &UiWindowCreate35Fields::width, &UiWindowCreate35Fields::height,
                 &UiWindowCreate35Fields::flag);
};
using UiWindowCreate34 = qmRPCMessageOf<UiWindowCreate34Fields>;
using UiWindowCreate35 = qmRPCMessageOf<UiWindowCreate35Fields>;

template <uint32_t Id, qmMessageName Name> struct UiWindowIdFields {
    static constexpr uint32_t kId = Id;
    static constexpr const char* kName = Name.text;
    int32_t window = 0;
    static constexpr auto fields = qmFields(&UiWindowIdFields::window);
};
using UiWindowDestroy = qmRPCMessageOf<UiWindowIdFields<0x00070004, "UiWindowDestroy">>;
using UiWindowMap = qmRPCMessageOf<UiWindowIdFields<0x00070006, "UiWindowMap">>;
using UiWindowUnmap = qmRPCMessageOf<UiWindowIdFields<0x00070007, "UiWindowUnmap">>;

struct UiWindowConfigureFields {
    static constexpr uint32_t kId = 0x00070005;
    static constexpr const char* kName = "UiWindowConfigure";
    int32_t window = 0, x = 0, y = 0, width = 0, height = 0;
    static constexpr auto fields =
        qmFields(&UiWindowConfigureFields::window, &UiWindowConfigureFields::x, &UiWindowConfigureFields::y,
                 &UiWindowConfigureFields::width, &UiWindowConfigureFields::height);
};
using UiWindowConfigure = qmRPCMessageOf<UiWindowConfigureFields>;

struct UiContentsEntry {
    int32_t window = 0, x = 0, y = 0, width = 0, height = 0;
    uint32_t encoding = 0;
    qmRPCBlob data;
    static constexpr auto fields =
        qmFields(&UiContentsEntry::window, &UiContentsEntry::x, &UiContentsEntry::y, &UiContentsEntry::width,
                 &UiContentsEntry::height, &UiContentsEntry::encoding, &UiContentsEntry::data);
};
struct UiWindowContentsFields {
    static constexpr uint32_t kId = 0x00070008;
    static constexpr const char* kName = "UiWindowContents";
    qmRPCArray<UiContentsEntry> entries;
    static constexpr auto fields = qmFields(&UiWindowContentsFields::entries);
};
using UiWindowContents = qmRPCMessageOf<UiWindowContentsFields>;

struct UiSessionState34Fields {
    static constexpr uint32_t kId = 0x00070009;
    static constexpr const char* kName = "UiSessionState";
    uint32_t reserved = 0; // A: handed on, never read
    int32_t compressor = 0;
    uint16_t spoiling = 0;   // B
    uint32_t activeUser = 0; // C: the user who holds the input
    uint16_t moderated = 0;  // D: moderated input
    static constexpr auto fields =
        qmFields(&UiSessionState34Fields::reserved, &UiSessionState34Fields::compressor,
                 &UiSessionState34Fields::spoiling, &UiSessionState34Fields::activeUser,
                 &UiSessionState34Fields::moderated);
};
struct UiSessionState35Fields {
    static constexpr uint32_t kId = 0x00070009;
    static constexpr const char* kName = "UiSessionState";
    uint32_t reserved = 0; // A: handed on, never read
    int32_t compressor = 0;
    uint16_t spoiling = 0;   // B
    uint32_t activeUser = 0; // C: the user who holds the input
    uint16_t moderated = 0;  // D: moderated input
    uint16_t zlib = 0;       // E
    static constexpr auto fields =
        qmFields(&UiSessionState35Fields::reserved, &UiSessionState35Fields::compressor,
                 &UiSessionState35Fields::spoiling, &UiSessionState35Fields::activeUser,
                 &UiSessionState35Fields::moderated, &UiSessionState35Fields::zlib);
};
using UiSessionState34 = qmRPCMessageOf<UiSessionState34Fields>;
using UiSessionState35 = qmRPCMessageOf<UiSessionState35Fields>;

struct UiWindowStackingFields {
    static constexpr uint32_t kId = 0x0007000a;
    static constexpr const char* kName = "UiWindowStacking";
    uint32_t value = 0;
    qmRPCArray<int32_t> windows;
    static constexpr auto fields = qmFields(&UiWindowStackingFields::value, &UiWindowStackingFields::windows);
};
using UiWindowStacking = qmRPCMessageOf<UiWindowStackingFields>;

struct UiVideoMode {
    uint32_t stereo = 0, first = 0, second = 0, refresh = 0;
    static constexpr auto fields =
        qmFields(&UiVideoMode::stereo, &UiVideoMode::first, &UiVideoMode::second, &UiVideoMode::refresh);
};
struct UiVideoModesFields {
    static constexpr uint32_t kId = 0x0007000b;
    static constexpr const char* kName = "UiVideoModes";
    qmRPCArray<UiVideoMode> modes;
    static constexpr auto fields = qmFields(&UiVideoModesFields::modes);
};
using UiVideoModes = qmRPCMessageOf<UiVideoModesFields>;

using UiMessages34 = qmRPCMessageSetOf<UiHello, UiFormatOffer, UiCodecOffer, UiWindowCreate34, UiWindowDestroy,
                                       UiWindowConfigure, UiWindowMap, UiWindowUnmap, UiWindowContents,
                                       UiSessionState34, UiWindowStacking, UiVideoModes, UiFormatReply,
                                       UiCodecTable>;
using UiMessages35 = qmRPCMessageSetOf<UiHello, UiFormatOffer, UiCodecOffer, UiWindowCreate35, UiWindowDestroy,
                                       UiWindowConfigure, UiWindowMap, UiWindowUnmap, UiWindowContents,
                                       UiSessionState35, UiWindowStacking, UiVideoModes, UiFormatReply,
                                       UiCodecTable>;

// ---- event connection -------------------------------------------------------------------------

using EventHello = qmRPCMessageOf<HelloFields<0x00060000, "EventHello">>;

template <uint32_t Id, class T, qmMessageName Name> struct OneValueFields {
    static constexpr uint32_t kId = Id;
    static constexpr const char* kName = Name.text;
    T value = 0;
    static constexpr auto fields = qmFields(&OneValueFields::value);
};
using EventDisplayCaps = qmRPCMessageOf<OneValueFields<0x00060001, uint32_t, "EventDisplayCaps">>;
using EventExpose = qmRPCMessageOf<OneValueFields<0x00060004, int32_t, "EventExpose">>;
using EventSetCompressor =
    qmRPCMessageOf<OneValueFields<0x00060005, int32_t, "EventSetCompressor">>;
using EventSetSpoiling = qmRPCMessageOf<OneValueFields<0x00060006, uint32_t, "EventSetSpoiling">>;
using EventSetSessionValue =
    qmRPCMessageOf<OneValueFields<0x00060008, uint32_t, "EventSetSessionValue">>;
using EventSetModeratedInput =
    qmRPCMessageOf<OneValueFields<0x00060009, uint16_t, "EventSetModeratedInput">>;
using EventSetLatency = qmRPCMessageOf<OneValueFields<0x0006000a, uint32_t, "EventSetLatency">>;
using EventSetZlib = qmRPCMessageOf<OneValueFields<0x0006000b, uint16_t, "EventSetZlib">>;

struct EventKeyFields {
    static constexpr uint32_t kId = 0x00060002;
    static constexpr const char* kName = "EventKey";
    uint32_t pressed = 0, symbol = 0, modifiers = 0, virtualKey = 0;
    static constexpr auto fields = qmFields(&EventKeyFields::pressed, &EventKeyFields::symbol,
                                            &EventKeyFields::modifiers, &EventKeyFields::virtualKey);
};
using EventKey = qmRPCMessageOf<EventKeyFields>;

struct EventPointerFields {
    static constexpr uint32_t kId = 0x00060003;
    static constexpr const char* kName = "EventPointer";
    uint32_t buttons = 0;
    int32_t x = 0, y = 0;
    uint32_t xWindow = 0, modifiers = 0;
    static constexpr auto fields = qmFields(&EventPointerFields::buttons, &EventPointerFields::x,
                                            &EventPointerFields::y, &EventPointerFields::xWindow,
                                            &EventPointerFields::modifiers);
};
using EventPointer = qmRPCMessageOf<EventPointerFields>;

struct EventSetScreensFields {
    static constexpr uint32_t kId = 0x00060007;
    static constexpr const char* kName = "EventSetScreens";
    qmRPCArray<uint32_t> screens;
    static constexpr auto fields = qmFields(&EventSetScreensFields::screens);
};
using EventSetScreens = qmRPCMessageOf<EventSetScreensFields>;

using EventMessages34 = qmRPCMessageSetOf<EventHello, EventDisplayCaps, EventKey, EventPointer, EventExpose,
                                          EventSetCompressor, EventSetSpoiling, EventSetScreens,
                                          EventSetSessionValue, EventSetModeratedInput, EventSetLatency>;
using EventMessages35 = qmRPCMessageSetOf<EventHello, EventDisplayCaps, EventKey, EventPointer, EventExpose,
                                          EventSetCompressor, EventSetSpoiling, EventSetScreens,
                                          EventSetSessionValue, EventSetModeratedInput, EventSetLatency,
                                          EventSetZlib>;

// Caps for what a server may announce on the session connections: window lists and contents
// are bounded by what a screen can show; image channels by qmGlChannelBound per image.
constexpr qmRPCLimits qmSessionStreamLimits{65536, 256u << 20, 65536, size_t(600) << 20};
