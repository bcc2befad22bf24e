// Timing figures the benchmarks share: medians and percentiles of measured times, and the cold
// memcpy of a frame that every per-frame figure is printed beside.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qmbench {

// The p-th fraction (0.5 the median) of the values, 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    return v[i];
}

// Runs f(0..rounds-1) and returns the median time of one call in milliseconds.
template <class F> double timeMedianMs(int rounds, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const auto a = std::chrono::steady_clock::now();
        f(i);
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a)
                        .count());
    }
    return percentile(t, 0.5);
}

// A memcpy of `bytes` whose source and target the copies before it pushed out of the caches,
// as a frame that arrives from the network meets them: median milliseconds.
// Enough buffers that a pass over them (96 MiB and more) leaves none of them in the caches.
inline double coldMemcpyMs(size_t bytes, int rounds = 60) {
    const size_t buffers = std::max<size_t>(4, ((size_t(96) << 20) + bytes - 1) / bytes);
    std::vector<std::vector<uint8_t>> from(buffers, std::vector<uint8_t>(bytes, 1)),
        to(buffers, std::vector<uint8_t>(bytes, 2));
    return timeMedianMs(rounds, [&](int i) {
        std::memcpy(to[size_t(i) % buffers].data(),
                    from[(size_t(i) + buffers / 2) % buffers].data(), bytes);
    });
}

} // namespace qmbench
