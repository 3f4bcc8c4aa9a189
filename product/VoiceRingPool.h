// The delay rings of one plug-in instance's comb filters: a ring per voice
// and filter slot, made while some program the instrument may play uses the
// comb in that slot and freed when none does. A voice takes its ring when a
// note starts the comb and keeps it from note to note; it gives it back at a
// note start without the comb once the slot's rings are no longer wanted.
//
// Threads: take, releasing and giveBack allocate nothing and wait for
// nothing (atomic cells), from any thread, the audio thread included.
// Everything else runs on the user-interface side (setLayout with the audio
// side standing still), under the pool's own lock: service makes the rings
// of the wanted slots and frees those given back or never taken of the
// others.
//
// A ring is in exactly one place: its cell's offer, a voice's comb, or its
// cell's return.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class VoiceRingPool_c {
public:
    static constexpr int kVoices = 32;
    static constexpr int kSlots = 2;

    // Frees every ring; rings of `floats` floats from now on (0: none). No
    // voice may hold a ring. User-interface side with the audio side
    // standing still.
    void setLayout(std::size_t floats);
    std::size_t ringFloats() const { return floats_.load(std::memory_order_relaxed); }
    // Whether the slot's rings should exist. User-interface side.
    void setWanted(int slot, bool wanted);
    bool wanted(int slot) const { return validSlot(slot) && wanted_[slot].load(std::memory_order_relaxed); }

    // User-interface side: a ring offered to every voice of each wanted slot
    // that has none (made zeroed); the rings of the other slots that are
    // offered or given back are freed.
    void service();

    // The ring offered to the voice's slot, or nullptr when none is (counted
    // as a shortfall when count is set and rings have a size).
    float* take(int voice, int slot, bool count = true);
    // True when the voices should give their rings of the slot back.
    bool releasing(int slot) const { return validSlot(slot) && !wanted_[slot].load(std::memory_order_relaxed); }
    // Returns a ring taken for the voice's slot (nullptr: nothing).
    void giveBack(int voice, int slot, float* ring);

    // Rings made (offered, in voices or given back).
    int rings() const;
    std::uint64_t shortfalls() const { return shortfalls_.load(std::memory_order_relaxed); }
    // True once a take found no ring since the last service.
    bool wantsService() const { return serviceWanted_.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<float*> offered{nullptr};
        std::atomic<float*> returned{nullptr};
        std::unique_ptr<float[]> owned;  // user-interface side
    };
    static bool validSlot(int slot) { return slot >= 0 && slot < kSlots; }
    static bool valid(int voice, int slot) { return validSlot(slot) && voice >= 0 && voice < kVoices; }

    Cell cells_[kSlots][kVoices];
    std::atomic<bool> wanted_[kSlots] = {};
    std::atomic<std::size_t> floats_{0};
    mutable std::mutex lock_;
    std::atomic<std::uint64_t> shortfalls_{0};
    std::atomic<bool> serviceWanted_{false};
};
