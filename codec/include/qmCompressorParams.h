// The tagged parameter containers that carry every argument of the compressor interface, the
// image layout record and the drawable message.
#pragma once
#include "qmFieldInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Parameter tags.
enum : uint32_t {
    qmTagFieldInfo = 0x1010, // the image's qmFieldInfo
    qmTagBuffer = 0x1011,    // start of the pixels or of the compressed data
    qmTagLayout = 0x1012,    // qmImageLayout: row stride and orientation
    // Bytes readable at the qmTagBuffer address. expand requires it on its input: a frame that
    // does not fit in it is refused, so a corrupt frame can never make it read past its data.
    qmTagDataSize = 0x1013,
    // Optional on expand's output: a uint32_t the codec sets to 0 when it wrote the target and
    // to non-zero when it refused the frame (target untouched), so that callers can report it.
    qmTagStatus = 0x1014,
    // Optional on expand's output, added as a size of 1: the target still holds the drawable's
    // previous frame as the module last wrote it there, so only the cells a frame changes (and
    // those their filtering reaches) are written. Without it the module writes the whole image.
    qmTagChangedOnly = 0x1015,
    qmTagSizeQuery = 0x1101, // qmFieldInfo of the image getMaxCompressedSize sizes
    qmTagMessage = 0x1020,   // a qmDrawableMessage
};

// Row stride in bytes (0 or less: rows follow each other without gaps) and the row order
// flag (false: the first row in memory is the image's bottom row).
class qmImageLayout {
public:
    qmImageLayout() = default;
    qmImageLayout(int32_t stride, bool topDown) : stride(stride), topDown(topDown) {}
    virtual ~qmImageLayout() = default;
    virtual uint32_t tag() const { return 0x1104; }

    int32_t stride = 0;
    uint8_t topDown = 0;
};

namespace qmQueryTypes {
struct Base;
}
namespace qmCmprParamTypes {
struct AllParams;
}
namespace qmCmprQueryTypes {
struct QueryParams;
}

class qmDrawableMessage;

// A list of values fetched by tag. Each tag may hold several elements; the codec always takes
// element 0. The container stores addresses only: the caller owns everything it names and
// keeps it alive for the duration of the call.
template <class QueryKind, class ParamKind>
class qmQueryTypeNameAccessorCls {
public:
    void add(uint32_t tag, const qmFieldInfo* info) { put(tag, Kind::FieldInfo, info, 0); }
    void add(uint32_t tag, const void* buffer) { put(tag, Kind::Buffer, buffer, 0); }
    void add(uint32_t tag, const qmImageLayout* layout) { put(tag, Kind::Layout, layout, 0); }
    void add(uint32_t tag, const qmDrawableMessage* message) { put(tag, Kind::Message, message, 0); }
    void addSize(uint32_t tag, uint64_t size) { put(tag, Kind::Size, nullptr, size); }

    // True when at least one element is stored under the tag.
    bool query(uint32_t tag) const {
        for (const Entry& e : entries_)
            if (e.tag == tag) return true;
        return false;
    }

    // Each fetch returns 0 and fills *out with the index-th element of the tag, or returns
    // non-zero (and leaves *out alone) when there is no such element of that kind.
    uint32_t fetch(uint32_t tag, const qmFieldInfo** out, size_t index = 0) const {
        return get(tag, Kind::FieldInfo, index, out);
    }
    uint32_t fetch(uint32_t tag, const void** out, size_t index = 0) const {
        return get(tag, Kind::Buffer, index, out);
    }
    uint32_t fetch(uint32_t tag, const qmImageLayout** out, size_t index = 0) const {
        return get(tag, Kind::Layout, index, out);
    }
    uint32_t fetch(uint32_t tag, const qmDrawableMessage** out, size_t index = 0) const {
        return get(tag, Kind::Message, index, out);
    }
    uint32_t fetchSize(uint32_t tag, uint64_t* out, size_t index = 0) const {
        const Entry* e = find(tag, Kind::Size, index);
        if (!e) return 5; // no entry
        *out = e->size;
        return 0;
    }

private:
    enum class Kind : uint8_t { FieldInfo, Buffer, Layout, Message, Size };
    struct Entry {
        uint32_t tag;
        Kind kind;
        const void* address;
        uint64_t size;
    };

    void put(uint32_t tag, Kind kind, const void* address, uint64_t size) {
        entries_.push_back(Entry{tag, kind, address, size});
    }
    const Entry* find(uint32_t tag, Kind kind, size_t index) const {
        for (const Entry& e : entries_) {
            if (e.tag != tag) continue;
            if (index-- == 0) return e.kind == kind ? &e : nullptr;
        }
        return nullptr;
    }
    template <class T>
    uint32_t get(uint32_t tag, Kind kind, size_t index, const T** out) const {
        const Entry* e = find(tag, kind, index);
        if (!e) return 5; // no entry
        *out = static_cast<const T*>(e->address);
        return 0;
    }

    std::vector<Entry> entries_;
};

using qmParamContainer = qmQueryTypeNameAccessorCls<qmQueryTypes::Base, qmCmprParamTypes::AllParams>;
using qmQueryContainer = qmQueryTypeNameAccessorCls<qmQueryTypes::Base, qmCmprQueryTypes::QueryParams>;

// Kinds of drawable message.
enum : uint32_t {
    qmDrawableCreated = 0x2000,
    qmDrawableDestroyed = 0x2001,
    qmDrawableChanged = 0x2002, // resized or re-formatted
};

// A drawable message: its kind, and its image description under qmTagFieldInfo.
class qmDrawableMessage : public qmParamContainer {
public:
    explicit qmDrawableMessage(uint32_t kind = 0) : kind_(kind) {}
    virtual ~qmDrawableMessage() = default;
    uint32_t kind() const { return kind_; }

private:
    uint32_t kind_;
};
