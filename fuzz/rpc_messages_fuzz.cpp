// Bytes from a hostile session manager: the first byte picks the message set (3.5, 3.4, the
// authentication exchange), the rest is a stream of messages decoded one after another until
// one fails. Every decoded field is read back in full, and every token is unpacked as a prompt
// list, so a pointer outside the decoded bytes or a missing terminator shows up.
#include "qmAuthMessages.h"
#include "qmAuthPamToken.h"
#include "qmSessionManagerMessages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

void unpackToken(const qmRPCBlob& token) {
    qmAuthFieldList fields = qmAuthPamUnpack(token.data, token.length);
    size_t total = 0;
    for (const qmAuthField& f : fields) total += f.label.size() + (f.value ? f.value->size() : 0) + 3;
    if (total > token.length) __builtin_trap(); // every field comes out of the token
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A copy of exactly the input so that a read past it hits the red zone.
    std::vector<uint8_t> bytes(data + 1, data + size);
    qmSessionManagerMessages35 set35;
    qmSessionManagerMessages34 set34;
    qmAuthMessageSet setAuth;
    qmRPCMessageSet* sets[] = {&set35, &set34, &setAuth};
    qmRPCMessageSet& set = *sets[data[0] % 3];

    qmMemorySource source(bytes.data(), bytes.size());
    qmRPCBuffer buffer;
    for (int i = 0; i < 64; ++i) {
        std::unique_ptr<qmRPCMessage> message;
        size_t before = source.consumed();
        long n = set.receiveById(source, message, buffer);
        if (n <= 0 || !message) break;
        if (size_t(n) != source.consumed() - before) __builtin_trap(); // the count is what was read
        if (buffer.size() > qmSessionManagerLimits.maxMessage + qmRPCBuffer::kInitialSize) __builtin_trap();
        std::string text = message->describe(SIZE_MAX);
        if (text.empty()) __builtin_trap();
        if (message->getId() == AuthTokenRep::kId) unpackToken(static_cast<AuthTokenRep&>(*message).token);
        if (message->getId() == AuthTokenReq::kId) unpackToken(static_cast<AuthTokenReq&>(*message).token);
    }
    return 0;
}
