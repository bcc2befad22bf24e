#include "qmHashSet.h"

namespace {
const size_t primes[] = {131, 257, 521, 1021, 2039, 4093, 8191, 16381, 32771, 65537, 131041};
}

uint32_t qmTextHash(const char* text) {
    uint32_t h = 0;
    unsigned s = 0;
    for (const char* p = text; *p; ++p) {
        // Bytes from 0x80 up count as negative, whatever the signedness of char here.
        int32_t c = static_cast<int8_t>(*p); // NOLINT(bugprone-signed-char-misuse)
        h ^= static_cast<uint32_t>(c) << s;
        s = (s + 17) % 24;
    }
    return h;
}

size_t qmHashSetSize(size_t capacity) {
    for (size_t prime : primes)
        if (prime >= 2 * capacity) return prime;
    return primes[sizeof primes / sizeof primes[0] - 1];
}

size_t qmGrowCapacity(size_t n) {
    size_t capacity = 4;
    while (capacity < n) capacity = capacity < 1024 ? capacity * 2 : capacity + 1024;
    return capacity;
}
