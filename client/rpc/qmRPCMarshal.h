// The one encoder and decoder behind every message. A message (or a record inside an array)
// declares its wire fields once, in order, as a tuple of member pointers:
//
//     struct JoinSessionReqFields {
//         static constexpr uint32_t kId = 0x00020006;
//         static constexpr const char* kName = "JoinSessionReq";
//         const char* clientHost = nullptr;
//         const char* sessionName = nullptr;
//         static constexpr auto fields = qmFields(&JoinSessionReqFields::clientHost,
//                                                 &JoinSessionReqFields::sessionName);
//     };
//
// and the member types say how each field travels:
//   uint8_t, uint16_t, uint32_t, int32_t  big-endian integer of that width
//   const char*                           uint32 length L, L bytes; null and "" both go as L = 0,
//                                         L = 0 is received as null; received texts end in a NUL
//   qmRPCBlob                             uint32 length, that many bytes
//   qmRPCByteList                         uint8 count, that many bytes
//   qmRPCArray<T, Count>                  Count-wide count, then the elements (integers, strings,
//                                         or records that declare fields of their own)
//
// Sending: fixed items are gathered in the connection buffer and go out whenever a string, blob
// or byte payload follows, which is sent straight from the caller's memory.
// Receiving: each run of fixed items up to the next payload is read with one receive; texts,
// tables and records are placed in the buffer behind them and the object points there, so
// received texts are used in place. Array storage starts at a multiple of 8. The buffer may grow
// while a message is decoded; every pointer already stored into it is then moved along (the
// relocation table), so all pointers of the message stay valid until the buffer is reused.
// Every length and count is checked against the buffer's limits before anything is reserved.
#pragma once
#include "qmRPCBuffer.h"
#include "qmRPCStream.h"
#include "qmRoundUp.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

struct qmRPCBlob {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
};

struct qmRPCByteList {
    uint8_t count = 0;
    const uint8_t* bytes = nullptr;
};

template <class T, class Count = uint32_t> struct qmRPCArray {
    Count count = 0;
    const T* items = nullptr;
};

// The ordered field list of a message or record.
template <class... M> constexpr auto qmFields(M... members) { return std::tuple<M...>(members...); }

namespace qm_rpc {

template <class T> concept Record = requires { T::fields; };

template <class T> struct ArrayTraits : std::false_type {};
template <class T, class C> struct ArrayTraits<qmRPCArray<T, C>> : std::true_type {
    using Elem = T;
    using Count = C;
};

template <class M> struct MemberOf;
template <class C, class M> struct MemberOf<M C::*> {
    using Type = M;
};
template <class T, size_t I>
using FieldType = typename MemberOf<std::remove_cv_t<std::tuple_element_t<I, std::remove_cv_t<decltype(T::fields)>>>>::Type;
template <class T> constexpr size_t fieldCount() { return std::tuple_size_v<std::remove_cv_t<decltype(T::fields)>>; }

template <class F> constexpr bool isWireInteger() {
    return std::is_same_v<F, uint8_t> || std::is_same_v<F, uint16_t> || std::is_same_v<F, uint32_t> ||
           std::is_same_v<F, int32_t>;
}

template <class F> struct Unsupported : std::false_type {};

// Bytes a field has before its payload: the whole of an integer, the length or count word of
// the others.
template <class F> constexpr size_t prefixSize() {
    if constexpr (isWireInteger<F>()) return sizeof(F);
    else if constexpr (std::is_same_v<F, const char*> || std::is_same_v<F, qmRPCBlob>) return 4;
    else if constexpr (std::is_same_v<F, qmRPCByteList>) return 1;
    else if constexpr (ArrayTraits<F>::value) {
        using C = typename ArrayTraits<F>::Count;
        static_assert(isWireInteger<C>() && !std::is_signed_v<C>, "array counts are unsigned");
        return sizeof(C);
    } else static_assert(Unsupported<F>::value, "not a wire field type");
}

struct Shape {
    size_t prefix;
    bool payload; // a variable part follows the prefix
};

template <class T, size_t... I> constexpr auto shapesOf(std::index_sequence<I...>) {
    return std::array<Shape, sizeof...(I)>{
        Shape{prefixSize<FieldType<T, I>>(), !isWireInteger<FieldType<T, I>>()}...};
}
template <class T> constexpr auto shapesOf() { return shapesOf<T>(std::make_index_sequence<fieldCount<T>()>()); }

// The fixed bytes from field i up to and including the prefix of the next payload field.
template <size_t N> constexpr size_t runFrom(const std::array<Shape, N>& shapes, size_t i) {
    size_t bytes = 0;
    for (; i < N; ++i) {
        bytes += shapes[i].prefix;
        if (shapes[i].payload) break;
    }
    return bytes;
}

// Wire size of a record whose fields are all integers; 0 when it has a payload field.
template <class T> constexpr size_t fixedRecordSize() {
    constexpr auto shapes = shapesOf<T>();
    size_t bytes = 0;
    for (const Shape& s : shapes) {
        if (s.payload) return 0;
        bytes += s.prefix;
    }
    return bytes;
}

template <class T, size_t I> size_t memberOffset() {
    static const T probe{};
    const auto member = std::get<I>(T::fields);
    return size_t(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

// ---- encoding ---------------------------------------------------------------------------------

class Encoder {
public:
    Encoder(qmRPCSink& sink, qmRPCBuffer& buffer) : sink_(sink), writer_(buffer) {}

    template <class I> bool integer(I value) {
        // Long fixed runs (large integer arrays) go out in pieces rather than growing the buffer.
        if (writer_.position() >= 8192 && !flush()) return false;
        if constexpr (sizeof(I) == 1) return writer_.putU8(uint8_t(value));
        else if constexpr (sizeof(I) == 2) return writer_.putU16(uint16_t(value));
        else return writer_.putU32(uint32_t(value));
    }
    bool payload(const void* bytes, size_t length) {
        if (!flush()) return false;
        return length == 0 || send(bytes, length);
    }
    bool flush() {
        size_t n = writer_.position();
        writer_.rewind();
        return n == 0 || send(writer_.data(), n);
    }
    long total() const { return total_; }

private:
    bool send(const void* bytes, size_t length) {
        long n = sink_.write(bytes, length);
        if (n < 0 || size_t(n) != length) return false;
        total_ += n;
        return true;
    }
    qmRPCSink& sink_;
    qmWireWriter writer_;
    long total_ = 0;
};

template <class T> bool encodeFields(Encoder& e, const T& object);

template <class F> bool encodeValue(Encoder& e, const F& v) {
    if constexpr (isWireInteger<F>()) {
        return e.integer(v);
    } else if constexpr (std::is_same_v<F, const char*>) {
        size_t length = v ? std::strlen(v) : 0;
        if (length > UINT32_MAX) return false;
        return e.integer(uint32_t(length)) && e.payload(v, length);
    } else if constexpr (std::is_same_v<F, qmRPCBlob>) {
        if (v.length && !v.data) return false;
        return e.integer(v.length) && e.payload(v.data, v.length);
    } else if constexpr (std::is_same_v<F, qmRPCByteList>) {
        if (v.count && !v.bytes) return false;
        return e.integer(v.count) && e.payload(v.bytes, v.count);
    } else if constexpr (ArrayTraits<F>::value) {
        using E = typename ArrayTraits<F>::Elem;
        if (v.count && !v.items) return false;
        if (!e.integer(v.count)) return false;
        for (size_t i = 0; i < size_t(v.count); ++i) {
            if constexpr (Record<E>) {
                if (!encodeFields(e, v.items[i])) return false;
            } else if (!encodeValue<E>(e, v.items[i])) {
                return false;
            }
        }
        return true;
    } else {
        static_assert(Unsupported<F>::value, "not a wire field type");
    }
}

template <class T> bool encodeFields(Encoder& e, const T& object) {
    return std::apply([&](auto... member) { return (encodeValue(e, object.*member) && ...); }, T::fields);
}

// ---- decoding ---------------------------------------------------------------------------------

// Where a decoded object lives: outside the buffer (the message itself) or at an offset inside
// it (array elements), which must be re-derived whenever the buffer may have moved.
struct Place {
    uint8_t* external;
    size_t offset;
    Place at(size_t delta) const { return external ? Place{external + delta, 0} : Place{nullptr, offset + delta}; }
};

class Decoder {
public:
    Decoder(qmRPCSource& source, qmRPCBuffer& buffer) : source_(source), buffer_(buffer) {}
    ~Decoder() { relocate(); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    const qmRPCLimits& limits() const { return buffer_.limits(); }
    uint8_t* data() { return buffer_.data(); }
    uint8_t* address(Place p) { return p.external ? p.external : buffer_.data() + p.offset; }

    // Grows the buffer to n bytes, moving every stored pointer along when the storage moves.
    bool reserve(size_t n) {
        const uint8_t* before = buffer_.data();
        if (!buffer_.ensure(n)) return false;
        if (buffer_.data() != before) relocate();
        return true;
    }
    // Receives exactly n bytes into the buffer at offset `at`.
    bool receive(size_t at, size_t n) {
        if (!reserve(at + n)) return false;
        if (n == 0) return true;
        long got = source_.read(buffer_.data() + at, n);
        if (got < 0 || size_t(got) != n) return false;
        total_ += got;
        return true;
    }
    // Stores into the pointer field at `field` the address of buffer offset `target` (or null),
    // and keeps the pair so that growth moves it along.
    void point(Place field, size_t target) {
        relocations_.push_back({field, target});
        store(field, buffer_.data() + target);
    }
    void pointNull(Place field) { store(field, nullptr); }

    size_t pos = 0;  // read position in the buffer
    long total() const { return total_; }

private:
    struct Relocation {
        Place field;
        size_t target;
    };
    void store(Place field, const void* value) { std::memcpy(address(field), &value, sizeof value); }
    void relocate() {
        for (const Relocation& r : relocations_) store(r.field, buffer_.data() + r.target);
    }
    qmRPCSource& source_;
    qmRPCBuffer& buffer_;
    std::vector<Relocation> relocations_;
    long total_ = 0;
};

template <class I> bool readInteger(qmWireReader& r, I* out) {
    if constexpr (sizeof(I) == 1) {
        uint8_t v;
        if (!r.getU8(&v)) return false;
        *out = I(v);
    } else if constexpr (sizeof(I) == 2) {
        uint16_t v;
        if (!r.getU16(&v)) return false;
        *out = I(v);
    } else {
        uint32_t v;
        if (!r.getU32(&v)) return false;
        *out = I(v);
    }
    return true;
}

template <class I> void storeInteger(Decoder& d, Place field, I value) {
    std::memcpy(d.address(field), &value, sizeof value);
}

// Payload of L bytes at the read position; a text gets a NUL behind it. The buffer grows with
// the bytes that actually arrive (by at most what it already received, or a megabyte), so a
// peer that announces a large payload and sends little costs little memory.
inline bool decodePayload(Decoder& d, Place field, size_t length, bool text) {
    if (length == 0) {
        d.pointNull(field);
        return true;
    }
    constexpr size_t kFirstStep = size_t(1) << 20;
    size_t target = d.pos;
    for (size_t got = 0; got < length;) {
        const size_t step = std::min(length - got, std::max(kFirstStep, got));
        if (!d.reserve(target + got + step + (text ? 1 : 0)) || !d.receive(target + got, step))
            return false;
        got += step;
    }
    size_t end = target + length;
    if (text) d.data()[end++] = 0;
    d.pos = end;
    d.point(field, target);
    return true;
}

inline bool decodeText(Decoder& d, Place field, uint32_t length) {
    if (length > d.limits().maxString) return false;
    return decodePayload(d, field, length, true);
}

template <class T> bool decodeFields(Decoder& d, Place object);

// Fields of an all-integer record from bytes already received.
template <class T> bool decodeFixedRecord(Decoder& d, qmWireReader& r, Place object) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            using F = FieldType<T, I>;
            F v{};
            if (!readInteger(r, &v)) return false;
            storeInteger(d, object.at(memberOffset<T, I>()), v);
            return true;
        }() && ...);
    }(std::make_index_sequence<fieldCount<T>()>());
}

template <class E> bool decodeArrayElements(Decoder& d, Place field, size_t count) {
    // Element storage begins at the next multiple of 8 behind the count.
    size_t storage = qmRoundUp8(d.pos);
    if constexpr (isWireInteger<E>()) {
        size_t bytes = count * sizeof(E);
        if (!d.receive(storage, bytes)) return false;
        for (size_t i = 0; i < count; ++i) {
            qmWireReader r(d.data() + storage + i * sizeof(E), sizeof(E));
            E v{};
            if (!readInteger(r, &v)) return false;
            std::memcpy(d.data() + storage + i * sizeof(E), &v, sizeof v);
        }
        d.pos = storage + bytes;
        d.point(field, storage);
        return true;
    } else if constexpr (std::is_same_v<E, const char*>) {
        size_t table = count * sizeof(const char*);
        if (!d.reserve(storage + table)) return false;
        for (size_t i = 0; i < count; ++i) new (d.data() + storage + i * sizeof(const char*)) const char*(nullptr);
        d.pos = storage + table;
        d.point(field, storage);
        for (size_t i = 0; i < count; ++i) {
            size_t at = d.pos;
            if (!d.receive(at, 4)) return false;
            uint32_t length = 0;
            qmWireReader r(d.data() + at, 4);
            if (!r.getU32(&length)) return false;
            d.pos = at + 4;
            if (!decodeText(d, Place{nullptr, storage + i * sizeof(const char*)}, length)) return false;
        }
        return true;
    } else if constexpr (Record<E>) {
        static_assert(std::is_trivially_copyable_v<E> && alignof(E) <= 8, "records live in the buffer");
        size_t table = count * sizeof(E);
        if (!d.reserve(storage + table)) return false;
        for (size_t i = 0; i < count; ++i) new (d.data() + storage + i * sizeof(E)) E{};
        d.pos = storage + table;
        d.point(field, storage);
        constexpr size_t wire = fixedRecordSize<E>();
        if constexpr (wire > 0) {
            // All-integer records arrive with one receive behind the table and are decoded from there.
            size_t raw = d.pos;
            if (!d.receive(raw, count * wire)) return false;
            qmWireReader r(d.data() + raw, count * wire);
            for (size_t i = 0; i < count; ++i)
                if (!decodeFixedRecord<E>(d, r, Place{nullptr, storage + i * sizeof(E)})) return false;
            d.pos = raw + count * wire;
            return true;
        } else {
            for (size_t i = 0; i < count; ++i)
                if (!decodeFields<E>(d, Place{nullptr, storage + i * sizeof(E)})) return false;
            return true;
        }
    } else {
        static_assert(Unsupported<E>::value, "not an array element type");
    }
}

template <class T, size_t I> bool decodeField(Decoder& d, Place object, size_t& cur, size_t& end) {
    using F = FieldType<T, I>;
    static constexpr auto shapes = shapesOf<T>();
    if (cur == end) {
        size_t run = runFrom(shapes, I);
        if (!d.receive(d.pos, run)) return false;
        cur = d.pos;
        end = d.pos + run;
        d.pos = end;
    }
    qmWireReader r(d.data() + cur, end - cur);
    cur += shapes[I].prefix;
    Place field = object.at(memberOffset<T, I>());
    if constexpr (isWireInteger<F>()) {
        F v{};
        if (!readInteger(r, &v)) return false;
        storeInteger(d, field, v);
        return true;
    } else if constexpr (std::is_same_v<F, const char*>) {
        uint32_t length = 0;
        return r.getU32(&length) && decodeText(d, field, length);
    } else if constexpr (std::is_same_v<F, qmRPCBlob>) {
        uint32_t length = 0;
        if (!r.getU32(&length) || length > d.limits().maxBlob) return false;
        storeInteger(d, field.at(offsetof(qmRPCBlob, length)), length);
        return decodePayload(d, field.at(offsetof(qmRPCBlob, data)), length, false);
    } else if constexpr (std::is_same_v<F, qmRPCByteList>) {
        uint8_t count = 0;
        if (!r.getU8(&count)) return false;
        storeInteger(d, field.at(offsetof(qmRPCByteList, count)), count);
        return decodePayload(d, field.at(offsetof(qmRPCByteList, bytes)), count, false);
    } else {
        using C = typename ArrayTraits<F>::Count;
        using E = typename ArrayTraits<F>::Elem;
        C count{};
        if (!readInteger(r, &count) || count > d.limits().maxCount) return false;
        storeInteger(d, field.at(offsetof(F, count)), count);
        Place items = field.at(offsetof(F, items));
        if (count == 0) {
            d.pointNull(items);
            return true;
        }
        return decodeArrayElements<E>(d, items, count);
    }
}

template <class T> bool decodeFields(Decoder& d, Place object) {
    size_t cur = 0, end = 0;
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return (decodeField<T, I>(d, object, cur, end) && ...);
    }(std::make_index_sequence<fieldCount<T>()>());
}

// ---- description (logs, the reference server's --verbose, the fuzz targets) -------------------

inline void describeText(std::string& out, const char* text, size_t limit) {
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    size_t n = 0;
    for (const char* p = text; *p; ++p, ++n) {
        if (n >= limit) {
            out += "...";
            break;
        }
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    out += '"';
}

inline void describeBytes(std::string& out, const uint8_t* bytes, size_t length, size_t limit) {
    out += "[" + std::to_string(length) + "]";
    for (size_t i = 0; i < length; ++i) {
        if (i >= limit) {
            out += "...";
            break;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
}

template <class T> void describeFields(std::string& out, const T& object, size_t limit);

template <class F> void describeValue(std::string& out, const F& v, size_t limit) {
    if constexpr (isWireInteger<F>()) {
        out += std::to_string(v);
    } else if constexpr (std::is_same_v<F, const char*>) {
        describeText(out, v, limit);
    } else if constexpr (std::is_same_v<F, qmRPCBlob>) {
        describeBytes(out, v.data, v.length, limit);
    } else if constexpr (std::is_same_v<F, qmRPCByteList>) {
        describeBytes(out, v.bytes, v.count, limit);
    } else {
        using E = typename ArrayTraits<F>::Elem;
        out += "{";
        for (size_t i = 0; i < size_t(v.count); ++i) {
            if (i) out += ",";
            if (i >= limit) {
                out += "...";
                break;
            }
            if constexpr (Record<E>) {
                out += "(";
                describeFields(out, v.items[i], limit);
                out += ")";
            } else {
                describeValue<E>(out, v.items[i], limit);
            }
        }
        out += "}";
    }
}

template <class T> void describeFields(std::string& out, const T& object, size_t limit) {
    bool first = true;
    std::apply([&](auto... member) {
        ((out += first ? "" : " ", first = false, describeValue(out, object.*member, limit)), ...);
    }, T::fields);
}

} // namespace qm_rpc
