// The delay-line blocks of one plug-in instance's effect slots, per effect
// kind. A slot that takes a kind with lines takes a clean block here and
// gives it back when it takes another kind; only the kinds the programs use
// hold memory.
//
// Threads: take and giveBack allocate nothing and wait for nothing (atomic
// cells), from any thread, the audio thread included. Everything else runs
// on the user-interface side or while the audio side stands still, under the
// pool's own lock (never taken by take or giveBack): service clears the
// blocks given back, tops every kind up to its target of clean blocks and
// frees the surplus.
//
// A kind holds at most kBlocks blocks (every slot of every layer); a block
// is in exactly one place: a clean cell, a given-back cell, or a slot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class EffectMemoryPool_c {
public:
    static constexpr int kKinds = 12;
    static constexpr int kBlocks = 16;

    // Frees every block and sets the kinds' block size (floats; 0: no
    // lines) and fill (blocks alternate +fill, -fill, ...). No block may be
    // in a slot. User-interface side with the audio side standing still.
    void setLayout(int kind, std::size_t floats, float fill);
    void freeAll();
    // Blocks a kind should hold: those in slots plus clean ones.
    void setTarget(int kind, int blocks);
    int target(int kind) const;

    // A clean block of the kind: one made clean by the service, else one
    // given back since, cleared on the calling thread (a memory write of
    // the block's size, no allocation). nullptr when the kind holds none
    // free (counted as a shortfall when the kind has lines and count is set).
    float* take(int kind, bool count = true);
    // Returns a block taken from this pool (nullptr: nothing).
    void giveBack(int kind, float* block);
    // User-interface side: one block made now when the kind has none clean
    // and is below kBlocks; then take.
    float* takeMade(int kind);

    // User-interface side: clears given-back blocks, keeps target - (blocks
    // in slots) clean blocks, frees the rest.
    void service();

    std::size_t blockFloats(int kind) const;
    // Blocks the kind holds (clean, given back and in slots).
    int blocks(int kind) const;
    int cleanBlocks(int kind) const;
    std::uint64_t shortfalls() const { return shortfalls_.load(std::memory_order_relaxed); }
    // True once a take found no block since the last service.
    bool wantsService() const { return wanted_.load(std::memory_order_relaxed); }

private:
    struct Kind {
        std::size_t floats = 0;
        float fill = 0.0f;
        int target = 0;
        std::atomic<float*> clean[kBlocks] = {};
        std::atomic<float*> returned[kBlocks] = {};
        std::unique_ptr<float[]> owned[kBlocks];  // every block of the kind
    };
    bool valid(int kind) const { return kind >= 0 && kind < kKinds; }
    void clearBlock(const Kind& k, float* block) const;
    bool makeClean(Kind& k);
    void release(Kind& k, float* block);

    Kind kinds_[kKinds];
    mutable std::mutex lock_;
    std::atomic<std::uint64_t> shortfalls_{0};
    std::atomic<bool> wanted_{false};
};
