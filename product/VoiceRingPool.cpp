/*
 * Lends float buffers to voices through atomic pointers, while allocation and freeing stay under a
 * lock. service places a cell's buffer in its offer, take empties the offer, and giveBack leaves
 * the pointer for the next service to offer again or free. The cell keeps ownership throughout.
 */
#include "product/VoiceRingPool.h"

#include <new>

void VoiceRingPool_c::setLayout(std::size_t floats) {
    const std::lock_guard<std::mutex> guard(lock_);
    for (auto& slot : cells_)
        for (Cell& c : slot) {
            c.offered.store(nullptr);
            c.returned.store(nullptr);
            c.owned.reset();
        }
    floats_.store(floats, std::memory_order_relaxed);
}

void VoiceRingPool_c::setWanted(int slot, bool wanted) {
    if (validSlot(slot)) wanted_[slot].store(wanted, std::memory_order_relaxed);
}

void VoiceRingPool_c::service() {
    const std::lock_guard<std::mutex> guard(lock_);
    // Cleared before the scan, so a take that fails meanwhile can request another pass.
    serviceWanted_.store(false, std::memory_order_relaxed);
    const std::size_t floats = floats_.load(std::memory_order_relaxed);
    for (int s = 0; s < kSlots; ++s) {
        const bool wanted = wanted_[s].load(std::memory_order_relaxed) && floats > 0;
        for (Cell& c : cells_[s]) {
            // A ring given back while the slot is wanted again is offered again.
            if (float* ring = c.returned.exchange(nullptr, std::memory_order_acq_rel)) {
                if (wanted)
                    c.offered.store(ring, std::memory_order_release);
                else
                    c.owned.reset();
            }
            // owned stays set while a voice holds the ring, preventing a second one; after a
            // failed allocation the next service tries again.
            if (wanted && !c.owned) {
                c.owned.reset(new (std::nothrow) float[floats]());
                if (c.owned) c.offered.store(c.owned.get(), std::memory_order_release);
            } else if (!wanted && c.offered.exchange(nullptr, std::memory_order_acq_rel)) {
                // Reached only if the exchange got the pointer before a take did; a ring already
                // taken stays until given back.
                c.owned.reset();
            }
        }
    }
}

float* VoiceRingPool_c::take(int voice, int slot, bool count) {
    if (!valid(voice, slot)) return nullptr;
    Cell& c = cells_[slot][voice];
    // The exchange can still yield null if service withdraws the ring after this load.
    if (c.offered.load(std::memory_order_acquire))
        if (float* ring = c.offered.exchange(nullptr, std::memory_order_acq_rel)) return ring;
    if (count && floats_.load(std::memory_order_relaxed) > 0) {
        shortfalls_.fetch_add(1, std::memory_order_relaxed);
        serviceWanted_.store(true, std::memory_order_relaxed);
    }
    return nullptr;
}

void VoiceRingPool_c::giveBack(int voice, int slot, float* ring) {
    if (!valid(voice, slot) || !ring) return;
    // Release ordering publishes the voice's writes before service reuses or frees the ring.
    cells_[slot][voice].returned.store(ring, std::memory_order_release);
}

int VoiceRingPool_c::rings() const {
    const std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const auto& slot : cells_)
        for (const Cell& c : slot) n += c.owned ? 1 : 0;
    return n;
}
