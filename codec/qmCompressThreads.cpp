#include "qmCompressThreads.h"

#include "qmCompressor.h"
#include "qmConfigStore.h"
#include "qmLoadable.h"
#include "qmThread.h"

#include <atomic>

namespace {
// One value for both directions, decided by the first call. Every writer writes the same
// value; the atomic only keeps the unlocked access well defined.
std::atomic<int> cachedCount{-1};
} // namespace

extern "C" QM_EXPORT unsigned qmGetMaxCompressThreads(CompressState state) {
    int cached = cachedCount.load(std::memory_order_relaxed);
    if (cached != -1) return unsigned(cached);
    const char* name = state == qmCompressing ? "QM_COMPRESS_THREADS"
                       : state == qmExpanding ? "QM_DECOMPRESS_THREADS"
                                              : nullptr;
    if (name) {
        qmConfigStore& store = qmConfigStore::instance();
        int value = 0;
        if (store.has(name) && store.getInt(name, &value)) {
            cachedCount.store(value, std::memory_order_relaxed);
            if (value > 0) return unsigned(value);
        }
    }
    const int count = int(qmProcessorCount());
    cachedCount.store(count, std::memory_order_relaxed);
    return unsigned(count);
}

void qmResetMaxCompressThreads() { cachedCount.store(-1, std::memory_order_relaxed); }
