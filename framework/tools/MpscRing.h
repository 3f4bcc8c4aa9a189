// A fixed-capacity ring of small records that any number of threads push
// into and one thread at a time pops from, without a lock: a push takes its
// position with a compare-exchange and publishes its cell with a release
// store of the cell's sequence; the consumer frees the cell for the push one
// round later. Producers keep their own order. The cells are allocated
// once, by the constructor; nothing else allocates.
//
// Threads: push from any thread; pop from the ring's one consumer.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

template <class T>
class MpscRing {
public:
    // Holds capacity records (none when the cells cannot be allocated).
    explicit MpscRing(std::size_t capacity)
        : cells_(new (std::nothrow) Cell[capacity > 0 ? capacity : 1]), capacity_(cells_ ? capacity : 0) {
        for (std::size_t i = 0; i < capacity_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    MpscRing(const MpscRing&) = delete;
    MpscRing& operator=(const MpscRing&) = delete;

    std::size_t capacity() const { return capacity_; }

    // False when the ring is full (the record is not kept).
    bool push(const T& value) {
        if (capacity_ == 0) return false;
        std::size_t position = push_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position % capacity_];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto distance = static_cast<std::ptrdiff_t>(sequence - position);
            if (distance == 0) {
                if (push_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (distance < 0) {
                return false;  // the cell still holds the record of one round before
            } else {
                position = push_.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest record whose push has finished; false when there is none.
    bool pop(T& value) {
        if (capacity_ == 0) return false;
        Cell& cell = cells_[pop_ % capacity_];
        if (cell.sequence.load(std::memory_order_acquire) != pop_ + 1) return false;
        value = cell.value;
        cell.sequence.store(pop_ + capacity_, std::memory_order_release);
        ++pop_;
        return true;
    }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        T value{};
    };
    std::unique_ptr<Cell[]> cells_;
    std::size_t capacity_;
    std::atomic<std::size_t> push_{0};
    std::size_t pop_ = 0;  // consumer only
};
