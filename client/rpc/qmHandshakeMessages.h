// The version handshake that opens every connection.
#pragma once
#include "qmRPCMessage.h"

// The request id is the four letters "qmxk" read as a big-endian number.
struct VersionReqFields {
    static constexpr uint32_t kId = 0x716D786B;
    static constexpr const char* kName = "VersionReq";
    uint16_t major = 0;
    uint16_t minor = 0;
    static constexpr auto fields = qmFields(&VersionReqFields::major, &VersionReqFields::minor);
};
using VersionReq = qmRPCMessageOf<VersionReqFields>;

struct VersionRepFields {
    static constexpr uint32_t kId = 0x80000000;
    static constexpr const char* kName = "VersionRep";
    uint32_t status = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    static constexpr auto fields =
        qmFields(&VersionRepFields::status, &VersionRepFields::major, &VersionRepFields::minor);
};
using VersionRep = qmRPCMessageOf<VersionRepFields>;
