#include "qmAuthPamToken.h"

#include <cstring>
#include <string>

std::vector<uint8_t> qmAuthPamPack(const qmAuthFieldList& fields) {
    std::vector<uint8_t> token;
    for (const qmAuthField& f : fields) {
        token.insert(token.end(), f.label.begin(), f.label.end());
        token.push_back(0);
        if (f.value) token.insert(token.end(), f.value->begin(), f.value->end());
        token.push_back(0);
        token.push_back(f.flag ? 1 : 0);
    }
    return token;
}

qmAuthFieldList qmAuthPamUnpack(const uint8_t* bytes, size_t length) {
    qmAuthFieldList fields;
    size_t pos = 0;
    // The next NUL-terminated text, or false when the token ends before its NUL.
    auto text = [&](std::string& out) {
        const void* nul = pos < length ? std::memchr(bytes + pos, 0, length - pos) : nullptr;
        if (!nul) return false;
        size_t end = size_t(static_cast<const uint8_t*>(nul) - bytes);
        out.assign(reinterpret_cast<const char*>(bytes + pos), end - pos);
        pos = end + 1;
        return true;
    };
    while (pos < length) {
        qmAuthField field;
        std::string value;
        if (!text(field.label) || !text(value) || pos >= length) break;
        field.flag = bytes[pos++] != 0;
        if (!value.empty()) field.value = std::move(value);
        fields.push_back(std::move(field));
    }
    return fields;
}
