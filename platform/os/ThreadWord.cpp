#include "platform/os/ThreadWord.h"

#include <atomic>

namespace os {

namespace {

// One slot per thread with a nonzero word. The owner alone touches the
// words; taking the slot (a compare-exchange on its key) and giving it back
// (a release store of 0) order the words between one owner and the next.
struct Slot {
    std::atomic<std::uintptr_t> key{0};
    std::atomic<std::intptr_t> words[kWordCount] = {};
};

Slot slots[ThreadWord::kSlots];
// Slots below this index have been used; searches stop there.
std::atomic<int> slotsInUse{0};
std::atomic<std::uint64_t> refusals{0};

Slot* findSlot(std::uintptr_t key) {
    const int end = slotsInUse.load(std::memory_order_acquire);
    for (int i = 0; i < end; ++i)
        if (slots[i].key.load(std::memory_order_acquire) == key) return &slots[i];
    return nullptr;
}

Slot* takeSlot(std::uintptr_t key) {
    for (int i = 0; i < ThreadWord::kSlots; ++i) {
        std::uintptr_t expected = 0;
        if (!slots[i].key.compare_exchange_strong(expected, key, std::memory_order_acq_rel)) continue;
        int end = slotsInUse.load(std::memory_order_relaxed);
        while (end < i + 1 && !slotsInUse.compare_exchange_weak(end, i + 1, std::memory_order_acq_rel)) {
        }
        return &slots[i];
    }
    return nullptr;
}

}  // namespace

std::uint64_t threadWordRefusals() { return refusals.load(std::memory_order_relaxed); }

std::intptr_t ThreadWord::get() const {
    if (index_ < 0 || index_ >= kWordCount) return 0;
    const Slot* slot = findSlot(currentThreadKey());
    return slot ? slot->words[index_].load(std::memory_order_relaxed) : 0;
}

bool ThreadWord::set(std::intptr_t value) const {
    if (index_ < 0 || index_ >= kWordCount) return value == 0;
    const std::uintptr_t key = currentThreadKey();
    Slot* slot = findSlot(key);
    if (!slot) {
        if (value == 0) return true;
        slot = takeSlot(key);
        if (!slot) {
            refusals.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    }
    slot->words[index_].store(value, std::memory_order_relaxed);
    if (value != 0) return true;
    for (const auto& word : slot->words)
        if (word.load(std::memory_order_relaxed) != 0) return true;
    slot->key.store(0, std::memory_order_release);
    return true;
}

}  // namespace os
