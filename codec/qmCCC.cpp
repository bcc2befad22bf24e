#include "qmCCCFast.h"

#include "qmLoadable.h"

#include <atomic>

// 1/n rounded to the nearest float; entry 0 is 0 so that an empty group's mean is 0.
extern "C" QM_EXPORT const float recips[17] = {
    0.0f,        1.0f,        1.0f / 2,  1.0f / 3,  1.0f / 4,  1.0f / 5,  1.0f / 6,  1.0f / 7, 1.0f / 8,
    1.0f / 9,    1.0f / 10,   1.0f / 11, 1.0f / 12, 1.0f / 13, 1.0f / 14, 1.0f / 15, 1.0f / 16,
};

namespace {
std::atomic<bool> fastPath{true};
}

void qmCodecSetFastPath(bool on) { fastPath.store(on); }
bool qmCodecFastPath() { return fastPath.load(); }
