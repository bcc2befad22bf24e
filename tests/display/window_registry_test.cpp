#include "qmWindowRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct Log {
    std::string text;
    qmWindowRegistry* registry;
};

void added(int32_t id, qmNativeWindow native, void* user) {
    auto* log = static_cast<Log*>(user);
    log->text += "+" + std::to_string(id) + ":" + std::to_string(native) + " ";
    // The registry is already updated and its lock is free: another thread can read it.
    qmNativeWindow seen = 0;
    std::thread([&] { seen = log->registry->nativeOf(id); }).join();
    EXPECT_EQ(seen, native);
}
void removed(int32_t id, qmNativeWindow native, void* user) {
    static_cast<Log*>(user)->text += "-" + std::to_string(id) + ":" + std::to_string(native) + " ";
}

TEST(WindowRegistry, MapsBothWaysAndCallsBackInOrder) {
    qmWindowRegistry& r = qmWindowRegistry::instance();
    Log first{"", &r}, second{"", &r};
    r.addCallback(qmWindowRegistry::Added, &added, &first);
    r.addCallback(qmWindowRegistry::Added, &added, &second);
    r.addCallback(qmWindowRegistry::Removed, &removed, &first);

    r.add(7, 0x700);
    EXPECT_EQ(r.nativeOf(7), 0x700u);
    EXPECT_EQ(r.idOf(0x700), 7);
    EXPECT_EQ(r.nativeOf(8), 0u);
    EXPECT_FALSE(r.idOf(0x800));
    r.remove(8); // unknown: no callback
    r.remove(7);
    EXPECT_EQ(r.nativeOf(7), 0u);
    EXPECT_FALSE(r.idOf(0x700));
    EXPECT_EQ(first.text, "+7:1792 -7:1792 ");
    EXPECT_EQ(second.text, "+7:1792 ");

    r.removeCallback(qmWindowRegistry::Added, &added, &first);
    r.removeCallback(qmWindowRegistry::Added, &added, &second);
    r.removeCallback(qmWindowRegistry::Removed, &removed, &first);
    r.add(9, 0x900);
    r.remove(9);
    EXPECT_EQ(first.text, "+7:1792 -7:1792 ");
}

} // namespace
