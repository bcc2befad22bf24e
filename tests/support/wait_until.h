// Waiting on a condition with a time-out, for the tests' waits on other threads and processes.
#pragma once
#include "qmSystem.h"

#include <algorithm>
#include <chrono>
#include <functional>

// Polls the condition until it holds or the time-out passes; its last answer. The looks start
// 2 ms apart and spread out to 50 ms, so that a quick answer is seen at once and a slow condition
// (one that runs a command per look) does not keep the processors busy.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned pause = 2;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        qmSleepMs(pause);
        pause = std::min(50u, pause + pause / 2);
    }
    return condition();
}
