#include "framework/tools/CmdBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// Looks at a cell not yet seen free before a push gives up (see push).
constexpr int kStaleLooks = 64;
}  // namespace

bool BufferedCommand::equals(const BufferedCommand& other) const {
    if (type == cmd::kHostProgramChange && other.type == cmd::kHostProgramChange) return true;
    return type == other.type && a == other.a && b == other.b && c == other.c && pointer1 == other.pointer1 &&
           pointer2 == other.pointer2 && std::memcmp(midi, other.midi, sizeof(midi)) == 0;
}

void BufferedCommand::releaseText() {
    if (ownsText) delete[] static_cast<char*>(pointer1);
    if (ownsText) pointer1 = nullptr;
    ownsText = false;
}

CmdBuffer_c::CmdBuffer_c(int capacity) : capacity_(std::max(capacity, 1)) {
    records_ = new (std::nothrow) BufferedCommand[static_cast<std::size_t>(capacity_)];
    cells_ = new (std::nothrow) Cell[static_cast<std::size_t>(capacity_)];
    if (!records_ || !cells_) {
        delete[] records_;
        delete[] cells_;
        records_ = nullptr;
        cells_ = nullptr;
        capacity_ = 1;  // holds nothing: every push fails
        return;
    }
    for (int i = 0; i < capacity_; ++i)
        cells_[i].sequence.store(static_cast<std::size_t>(i), std::memory_order_relaxed);
}

CmdBuffer_c::~CmdBuffer_c() {
    clear();
    delete[] records_;
    delete[] cells_;
}

// A bounded multi-producer ring: a cell whose sequence equals a position is
// free for the push that takes that position; the push publishes it with
// sequence position + 1, and the consumer frees it for the push one round
// later. The reservation keeps every push within capacity - 1 commands, so
// a reserved push always finds its cell freed.
bool CmdBuffer_c::push(BufferedCommand command, int mode) {
    if (command.type == 0 || !cells_ || mode < kReplace || mode > kAppend) {
        command.releaseText();
        return false;
    }
    if (reserved_.fetch_add(1, std::memory_order_acq_rel) >= capacity_ - 1) {
        reserved_.fetch_sub(1, std::memory_order_acq_rel);
        command.releaseText();
        return false;
    }
    const auto cellCount = static_cast<std::size_t>(capacity_);
    std::size_t position = pushPosition_.load(std::memory_order_relaxed);
    int staleLooks = 0;
    for (;;) {
        Cell& cell = cells_[position % cellCount];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto distance = static_cast<std::ptrdiff_t>(sequence - position);
        if (distance == 0) {
            if (pushPosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.command = command;
                cell.mode = mode;
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (distance < 0) {
            // The reservation means the consumer has taken this cell's last
            // round in; its release may not be visible here yet. Look again
            // a bounded number of times, then give up as full.
            if (++staleLooks > kStaleLooks) {
                reserved_.fetch_sub(1, std::memory_order_acq_rel);
                command.releaseText();
                return false;
            }
            position = pushPosition_.load(std::memory_order_relaxed);
        } else {
            position = pushPosition_.load(std::memory_order_relaxed);
        }
    }
}

void CmdBuffer_c::takeInPushes() {
    if (!cells_) return;
    const auto cellCount = static_cast<std::size_t>(capacity_);
    for (;;) {
        Cell& cell = cells_[takePosition_ % cellCount];
        if (cell.sequence.load(std::memory_order_acquire) != takePosition_ + 1) return;  // none finished
        const BufferedCommand command = cell.command;
        const int mode = cell.mode;
        cell.command = BufferedCommand();
        cell.sequence.store(takePosition_ + cellCount, std::memory_order_release);
        ++takePosition_;
        appendTaken(command, mode);
    }
}

void CmdBuffer_c::appendTaken(const BufferedCommand& command, int mode) {
    if (mode == kUnique && containsTaken(command)) {
        BufferedCommand dropped = command;
        dropped.releaseText();
        reserved_.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    if (mode == kReplace) removeEqualTaken(command);
    // Room is certain: taken and waiting commands together stay below capacity.
    records_[write_] = command;
    write_ = next(write_);
}

bool CmdBuffer_c::pop(BufferedCommand& command) {
    takeInPushes();
    if (!records_ || read_ == write_) return false;
    command = records_[read_];
    records_[read_] = BufferedCommand();
    read_ = next(read_);
    reserved_.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

bool CmdBuffer_c::contains(const BufferedCommand& command) {
    takeInPushes();
    return containsTaken(command);
}

bool CmdBuffer_c::containsTaken(const BufferedCommand& command) const {
    for (int i = read_; records_ && i != write_; i = next(i))
        if (records_[i].equals(command)) return true;
    return false;
}

void CmdBuffer_c::removeEqual(const BufferedCommand& command) {
    takeInPushes();
    removeEqualTaken(command);
}

int CmdBuffer_c::removeEqualTaken(const BufferedCommand& command) {
    if (!records_) return 0;
    int removed = 0;
    int kept = read_;
    for (int i = read_; i != write_; i = next(i)) {
        if (records_[i].equals(command)) {
            records_[i].releaseText();
            ++removed;
            continue;
        }
        if (kept != i) records_[kept] = records_[i];
        kept = next(kept);
    }
    for (int i = kept; i != write_; i = next(i)) records_[i] = BufferedCommand();
    write_ = kept;
    reserved_.fetch_sub(removed, std::memory_order_acq_rel);
    return removed;
}

void CmdBuffer_c::purgeType(char type) {
    takeInPushes();
    if (!records_) return;
    for (int i = read_; i != write_; i = next(i)) {
        if (records_[i].type != type) continue;
        records_[i].releaseText();
        records_[i].type = 0;
    }
}

void CmdBuffer_c::clear() {
    takeInPushes();
    if (!records_) return;
    int removed = 0;
    for (int i = read_; i != write_; i = next(i)) {
        records_[i].releaseText();
        records_[i] = BufferedCommand();
        ++removed;
    }
    read_ = write_ = 0;
    reserved_.fetch_sub(removed, std::memory_order_acq_rel);
}

int CmdBuffer_c::size() {
    takeInPushes();
    return write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_;
}
