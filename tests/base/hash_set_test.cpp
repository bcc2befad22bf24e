#include "qmHashSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Item {
    std::string key;
};
const char* keyOf(const Item* item) { return item->key.c_str(); }
using Set = qmHashSet<Item, &keyOf>;

TEST(TextHash, WorkedValues) {
    EXPECT_EQ(qmTextHash(""), 0u);
    EXPECT_EQ(qmTextHash("A"), 65u);
    // Second byte shifted by 17, third by 34 mod 24 = 10, fourth by 3.
    EXPECT_EQ(qmTextHash("AB"), 65u ^ (66u << 17));
    EXPECT_EQ(qmTextHash("ABCD"), 65u ^ (66u << 17) ^ (67u << 10) ^ (68u << 3));
    // Bytes above 127 are sign-extended before the shift.
    EXPECT_EQ(qmTextHash("\xff"), 0xFFFFFFFFu);
    EXPECT_EQ(qmTextHash("A\x80"), 65u ^ (0xFFFFFF80u << 17));
}

TEST(HashSetSize, FirstPrimeNotBelowTwiceTheCapacity) {
    const std::pair<size_t, size_t> cases[] = {
        {0, 131}, {65, 131}, {66, 257}, {128, 257}, {129, 521}, {65537, 131041}, {1000000, 131041}};
    for (auto [capacity, size] : cases) EXPECT_EQ(qmHashSetSize(capacity), size) << capacity;
}

TEST(GrowCapacity, DoublesToTheThousandThenStepsByIt) {
    const std::pair<size_t, size_t> cases[] = {{0, 4},       {1, 4},       {5, 8},
                                               {1000, 1024}, {1024, 1024}, {1025, 2048},
                                               {2049, 3072}, {5000, 5120}};
    for (auto [n, capacity] : cases) EXPECT_EQ(qmGrowCapacity(n), capacity) << n;
}

TEST(HashSet, FindsInsertedEntriesAcrossGrowthAndRemoval) {
    std::vector<std::unique_ptr<Item>> items;
    Set set;
    for (int i = 0; i < 3000; ++i) {
        items.push_back(std::make_unique<Item>(Item{"key" + std::to_string(i)}));
        ASSERT_TRUE(set.insert(items.back().get()));
    }
    EXPECT_EQ(set.count(), 3000u);
    EXPECT_GE(set.size(), 6000u);
    EXPECT_TRUE(set.insert(items[5].get())) << "inserting an entry twice is accepted";
    EXPECT_EQ(set.count(), 3000u) << "but counted once";
    for (int i = 0; i < 3000; i += 7) ASSERT_EQ(set.lookup(items[i]->key.c_str()), items[i].get());
    EXPECT_EQ(set.lookup("absent"), nullptr);
    EXPECT_EQ(set.lookup(items[14]->key.c_str()), items[14].get()); // last-found path
    for (int i = 0; i < 3000; i += 2) ASSERT_TRUE(set.remove(items[i].get()));
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(set.lookup(items[i]->key.c_str()), i % 2 ? items[i].get() : nullptr) << i;
    size_t seen = 0;
    set.forEach([&](Item*) { ++seen; });
    EXPECT_EQ(seen, 1500u);
}

TEST(HashSet, RefusesWhenTheLargestTableIsFull) {
    Set set(70000);
    ASSERT_EQ(set.size(), 131041u);
    std::vector<std::unique_ptr<Item>> items;
    size_t accepted = 0;
    for (size_t i = 0; i < 131041; ++i) {
        items.push_back(std::make_unique<Item>(Item{std::to_string(i)}));
        if (set.insert(items.back().get())) ++accepted;
    }
    EXPECT_EQ(accepted, 131040u) << "one slot always stays empty so lookups end";
    EXPECT_EQ(set.lookup("not there"), nullptr);
}

// Two sessions look codecs up in one registry at once; the last-found cache must not race
// (the thread sanitizer run catches it).
TEST(HashSet, ConcurrentLookupsOfABuiltTableAgree) {
    std::vector<std::unique_ptr<Item>> items;
    Set set;
    for (const char* key : {"alpha", "beta", "gamma", "delta"}) {
        items.push_back(std::make_unique<Item>(Item{key}));
        ASSERT_TRUE(set.insert(items.back().get()));
    }
    auto look = [&](const char* a, const char* b, int* misses) {
        for (int i = 0; i < 20000; ++i) {
            Item* found = set.lookup(i % 2 ? a : b);
            if (!found || found->key != (i % 2 ? a : b)) ++*misses;
        }
    };
    int missesOne = 0, missesTwo = 0;
    std::thread one(look, "alpha", "gamma", &missesOne);
    std::thread two(look, "beta", "delta", &missesTwo);
    one.join();
    two.join();
    EXPECT_EQ(missesOne + missesTwo, 0);
}

} // namespace
