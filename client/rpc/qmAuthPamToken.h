// The token of the built-in "AUTH-PAM" authentication, a prompt relay, as both the client and a
// server read and write it.
//
// Token layout (both directions): for each field in order, the label bytes and a NUL, the value
// bytes (none when absent) and a NUL, then one flag byte (0 or 1).
#pragma once
#include "qmAuthField.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr const char* qmAuthPamTag = "AUTH-PAM";
// The field the built-in sends before the server has prompted for anything.
constexpr const char* qmAuthPamUserPrompt = "Please Enter User:";

std::vector<uint8_t> qmAuthPamPack(const qmAuthFieldList& fields);
// Reads (label, value, flag) triples to the end of the token. An empty value is absent; a
// triple cut short by the end of the token is dropped.
qmAuthFieldList qmAuthPamUnpack(const uint8_t* bytes, size_t length);
