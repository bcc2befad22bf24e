// Arbitrary files handed to the export reader: it must never read outside the bytes it holds.
#include "qmElf.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input length so that any overread hits the sanitizer's red zone.
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<std::string> names;
    if (qmElfExportedNames(bytes.data(), bytes.size(), names)) {
        size_t total = 0;
        for (const std::string& n : names) total += n.size();
        if (total > size) __builtin_trap(); // every name comes out of the file
    }
    return 0;
}
