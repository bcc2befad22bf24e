// The base library's open-addressing hash table keyed by text, and the growable-array rule.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// h ^= (signed byte c) << s, with s stepping by 17 modulo 24.
uint32_t qmTextHash(const char* text);

// The table size for a wanted capacity: the first prime of the list not below twice the
// capacity, the largest prime when none is.
size_t qmHashSetSize(size_t capacity);

// The capacity an array grows to when it needs room for n entries: from 4, doubling while below
// 1024, then in steps of 1024, until it is at least n.
size_t qmGrowCapacity(size_t n);

// Entries are non-owned pointers; KeyOf gives an entry's key text.
template <class Entry, const char* (*KeyOf)(const Entry*)> class qmHashSet {
public:
    explicit qmHashSet(size_t capacity = 0) : slots_(qmHashSetSize(capacity)) {}

    // Safe from several threads at once once the table is built: the last-found cache is the
    // only thing a lookup writes.
    Entry* lookup(const char* key) {
        Entry* last = lastFound_.load(std::memory_order_relaxed);
        if (last && std::strcmp(KeyOf(last), key) == 0) return last;
        uint32_t hash = qmTextHash(key);
        size_t size = slots_.size();
        for (size_t i = hash % size, n = 0; n < size; i = (i + 127) % size, ++n) {
            Slot& slot = slots_[i];
            if (!slot.entry) return nullptr;
            if (slot.hash == hash && std::strcmp(KeyOf(slot.entry), key) == 0) {
                lastFound_.store(slot.entry, std::memory_order_relaxed);
                return slot.entry;
            }
        }
        return nullptr;
    }

    // Grows when more than half full; refuses (false) when the largest table is full.
    bool insert(Entry* entry) { return insert(qmTextHash(KeyOf(entry)), entry); }
    bool insert(uint32_t hash, Entry* entry) {
        if (double(slots_.size()) * 0.5 < double(count_)) {
            // At the largest prime the table cannot grow further; placing every entry again
            // into the same size would only cost time.
            size_t newSize = qmHashSetSize(4 * count_);
            if (newSize > slots_.size()) rebuild(newSize);
        }
        if (count_ + 1 == slots_.size()) return false;
        size_t size = slots_.size();
        for (size_t i = hash % size;; i = (i + 127) % size) {
            Slot& slot = slots_[i];
            if (slot.entry == entry) return true;
            if (!slot.entry) {
                slot = {hash, entry};
                ++count_;
                return true;
            }
        }
    }

    // Takes the entry out; the remaining entries are placed again so that no probe chain breaks.
    bool remove(Entry* entry) {
        bool found = false;
        for (Slot& slot : slots_)
            if (slot.entry == entry) {
                slot = {};
                found = true;
            }
        if (!found) return false;
        Entry* expected = entry;
        lastFound_.compare_exchange_strong(expected, nullptr);
        --count_;
        rebuild(slots_.size());
        return true;
    }

    size_t count() const { return count_; }
    size_t size() const { return slots_.size(); }
    void clear() {
        slots_.assign(slots_.size(), Slot{});
        count_ = 0;
        lastFound_.store(nullptr);
    }

    // Occupied slots in slot order.
    template <class F> void forEach(F f) const {
        for (const Slot& slot : slots_)
            if (slot.entry) f(slot.entry);
    }

private:
    struct Slot {
        uint32_t hash = 0;
        Entry* entry = nullptr;
    };

    void rebuild(size_t newSize) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(newSize, Slot{});
        for (const Slot& slot : old)
            if (slot.entry) {
                for (size_t i = slot.hash % newSize;; i = (i + 127) % newSize)
                    if (!slots_[i].entry) {
                        slots_[i] = slot;
                        break;
                    }
            }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    std::atomic<Entry*> lastFound_{nullptr};
};
