// How a parameter write crosses threads. Every write of a map entry in a
// row takes the next serial of that entry and row, and the newest serial
// always wins: a write whose thread may not finish it (the render may not
// change there, or the row's lock is busy where waiting is not allowed) is
// handed to the next block as one record, and the block runs a record only
// while its serial is still the newest of its entry and row and no state
// load has replaced the row's values since it was handed.
//
// A record is whole: it lives in one cell of the plug-in's bounded ring
// (MpscRing.h), written and read by one thread at a time. A record handed
// while an older one of the same entry and row waits takes that one's
// place, so however many writes come between two blocks, each entry and
// row holds one cell and the ring never overflows; an older record never
// replaces a newer one.
//
// Threads: make and clear on the user-interface side while nothing else
// uses the table (open and close hold the audio side still); takeSerial,
// isNewest, handToBlock, supersede and the counts on any thread; runInBlock
// where the block runs (the audio thread inside a block, or the thread
// holding the audio side still), one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/tools/MpscRing.h"

class ParameterWrites {
public:
    // Which write step a record runs (Synth::runWriteStep).
    enum class Origin : std::int16_t {
        kHost = 0,        // the host's or editor's write: entry callback, MIDI feedback, links
        kController = 1,  // a controller's write: entry callback, pairs
        kPlain = 2,       // the value alone (a pair's target)
    };
    struct Record {
        std::int32_t mapIndex = -1;
        std::int32_t row = -1;
        float value = 0.0f;
        std::uint32_t serial = 0;
        std::int32_t hostIndex = -1;
        Origin origin = Origin::kPlain;
        std::uint32_t epoch = 0;  // the row's load count when handed (set by handToBlock)
    };

    // A table for `entries` map entries in `layers` layer rows and one row
    // slot shared by every other row; false, with no table, when memory fails.
    bool make(int entries, int layers);
    void clear();

    // ---- any thread ----
    // The serial of a new write (0 outside the table).
    std::uint32_t takeSerial(int mapIndex, int row);
    // True while no write of the entry and row took a serial after this one.
    bool isNewest(int mapIndex, int row, std::uint32_t serial) const;
    // Counts the state loads of a row: a load into a layer (-1: every row)
    // makes the records handed before it void.
    void supersede(int layer);
    std::uint32_t loadEpoch(int row) const;
    // Hands the write to the next block (see the file comment).
    void handToBlock(Record record);
    // Records waiting for a block.
    int waiting() const { return ring_ ? static_cast<int>(ring_->size()) : 0; }
    // Records the ring could not take (never, with one cell per entry and row
    // and the spare cells for writers racing on one entry).
    std::uint64_t refusals() const { return refusals_.load(std::memory_order_relaxed); }
    // Runs of the block's work (BlockRun) begun and finished: a run
    // numbered after a given begun count started after that count was read.
    std::uint64_t runsBegun() const { return runsBegun_.load(); }
    std::uint64_t runsFinished() const { return runState_.load() >> 32; }
    // True when the last run finished began after `begun` runs had begun
    // and handed none of its records on again: every record that waited
    // when `begun` was read has run (or was voided) by then.
    bool cleanRunSince(std::uint64_t begun) const {
        const std::uint64_t state = runState_.load();
        const std::uint64_t finished = state >> 32;
        return finished > begun && (state & 0xffffffffu) != (finished & 0xffffffffu);
    }
    // Counts one run of the block's work (handed writes and whatever else
    // the block runs with them) for its lifetime, where the block runs.
    class BlockRun {
    public:
        explicit BlockRun(ParameterWrites& writes) : writes_(writes) { writes_.runsBegun_.fetch_add(1); }
        ~BlockRun() { writes_.finishRun(); }
        BlockRun(const BlockRun&) = delete;
        BlockRun& operator=(const BlockRun&) = delete;

    private:
        ParameterWrites& writes_;
    };
    // Inside a run: a record of it is handed on to the next run (its row's
    // lock was busy).
    void noteHandedOn() { runHandedOn_ = true; }

    // ---- where the block runs ----
    // run(record) for every record waiting now whose write is still the
    // newest of its entry and row and not void; a run that hands its write
    // again (its lock was busy) leaves it for the next block.
    template <class Run>
    void runInBlock(Run&& run) {
        for (std::size_t left = ring_ ? ring_->size() : 0; left > 0; --left) {
            Record record;
            if (!ring_->pop(record)) break;
            if (isNewest(record.mapIndex, record.row, record.serial) && record.epoch == loadEpoch(record.row))
                run(record);
        }
    }

private:
    // Cells beyond one per entry and row: writers of one entry and row that
    // hand at the same moment may each take a cell.
    static constexpr std::size_t kSpareCells = 256;
    int slot(int mapIndex, int row) const;
    int rowSlot(int row) const { return row >= 0 && row < layers_ ? row : layers_; }

    int entries_ = 0;
    int layers_ = 0;
    std::unique_ptr<std::atomic<std::uint32_t>[]> serials_;  // per slot
    // Per slot: 1 + the ring position where its record may wait (0: none).
    std::unique_ptr<std::atomic<std::size_t>[]> waitingAt_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> loadEpochs_;  // per row slot
    std::unique_ptr<MpscRing<Record>> ring_;
    std::atomic<std::uint64_t> refusals_{0};
    std::atomic<std::uint64_t> runsBegun_{0};
    // Runs finished (high 32 bits) and the number of the last finished run
    // that handed a record on (low 32 bits), written by the running thread
    // as one word so that a reader sees the two of the same moment.
    std::atomic<std::uint64_t> runState_{0};
    bool runHandedOn_ = false;  // where the block runs
    void finishRun() {
        const std::uint64_t state = runState_.load();
        const std::uint64_t finished = (state >> 32) + 1;
        const std::uint64_t lastHandedOn = runHandedOn_ ? (finished & 0xffffffffu) : (state & 0xffffffffu);
        runHandedOn_ = false;
        runState_.store(finished << 32 | lastHandedOn);
    }
};
