#include "qmSessionParameters.h"

#include <utility>

namespace {
template <class T> void mergeField(std::optional<T>& into, const std::optional<T>& later) {
    if (later) into = later;
}
} // namespace

void qmSessionParameters::merge(const qmSessionParameters& later) {
    mergeField(compressor, later.compressor);
    mergeField(spoiling, later.spoiling);
    mergeField(zlib, later.zlib);
    mergeField(screens, later.screens);
    mergeField(moderated, later.moderated);
    mergeField(latency, later.latency);
}

qmSessionParameters qmSessionParameters::take(bool withScreensAndLatency) {
    qmSessionParameters out;
    out.compressor = std::exchange(compressor, std::nullopt);
    out.spoiling = std::exchange(spoiling, std::nullopt);
    out.zlib = std::exchange(zlib, std::nullopt);
    out.moderated = std::exchange(moderated, std::nullopt);
    if (withScreensAndLatency) {
        out.screens = std::exchange(screens, std::nullopt);
        out.latency = std::exchange(latency, std::nullopt);
    }
    return out;
}
