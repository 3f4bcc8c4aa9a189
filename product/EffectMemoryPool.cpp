#include "product/EffectMemoryPool.h"

#include <new>

void EffectMemoryPool_c::setLayout(int kind, std::size_t floats, float fill) {
    if (!valid(kind)) return;
    const std::lock_guard<std::mutex> guard(lock_);
    Kind& k = kinds_[kind];
    for (int i = 0; i < kBlocks; ++i) {
        k.clean[i].store(nullptr);
        k.returned[i].store(nullptr);
        k.owned[i].reset();
    }
    k.floats = floats;
    k.fill = fill;
}

void EffectMemoryPool_c::freeAll() {
    for (int kind = 0; kind < kKinds; ++kind) setLayout(kind, kinds_[kind].floats, kinds_[kind].fill);
}

void EffectMemoryPool_c::setTarget(int kind, int blocks) {
    if (!valid(kind)) return;
    const std::lock_guard<std::mutex> guard(lock_);
    kinds_[kind].target = blocks < 0 ? 0 : (blocks > kBlocks ? kBlocks : blocks);
}

int EffectMemoryPool_c::target(int kind) const {
    if (!valid(kind)) return 0;
    const std::lock_guard<std::mutex> guard(lock_);
    return kinds_[kind].target;
}

float* EffectMemoryPool_c::take(int kind, bool count) {
    if (!valid(kind)) return nullptr;
    Kind& k = kinds_[kind];
    for (auto& cell : k.clean)
        if (cell.load(std::memory_order_acquire))
            if (float* block = cell.exchange(nullptr, std::memory_order_acq_rel)) return block;
    // None clean: a block a slot gave back since the last service, cleared
    // here. A second switch of programs before the user-interface side came
    // round finds the blocks the first one let go, so whether a slot gets
    // its lines never depends on when the service ran.
    for (auto& cell : k.returned)
        if (cell.load(std::memory_order_acquire))
            if (float* block = cell.exchange(nullptr, std::memory_order_acq_rel)) {
                clearBlock(k, block);
                return block;
            }
    if (k.floats > 0 && count) {
        shortfalls_.fetch_add(1, std::memory_order_relaxed);
        wanted_.store(true, std::memory_order_relaxed);
    }
    return nullptr;
}

void EffectMemoryPool_c::giveBack(int kind, float* block) {
    if (!valid(kind) || !block) return;
    // At most kBlocks blocks exist per kind, so a free cell is always found.
    for (auto& cell : kinds_[kind].returned) {
        float* expected = nullptr;
        if (cell.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) return;
    }
}

float* EffectMemoryPool_c::takeMade(int kind) {
    if (!valid(kind)) return nullptr;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        Kind& k = kinds_[kind];
        if (k.floats > 0 && cleanBlocks(kind) == 0) makeClean(k);
    }
    return take(kind);
}

void EffectMemoryPool_c::clearBlock(const Kind& k, float* block) const {
    for (std::size_t i = 0; i < k.floats; ++i) block[i] = (i & 1) ? -k.fill : k.fill;
}

bool EffectMemoryPool_c::makeClean(Kind& k) {
    for (int i = 0; i < kBlocks; ++i) {
        if (k.owned[i]) continue;
        for (auto& cell : k.clean) {
            if (cell.load()) continue;
            k.owned[i].reset(new (std::nothrow) float[k.floats]);
            if (!k.owned[i]) return false;
            clearBlock(k, k.owned[i].get());
            cell.store(k.owned[i].get(), std::memory_order_release);
            return true;
        }
        return false;
    }
    return false;
}

void EffectMemoryPool_c::release(Kind& k, float* block) {
    for (auto& owned : k.owned)
        if (owned.get() == block) owned.reset();
}

void EffectMemoryPool_c::service() {
    const std::lock_guard<std::mutex> guard(lock_);
    wanted_.store(false, std::memory_order_relaxed);
    for (Kind& k : kinds_) {
        int clean = 0;
        int held = 0;
        for (auto& owned : k.owned) held += owned ? 1 : 0;
        // A block given back stays where take finds it until a clean one
        // stands in its place: a block made and cleared here goes in first,
        // then the given-back one leaves and is freed. Cleared in its cell it
        // would be out of every cell meanwhile, and a slot switched on then
        // on the audio thread would find none and play dry.
        for (auto& cell : k.returned) {
            if (!cell.load(std::memory_order_acquire)) continue;
            if (makeClean(k)) {
                if (float* block = cell.exchange(nullptr, std::memory_order_acq_rel)) release(k, block);
                continue;
            }
            // Every block of the kind exists: this one is cleared out of
            // its cell after all.
            float* block = cell.exchange(nullptr, std::memory_order_acq_rel);
            if (!block) continue;
            clearBlock(k, block);
            for (auto& c : k.clean) {
                if (c.load()) continue;
                c.store(block, std::memory_order_release);
                break;
            }
        }
        for (auto& cell : k.clean) clean += cell.load() ? 1 : 0;
        const int inSlots = held - clean;
        const int wanted = k.floats > 0 ? (k.target > inSlots ? k.target - inSlots : 0) : 0;
        while (clean < wanted && makeClean(k)) ++clean;
        for (auto& cell : k.clean) {
            if (clean <= wanted) break;
            if (float* block = cell.exchange(nullptr, std::memory_order_acq_rel)) {
                release(k, block);
                --clean;
            }
        }
    }
}

std::size_t EffectMemoryPool_c::blockFloats(int kind) const { return valid(kind) ? kinds_[kind].floats : 0; }

int EffectMemoryPool_c::blocks(int kind) const {
    if (!valid(kind)) return 0;
    int n = 0;
    for (const auto& owned : kinds_[kind].owned) n += owned ? 1 : 0;
    return n;
}

int EffectMemoryPool_c::cleanBlocks(int kind) const {
    if (!valid(kind)) return 0;
    int n = 0;
    for (const auto& cell : kinds_[kind].clean) n += cell.load() ? 1 : 0;
    return n;
}
