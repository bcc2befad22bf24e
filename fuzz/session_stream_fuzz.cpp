// Bytes from a session's GL or UI connection, and window contents: every decoder must refuse
// what does not fit without reading past its input or allocating what a message announces.
#include "qmRPCStream.h"
#include "qmSessionMessages.h"
#include "qmUiContents.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    switch (selector % 5) {
    case 0:
    case 1:
    case 2:
    case 3: {
        std::unique_ptr<qmRPCMessageSet> set;
        switch (selector % 4) {
        case 0: set = std::make_unique<GlMessages34>(); break;
        case 1: set = std::make_unique<GlMessages35>(); break;
        case 2: set = std::make_unique<UiMessages34>(); break;
        default: set = std::make_unique<UiMessages35>(); break;
        }
        // Small caps keep the fuzzer fast; the checks are the same as with the real ones.
        qmRPCBuffer buffer(qmRPCLimits{4096, 1u << 20, 1024, size_t(4) << 20});
        qmMemorySource source(bytes.data(), bytes.size());
        for (int i = 0; i < 4; ++i) {
            std::unique_ptr<qmRPCMessage> message;
            if (set->receiveById(source, message, buffer) <= 0 || set->takeError() || !message) break;
            (void)message->describe(8);
        }
        break;
    }
    default: {
        if (bytes.size() < 3) return 0;
        std::vector<uint8_t> out;
        qmDecodeUiContents(bytes[0] % 4, bytes.data() + 3, bytes.size() - 3, bytes[1] % 64, bytes[2] % 64,
                           4 - (bytes[0] >> 6) % 3, out);
        break;
    }
    }
    return 0;
}
