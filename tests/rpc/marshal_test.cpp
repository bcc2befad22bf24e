// The byte functions, the generic encoder and decoder, and the message sets.
#include "loopback.h"
#include "qmAuthMessages.h"
#include "qmSessionManagerMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> encode(const qmRPCMessage& m) {
    qmRPCBuffer buffer;
    qmMemorySink sink;
    long n = m.encode(sink, buffer);
    EXPECT_EQ(n, long(sink.bytes().size()));
    return sink.bytes();
}

// Decodes the body bytes (without the id) into m; the consumed count or -1.
long decodeBody(qmRPCMessage& m, const std::vector<uint8_t>& body, qmRPCBuffer& buffer) {
    qmMemorySource source(body.data(), body.size());
    return m.decode(source, buffer);
}

std::vector<uint8_t> bodyOf(const std::vector<uint8_t>& wire) { return {wire.begin() + 4, wire.end()}; }

TEST(ByteOrder, BigEndianPutsTheMostSignificantByteFirst) {
    uint8_t b[4];
    putU32(b, 0x716D786B, true);
    EXPECT_EQ(0, std::memcmp(b, "qmxk", 4));
    putU32(b, 0x716D786B, false);
    EXPECT_EQ(0, std::memcmp(b, "kxmq", 4));
    putU16(b, 0x1234, true);
    EXPECT_EQ(b[0], 0x12);
    EXPECT_EQ(b[1], 0x34);
    uint32_t v32;
    getU32(reinterpret_cast<const uint8_t*>("qmxk"), &v32, true);
    EXPECT_EQ(v32, 0x716D786Bu);
    uint16_t v16;
    const uint8_t le[2] = {0x34, 0x12};
    getU16(le, &v16, false);
    EXPECT_EQ(v16, 0x1234);
}

TEST(WireReader, RefusesToReadPastTheEnd) {
    const uint8_t bytes[3] = {1, 2, 3};
    qmWireReader r(bytes, 3);
    uint16_t a;
    uint16_t b;
    EXPECT_TRUE(r.getU16(&a));
    EXPECT_FALSE(r.getU16(&b));
    uint8_t c;
    EXPECT_TRUE(r.getU8(&c));
    EXPECT_EQ(c, 3);
    EXPECT_EQ(r.getBytes(1), nullptr);
}

struct Golden {
    const char* what;
    std::vector<uint8_t> actual;
    std::vector<uint8_t> expected;
};

class Encoding : public ::testing::TestWithParam<int> {};

std::vector<Golden> goldens() {
    static const uint32_t screens[] = {0, 2};
    std::vector<Golden> g;
    g.push_back({"StartSessionReq 3.5",
                 encode(StartSessionReq35({2, 1, "h", 0, "s", qmRPCArray<uint32_t>{2, screens}})),
                 Bytes().u32(0x00020004).u32(2).u16(1).u32(1).raw("h").u16(0).u32(1).raw("s").u32(2).u32(0).u32(2).v});
    g.push_back({"StartSessionReq 3.4", encode(StartSessionReq34({2, "h", 0, "s", qmRPCArray<uint32_t>{2, screens}})),
                 Bytes().u32(0x00020004).u32(2).u32(1).raw("h").u16(0).u32(1).raw("s").u32(2).u32(0).u32(2).v});
    g.push_back({"string abc", encode(StopSessionReq({"abc"})),
                 Bytes().u32(0x00020007).u8(0).u8(0).u8(0).u8(3).u8(0x61).u8(0x62).u8(0x63).v});
    g.push_back({"empty string", encode(StopSessionReq({""})), Bytes().u32(0x00020007).u32(0).v});
    g.push_back({"null string", encode(StopSessionReq({nullptr})), Bytes().u32(0x00020007).u32(0).v});
    g.push_back({"handshake", encode(VersionReq({3, 5})), Bytes().raw("qmxk").u16(3).u16(5).v});
    g.push_back({"version reply", encode(VersionRep({0, 3, 4})), Bytes().u32(0x80000000).u32(0).u16(3).u16(4).v});
    g.push_back({"no fields", encode(AuthTypeReq()), Bytes().u32(0x00010001).v});
    const uint8_t token[] = {1, 2, 3};
    g.push_back({"blob", encode(AuthTokenReq({qmRPCBlob{3, token}})), Bytes().u32(0x00010002).u32(3).u8(1).u8(2).u8(3).v});
    g.push_back({"group 3.5 empty blob",
                 encode(StartGroupSessionReq35({"g", qmRPCBlob{}, 1, "h", "s", qmRPCArray<uint32_t>{}})),
                 Bytes().u32(0x00020005).str("g").u32(0).u16(1).str("h").str("s").u32(0).v});
    const char* names[] = {"ab", nullptr, "c"};
    g.push_back({"string array", encode(GetServerInfoRep35({0, 1, 1, 7, "t", qmRPCArray<const char*>{3, names}})),
                 Bytes().u32(0x80020001).u32(0).u32(1).u32(1).u32(7).str("t").u32(3).str("ab").u32(0).str("c").v});
    const uint8_t key[2] = {9, 8};
    const qmScreenRecord screen[] = {{1, 640, 480, 1}};
    g.push_back({"byte list and 16-bit counted records",
                 encode(SessionOutcomeNotice({0, 5, 6, 7000, qmRPCByteList{2, key}, "s",
                                              qmRPCArray<qmScreenRecord, uint16_t>{1, screen}, 1})),
                 Bytes().u32(0xC0020004).u32(0).u32(5).u32(6).u16(7000).u8(2).u8(9).u8(8).str("s").u16(1)
                     .u16(1).u16(640).u16(480).u16(1).u16(1).v});
    return g;
}

TEST(Encoding, MatchesTheGoldenBytes) {
    for (const Golden& g : goldens()) EXPECT_EQ(g.actual, g.expected) << g.what;
}

// Every message of every set survives an encode and decode unchanged (an empty text comes back
// absent).
TEST(Encoding, EveryCatalogueMessageRoundTrips) {
    const uint32_t ids[] = {3, 1, 4};
    const char* names[] = {"one", "", "three"};
    const uint8_t blob[] = {0, 1, 2, 255};
    const qmScreenRecord screens[] = {{0, 1, 2, 3}, {65535, 4, 5, 6}};
    const qmUserRecord users[] = {{1, "u1", "h1"}, {2, nullptr, "h2"}};
    qmSessionManagerMessages35 s35;
    qmSessionManagerMessages34 s34;
    qmAuthMessageSet sAuth;
    struct Entry {
        qmRPCMessageSet* set;
        std::unique_ptr<qmRPCMessage> message;
        std::string expected; // empty: the original's description
    };
    std::vector<Entry> entries;
    auto add = [&](qmRPCMessageSet& set, auto m, std::string expected = {}) {
        entries.push_back({&set, std::make_unique<decltype(m)>(m), expected});
    };
    add(sAuth, VersionReq({3, 5}));
    add(sAuth, VersionRep({16, 3, 6}));
    add(sAuth, AuthTypeReq());
    add(sAuth, AuthTypeRep({0, "AUTH-PAM"}));
    add(sAuth, AuthTokenReq({qmRPCBlob{4, blob}}));
    add(sAuth, AuthTokenRep({17, "text", qmRPCBlob{4, blob}}));
    add(sAuth, AuthResultReq());
    add(sAuth, AuthResultRep({1, 4}));
    add(s35, GetServerInfoReq({0}));
    add(s34, GetServerFlagReq());
    add(s35, StartExplicitSessionReq({"vg", "host", 1, "name"}));
    add(s35, StartSessionReq35({2, 1, "h", 1, "s", qmRPCArray<uint32_t>{3, ids}}));
    add(s34, StartSessionReq34({2, "h", 1, "s", qmRPCArray<uint32_t>{3, ids}}));
    add(s35, StartGroupSessionReq35({"vg", qmRPCBlob{4, blob}, 1, "h", "s", qmRPCArray<uint32_t>{3, ids}}));
    add(s34, StartGroupSessionReq34({"vg", "h", "s", qmRPCArray<uint32_t>{3, ids}}));
    add(s35, JoinSessionReq({"h", "s"}));
    add(s35, StopSessionReq({"s"}));
    add(s35, JoinRequestAnswer({77, 1}));
    add(s35, GetServerInfoRep35({0, 1, 1, 9, "text", qmRPCArray<const char*>{3, names}}),
        "GetServerInfoRep 0 1 1 9 \"text\" {\"one\",null,\"three\"}");
    add(s34, GetServerInfoRep34({0, 1}));
    add(s34, GetServerFlagRep({0, 1}));
    add(s35, StopSessionRep({5}));
    add(s35, SessionOutcomeNotice({0, 1, 2, 7000, qmRPCByteList{4, blob}, "s",
                                   qmRPCArray<qmScreenRecord, uint16_t>{2, screens}, 1}));
    add(s35, SessionNotice({1, "s", "bye"}));
    add(s35, JoinRequestNotice({"s", 12, "user", "host"}));
    add(s35, UserListNotice({"s", qmRPCArray<qmUserRecord>{2, users}}));
    for (const Entry& e : entries) {
        std::vector<uint8_t> wire = encode(*e.message);
        qmRPCBuffer buffer;
        qmMemorySource source(wire.data(), wire.size());
        std::unique_ptr<qmRPCMessage> decoded;
        EXPECT_EQ(e.set->receiveById(source, decoded, buffer), long(wire.size())) << e.message->describe();
        ASSERT_TRUE(decoded) << e.message->describe();
        EXPECT_EQ(decoded->describe(100), e.expected.empty() ? e.message->describe(100) : e.expected);
        EXPECT_EQ(source.consumed(), wire.size());
    }
}

TEST(Decoding, AnEmptyStringArrivesAsNull) {
    StopSessionReq m({"preset"});
    qmRPCBuffer buffer;
    EXPECT_EQ(decodeBody(m, Bytes().u32(0).v, buffer), 8);
    EXPECT_EQ(m.sessionName, nullptr);
    EXPECT_EQ(decodeBody(m, Bytes().str("xy").v, buffer), 10);
    ASSERT_NE(m.sessionName, nullptr);
    EXPECT_STREQ(m.sessionName, "xy");
    EXPECT_EQ(m.sessionName, reinterpret_cast<const char*>(buffer.data()) + 4) << "texts are used in place";
}

// A message with a text and then an array: the array's count word lands where the text ends.
struct AlignProbeFields {
    static constexpr uint32_t kId = 0x7F000001;
    static constexpr const char* kName = "AlignProbe";
    const char* text = nullptr;
    qmRPCArray<uint32_t> values;
    static constexpr auto fields = qmFields(&AlignProbeFields::text, &AlignProbeFields::values);
};
using AlignProbe = qmRPCMessageOf<AlignProbeFields>;

TEST(Decoding, ArrayStorageStartsAtTheNextMultipleOfEight) {
    struct Case {
        size_t countAt;
        size_t storageAt;
    };
    for (Case c : {Case{35, 40}, Case{36, 40}, Case{32, 40}, Case{31, 40}, Case{39, 48}}) {
        // length word (4) + text + NUL puts the count word at 5 + L.
        std::string text(c.countAt - 5, 'x');
        std::vector<uint8_t> body = Bytes().str(text).u32(2).u32(0xA1B2C3D4).u32(7).v;
        AlignProbe m;
        qmRPCBuffer buffer;
        ASSERT_EQ(decodeBody(m, body, buffer), long(body.size() + 4));
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(m.values.items), buffer.data() + c.storageAt) << c.countAt;
        ASSERT_EQ(m.values.count, 2u);
        EXPECT_EQ(m.values.items[0], 0xA1B2C3D4u);
        EXPECT_EQ(m.values.items[1], 7u);
        EXPECT_EQ(std::string(m.text), text);
    }
}

// Texts decoded before the buffer grows stay readable after it moved.
TEST(Decoding, GrowingPastTheInitialBufferKeepsEarlierTextsValid) {
    std::string text(10000, 't');
    std::vector<std::string> names = {std::string(8000, 'a'), std::string(1, 'b'), std::string(9000, 'c')};
    Bytes wire;
    wire.u32(0x80020001).u32(0).u32(1).u32(1).u32(2).str(text).u32(3);
    for (const std::string& n : names) wire.str(n);

    LoopbackPair pair;
    ASSERT_TRUE(pair.ok());
    ASSERT_TRUE(pair.peerWrite(wire.v));
    qmSessionManagerMessages35 set;
    qmRPCBuffer buffer;
    std::unique_ptr<qmRPCMessage> m;
    ASSERT_EQ(set.receiveById(pair.client, m, buffer), long(wire.v.size()));
    EXPECT_GT(buffer.size(), qmRPCBuffer::kInitialSize);
    auto& rep = static_cast<GetServerInfoRep35&>(*m);
    EXPECT_EQ(std::string(rep.text), text);
    ASSERT_EQ(rep.names.count, 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::string(rep.names.items[i]), names[i]) << i;
    const uint8_t* lo = buffer.data();
    const uint8_t* hi = buffer.data() + buffer.size();
    EXPECT_TRUE(reinterpret_cast<const uint8_t*>(rep.text) >= lo && reinterpret_cast<const uint8_t*>(rep.text) < hi);
}

TEST(Decoding, RecordsWithTextsSurviveGrowth) {
    Bytes body;
    body.str("session").u32(3);
    std::vector<std::string> userNames = {std::string(9000, 'u'), "v", std::string(9000, 'w')};
    for (uint32_t i = 0; i < 3; ++i) body.u32(100 + i).str(userNames[i]).str("host" + std::to_string(i));
    UserListNotice m;
    qmRPCBuffer buffer;
    ASSERT_EQ(decodeBody(m, body.v, buffer), long(body.v.size() + 4));
    ASSERT_EQ(m.users.count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.users.items[i].userId, 100 + i);
        EXPECT_EQ(std::string(m.users.items[i].userName), userNames[i]);
        EXPECT_EQ(std::string(m.users.items[i].hostName), "host" + std::to_string(i));
    }
    EXPECT_STREQ(m.sessionName, "session");
}

TEST(Decoding, ShortInputFailsAtEveryCut) {
    const char* names[] = {"n1", "n2"};
    std::vector<uint8_t> body = bodyOf(encode(GetServerInfoRep35({0, 1, 0, 3, "text", qmRPCArray<const char*>{2, names}})));
    for (size_t cut = 0; cut < body.size(); ++cut) {
        GetServerInfoRep35 m;
        qmRPCBuffer buffer;
        EXPECT_EQ(decodeBody(m, std::vector<uint8_t>(body.begin(), body.begin() + long(cut)), buffer), -1) << cut;
    }
}

TEST(Decoding, LengthsAndCountsPastTheLimitsFail) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        std::unique_ptr<qmRPCMessage> message;
    };
    std::vector<Case> cases;
    cases.push_back({"string", Bytes().u32(qmSessionManagerLimits.maxString + 1).v, std::make_unique<StopSessionReq>()});
    cases.push_back({"huge string", Bytes().u32(0xFFFFFFFF).v, std::make_unique<StopSessionReq>()});
    cases.push_back({"blob", Bytes().u32(qmSessionManagerLimits.maxBlob + 1).v, std::make_unique<AuthTokenReq>()});
    cases.push_back({"count", Bytes().str("s").u32(qmSessionManagerLimits.maxCount + 1).v, std::make_unique<UserListNotice>()});
    cases.push_back({"huge count", Bytes().u32(0).u32(0).u32(0).u32(0).u32(0).u32(0xFFFFFFFF).v,
                     std::make_unique<GetServerInfoRep35>()});
    // Within each limit, yet together more than a message may hold.
    Bytes many;
    many.u32(0).u32(0).u32(0).u32(0).u32(0).u32(20);
    for (int i = 0; i < 20; ++i) many.str(std::string(qmSessionManagerLimits.maxString, 'x'));
    cases.push_back({"message size", many.v, std::make_unique<GetServerInfoRep35>()});
    for (Case& c : cases) {
        qmRPCBuffer buffer;
        EXPECT_EQ(decodeBody(*c.message, c.body, buffer), -1) << c.what;
        EXPECT_LE(buffer.size(), qmSessionManagerLimits.maxMessage) << c.what;
    }
}

// A payload announced far beyond what follows costs memory in step with the bytes that came, not
// with the announcement; one that does arrive whole, in many steps, is received intact.
TEST(Decoding, ThePayloadBufferGrowsWithWhatArrives) {
    const qmRPCLimits generous{65536, 256u << 20, 65536, size_t(600) << 20};
    {
        qmRPCBuffer buffer(generous);
        AuthTokenReq m;
        EXPECT_EQ(decodeBody(m, Bytes().u32(200u << 20).u32(7).u32(8).v, buffer), -1);
        EXPECT_LE(buffer.size(), size_t(4) << 20) << "the buffer grew to the announced length";
    }
    std::vector<uint8_t> blob(5u << 20);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 7 + i / 4096);
    std::vector<uint8_t> body =
        bodyOf(encode(AuthTokenReq({qmRPCBlob{uint32_t(blob.size()), blob.data()}})));
    qmRPCBuffer buffer(generous);
    AuthTokenReq m;
    ASSERT_EQ(decodeBody(m, body, buffer), long(body.size()) + 4);
    ASSERT_EQ(m.token.length, blob.size());
    EXPECT_EQ(std::memcmp(m.token.data, blob.data(), blob.size()), 0);
}

// A sink that takes a number of bytes and then fails.
class FailingSink final : public qmRPCSink {
public:
    explicit FailingSink(size_t budget) : budget_(budget) {}
    long write(const void*, size_t length) override {
        if (length > budget_) return -1;
        budget_ -= length;
        return long(length);
    }

private:
    size_t budget_;
};

TEST(Encoding, ASendFailingHalfWayFails) {
    const uint32_t screens[] = {1, 2, 3};
    StartSessionReq35 m({2, 1, "host", 0, "session", qmRPCArray<uint32_t>{3, screens}});
    size_t full = encode(m).size();
    for (size_t budget = 0; budget < full; ++budget) {
        FailingSink sink(budget);
        qmRPCBuffer buffer;
        EXPECT_EQ(m.encode(sink, buffer), -1) << budget;
    }
}

TEST(MessageSet, UnknownIdsAreRecordedNotMade) {
    qmSessionManagerMessages35 set35;
    qmSessionManagerMessages34 set34;
    struct Case {
        uint32_t id;
        bool in35;
        bool in34;
    };
    const Case cases[] = {{0x00020001, true, true},  {0x00020002, false, true}, {0x00020003, true, false},
                          {0x00020004, true, true},  {0x00020005, true, true},  {0x00020006, true, true},
                          {0x00020007, true, true},  {0x00020008, false, false}, {0x40021002, true, true},
                          {0x40021003, false, false}, {0x40021004, true, true}, {0x40021005, true, true},
                          {0x80020001, true, true},  {0x80020002, false, true}, {0x80020007, true, true},
                          {0xC0020004, true, true},  {0xC0021004, true, true},  {0x716D786B, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(set35.isKnownId(c.id), c.in35) << std::hex << c.id;
        EXPECT_EQ(set34.isKnownId(c.id), c.in34) << std::hex << c.id;
    }
    std::vector<uint8_t> wire = Bytes().u32(0x00020003).v;
    qmMemorySource source(wire.data(), wire.size());
    qmRPCBuffer buffer;
    std::unique_ptr<qmRPCMessage> m;
    EXPECT_EQ(set34.receiveById(source, m, buffer), 0);
    EXPECT_FALSE(m);
    EXPECT_EQ(set34.badId(), 0x00020003u);
    EXPECT_TRUE(set34.takeError());
    EXPECT_FALSE(set34.takeError());
}

} // namespace
