#include "framework/tools/CmdBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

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
    records_ = new (std::nothrow) BufferedCommand[static_cast<std::size_t>(capacity_) + 1];
    if (!records_) capacity_ = 1;  // holds nothing: every push fails
}

CmdBuffer_c::~CmdBuffer_c() {
    clear();
    delete[] records_;
}

bool CmdBuffer_c::push(BufferedCommand command, int mode) {
    if (command.type == 0 || !records_ || mode < kReplace || mode > kAppend) {
        command.releaseText();
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (mode == kUnique && containsLocked(command)) {
        command.releaseText();
        return true;
    }
    if (mode == kReplace) removeEqualLocked(command);
    const int after = next(write_);
    if (after == read_) {
        command.releaseText();
        return false;
    }
    records_[write_] = command;
    write_ = after;
    return true;
}

bool CmdBuffer_c::pop(BufferedCommand& command) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!records_ || read_ == write_) return false;
    command = records_[read_];
    records_[read_] = BufferedCommand();
    read_ = next(read_);
    return true;
}

bool CmdBuffer_c::contains(const BufferedCommand& command) {
    std::lock_guard<std::mutex> guard(mutex_);
    return containsLocked(command);
}

bool CmdBuffer_c::containsLocked(const BufferedCommand& command) const {
    for (int i = read_; records_ && i != write_; i = next(i))
        if (records_[i].equals(command)) return true;
    return false;
}

void CmdBuffer_c::removeEqual(const BufferedCommand& command) {
    std::lock_guard<std::mutex> guard(mutex_);
    removeEqualLocked(command);
}

void CmdBuffer_c::removeEqualLocked(const BufferedCommand& command) {
    if (!records_) return;
    int kept = read_;
    for (int i = read_; i != write_; i = next(i)) {
        if (records_[i].equals(command)) {
            records_[i].releaseText();
            continue;
        }
        if (kept != i) records_[kept] = records_[i];
        kept = next(kept);
    }
    for (int i = kept; i != write_; i = next(i)) records_[i] = BufferedCommand();
    write_ = kept;
}

void CmdBuffer_c::purgeType(char type) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!records_ || read_ < 0 || read_ >= capacity_ || write_ < 0 || write_ >= capacity_) return;
    for (int i = read_; i != write_; i = next(i)) {
        if (records_[i].type != type) continue;
        records_[i].releaseText();
        records_[i].type = 0;
    }
}

void CmdBuffer_c::clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!records_) return;
    for (int i = read_; i != write_; i = next(i)) {
        records_[i].releaseText();
        records_[i] = BufferedCommand();
    }
    read_ = write_ = 0;
}

int CmdBuffer_c::size() {
    std::lock_guard<std::mutex> guard(mutex_);
    return write_ >= read_ ? write_ - read_ : write_ + capacity_ - read_;
}
