// The bounded ring that carries work between the plug-in's threads: any
// number of threads push records and one thread at a time pops them, and
// nothing waits.
//
// A push takes its position with a compare-exchange and publishes its cell
// with a release store of the cell's sequence; the consumer frees the cell
// for the push one round later. Producers keep their own order. A record
// waiting in the ring may also be looked at and changed in place by any
// thread (visitAt, visitWaiting): the cell's busy flag gives that thread,
// or the consumer, the cell alone, and whoever finds it busy passes it over
// (a pop then answers "none yet", and the record is popped next time), so
// a producer can fold a repeat into the record already waiting instead of
// taking another cell. The cells are allocated once, by the constructor;
// nothing else allocates.
//
// Threads: push, visitAt, visitWaiting and size from any thread; pop from
// the ring's one consumer at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

template <class T>
class MpscRing {
public:
    // Holds capacity records, at least two (none when the cells cannot be
    // allocated): a cell's sequence tells its waiting record from the free
    // cell of the next round only with two cells or more.
    explicit MpscRing(std::size_t capacity)
        : cells_(new (std::nothrow) Cell[capacity > 2 ? capacity : 2]),
          capacity_(cells_ ? (capacity > 2 ? capacity : 2) : 0) {
        for (std::size_t i = 0; i < capacity_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    MpscRing(const MpscRing&) = delete;
    MpscRing& operator=(const MpscRing&) = delete;

    std::size_t capacity() const { return capacity_; }

    // False when the ring is full (the record is not kept). position, when
    // given, receives where the record waits (for visitAt).
    bool push(const T& value, std::size_t* position = nullptr) {
        if (capacity_ == 0) return false;
        std::size_t at = push_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[at % capacity_];
            const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto distance = static_cast<std::ptrdiff_t>(sequence - at);
            if (distance == 0) {
                if (push_.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(at + 1, std::memory_order_release);
                    if (position) *position = at;
                    return true;
                }
            } else if (distance < 0) {
                return false;  // the cell still holds the record of one round before
            } else {
                at = push_.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest record whose push has finished; false when there is none,
    // or while another thread looks at it.
    bool pop(T& value) {
        if (capacity_ == 0) return false;
        Cell& cell = cells_[pop_ % capacity_];
        if (cell.sequence.load(std::memory_order_acquire) != pop_ + 1 || !takeCell(cell)) return false;
        value = cell.value;
        cell.sequence.store(pop_ + capacity_, std::memory_order_release);
        cell.busy.store(false, std::memory_order_release);
        ++pop_;
        popped_.store(pop_, std::memory_order_release);
        return true;
    }

    // Records pushed or being pushed and not yet popped.
    std::size_t size() const {
        const std::size_t popped = popped_.load(std::memory_order_acquire);
        const std::size_t pushed = push_.load(std::memory_order_acquire);
        // Positions count on and wrap: their difference holds across a wrap.
        const std::size_t waiting = pushed - popped;
        return waiting <= capacity_ ? waiting : 0;
    }

    // Calls visit(record) on the record that waits at position (as push gave
    // it), with the cell to itself, and answers what visit answers; false
    // when no record waits there any more or another thread has the cell.
    template <class Visit>
    bool visitAt(std::size_t position, Visit&& visit) {
        if (capacity_ == 0) return false;
        Cell& cell = cells_[position % capacity_];
        if (cell.sequence.load(std::memory_order_acquire) != position + 1 || !takeCell(cell)) return false;
        bool answer = false;
        // The consumer may have popped it between the look and the take.
        if (cell.sequence.load(std::memory_order_acquire) == position + 1) answer = visit(cell.value);
        cell.busy.store(false, std::memory_order_release);
        return answer;
    }

    // Calls visit(record, position) on every waiting record, oldest first,
    // until it answers true (then true). Records popped or held by another
    // thread meanwhile are passed over.
    template <class Visit>
    bool visitWaiting(Visit&& visit) {
        const std::size_t end = push_.load(std::memory_order_acquire);
        const std::size_t from = popped_.load(std::memory_order_acquire);
        // Positions wrap; a consumer that moved past end meanwhile leaves nothing.
        const std::size_t count = end - from;
        for (std::size_t k = 0; k < count && k < capacity_; ++k) {
            const std::size_t at = from + k;
            if (visitAt(at, [&](T& value) { return visit(value, at); })) return true;
        }
        return false;
    }

    // The position the next push takes, at the time of asking.
    std::size_t pushPosition() const { return push_.load(std::memory_order_acquire); }

private:
    struct Cell {
        std::atomic<std::size_t> sequence{0};
        std::atomic<bool> busy{false};
        T value{};
    };
    static bool takeCell(Cell& cell) {
        bool expected = false;
        return cell.busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }

    std::unique_ptr<Cell[]> cells_;
    std::size_t capacity_;
    std::atomic<std::size_t> push_{0};
    std::size_t pop_ = 0;                 // consumer only
    std::atomic<std::size_t> popped_{0};  // pop_, for the other threads
};
