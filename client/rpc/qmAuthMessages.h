// The authentication exchange (protocol 1): module type, credential tokens, login result.
#pragma once
#include "qmHandshakeMessages.h"
#include "qmRPCMessageSet.h"

struct AuthTypeReqFields {
    static constexpr uint32_t kId = 0x00010001;
    static constexpr const char* kName = "AuthTypeReq";
    static constexpr auto fields = qmFields();
};
using AuthTypeReq = qmRPCMessageOf<AuthTypeReqFields>;

struct AuthTypeRepFields {
    static constexpr uint32_t kId = 0x80010001;
    static constexpr const char* kName = "AuthTypeRep";
    uint32_t status = 0;
    const char* moduleName = nullptr;
    static constexpr auto fields = qmFields(&AuthTypeRepFields::status, &AuthTypeRepFields::moduleName);
};
using AuthTypeRep = qmRPCMessageOf<AuthTypeRepFields>;

struct AuthTokenReqFields {
    static constexpr uint32_t kId = 0x00010002;
    static constexpr const char* kName = "AuthTokenReq";
    qmRPCBlob token;
    static constexpr auto fields = qmFields(&AuthTokenReqFields::token);
};
using AuthTokenReq = qmRPCMessageOf<AuthTokenReqFields>;

struct AuthTokenRepFields {
    static constexpr uint32_t kId = 0x80010002;
    static constexpr const char* kName = "AuthTokenRep";
    uint32_t status = 0;
    const char* text = nullptr;
    qmRPCBlob token;
    static constexpr auto fields =
        qmFields(&AuthTokenRepFields::status, &AuthTokenRepFields::text, &AuthTokenRepFields::token);
};
using AuthTokenRep = qmRPCMessageOf<AuthTokenRepFields>;

struct AuthResultReqFields {
    static constexpr uint32_t kId = 0x00010003;
    static constexpr const char* kName = "AuthResultReq";
    static constexpr auto fields = qmFields();
};
using AuthResultReq = qmRPCMessageOf<AuthResultReqFields>;

struct AuthResultRepFields {
    static constexpr uint32_t kId = 0x80010003;
    static constexpr const char* kName = "AuthResultRep";
    uint32_t firstResult = 0;
    uint32_t pipesAllowed = 0;
    static constexpr auto fields = qmFields(&AuthResultRepFields::firstResult, &AuthResultRepFields::pipesAllowed);
};
using AuthResultRep = qmRPCMessageOf<AuthResultRepFields>;

// The authentication messages with the handshake (what a server reads before the session
// protocol starts).
using qmAuthMessageSet =
    qmRPCMessageSetOf<VersionReq, VersionRep, AuthTypeReq, AuthTypeRep, AuthTokenReq, AuthTokenRep,
                      AuthResultReq, AuthResultRep>;
