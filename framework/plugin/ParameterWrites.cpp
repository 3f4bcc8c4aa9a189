/*
 * Numbers the writes of each entry and row and keeps those handed to the block in a ring.
 * takeSerial and isNewest use a counter per slot, supersede a counter per row; handToBlock stamps
 * a record with its row's load count, then overwrites the one still waiting or pushes a new cell.
 * Without a table, serials are 0, a write counts as newest and a handed record is ignored.
 */
#include "framework/plugin/ParameterWrites.h"

#include <algorithm>
#include <new>

bool ParameterWrites::make(int entries, int layers) {
    clear();
    entries = std::max(entries, 1);
    layers = std::max(layers, 0);
    const auto slots = static_cast<std::size_t>(entries) * static_cast<std::size_t>(layers + 1);
    serials_.reset(new (std::nothrow) std::atomic<std::uint32_t>[slots]());
    waitingAt_.reset(new (std::nothrow) std::atomic<std::size_t>[slots]());
    loadEpochs_.reset(new (std::nothrow) std::atomic<std::uint32_t>[static_cast<std::size_t>(layers + 1)]());
    ring_.reset(new (std::nothrow) MpscRing<Record>(slots + kSpareCells));
    if (!serials_ || !waitingAt_ || !loadEpochs_ || !ring_ || ring_->capacity() == 0) {
        clear();
        return false;
    }
    entries_ = entries;
    layers_ = layers;
    return true;
}

void ParameterWrites::clear() {
    entries_ = 0;
    layers_ = 0;
    ring_.reset();
    serials_.reset();
    waitingAt_.reset();
    loadEpochs_.reset();
}

int ParameterWrites::slot(int mapIndex, int row) const {
    if (!serials_ || mapIndex < 0 || mapIndex >= entries_) return -1;
    // With 2 layers each entry has 3 slots: entry 2 in row 1 gives 2 * 3 + 1 = 7, while rows -1
    // and 5 both give 8.
    return mapIndex * (layers_ + 1) + rowSlot(row);
}

std::uint32_t ParameterWrites::takeSerial(int mapIndex, int row) {
    const int at = slot(mapIndex, row);
    return at < 0 ? 0 : serials_[at].fetch_add(1) + 1;
}

bool ParameterWrites::isNewest(int mapIndex, int row, std::uint32_t serial) const {
    const int at = slot(mapIndex, row);
    return at < 0 || serials_[at].load() == serial;
}

void ParameterWrites::supersede(int layer) {
    if (!loadEpochs_) return;
    if (layer >= 0 && layer < layers_) {
        loadEpochs_[layer].fetch_add(1);
        return;
    }
    // A layer outside the table, not only -1, counts for every row, the shared slot included.
    for (int row = 0; row <= layers_; ++row) loadEpochs_[row].fetch_add(1);
}

std::uint32_t ParameterWrites::loadEpoch(int row) const { return loadEpochs_ ? loadEpochs_[rowSlot(row)].load() : 0; }

void ParameterWrites::handToBlock(Record record) {
    const int at = slot(record.mapIndex, record.row);
    if (at < 0 || !ring_) return;
    record.epoch = loadEpoch(record.row);
    // The entry's record waiting already takes this one's values, unless it
    // is the newer of the two (serials count on, wrapping).
    const std::size_t hint = waitingAt_[at].load(std::memory_order_acquire);
    // The hint may be stale, since runInBlock pops without resetting it, so the visitor checks
    // that the cell still holds this entry and row.
    const bool folded = hint != 0 && ring_->visitAt(hint - 1, [&](Record& waiting) {
        if (waiting.mapIndex != record.mapIndex || rowSlot(waiting.row) != rowSlot(record.row)) return false;
        // Across the wrap, serial 2 against a waiting 4294967295 gives 3, so the new record wins.
        if (static_cast<std::int32_t>(record.serial - waiting.serial) > 0) waiting = record;
        return true;
    });
    if (folded) return;
    std::size_t position = 0;
    if (ring_->push(record, &position))
        waitingAt_[at].store(position + 1, std::memory_order_release);
    else
        refusals_.fetch_add(1, std::memory_order_relaxed);
}
