/*
 * Passes small command records through a bounded ring and folds repeats at the push. A record that
 * is no longer wanted is not taken out of the middle: its text is freed and it is overwritten with
 * an empty one of type 0, which keeps its slot until pop discards it. Records have no destructor,
 * so each path that drops one calls releaseText itself.
 */
#include "framework/tools/CmdBuffer.h"

#include <algorithm>
#include <cstring>

// Pointers are compared by address, so two separate copies of the same text count as different
// commands.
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

// ring_ is sized from capacity_, which must therefore stay declared before it.
CmdBuffer_c::CmdBuffer_c(int capacity)
    : capacity_(std::max(capacity, 3)), ring_(static_cast<std::size_t>(capacity_ - 1)) {}

CmdBuffer_c::~CmdBuffer_c() { clear(); }

bool CmdBuffer_c::push(BufferedCommand command, int mode) {
    if (command.type == 0 || mode < kReplace || mode > kAppend) {
        command.releaseText();
        return false;
    }
    if (mode == kUnique &&
        ring_.visitWaiting([&](const BufferedCommand& waiting, std::size_t) { return waiting.equals(command); })) {
        command.releaseText();
        return true;
    }
    // With A, B waiting, pushing A blanks the first and queues the new one behind B; with B, A
    // waiting, the last slot is overwritten and no new slot is used.
    if (mode == kReplace) {
        // The newest record at the start of the walk: a repeat of it takes
        // its place, anything older that equals it is blanked.
        const std::size_t last = ring_.pushPosition() - 1;
        bool replaced = false;
        ring_.visitWaiting([&](BufferedCommand& waiting, std::size_t position) {
            if (!waiting.equals(command)) return false;
            waiting.releaseText();
            if (position == last) {
                waiting = command;
                replaced = true;
                return true;
            }
            waiting = BufferedCommand();
            return false;
        });
        if (replaced) return true;
    }
    // From here the ring's copy carries the text pointer, so only the refused path below may free
    // it.
    if (ring_.push(command)) return true;
    refusals_.fetch_add(1, std::memory_order_relaxed);
    command.releaseText();
    return false;
}

bool CmdBuffer_c::pop(BufferedCommand& command) {
    // A blanked record had its text freed beforehand, so skipping it leaks nothing.
    while (ring_.pop(command))
        if (command.type != 0) return true;
    return false;
}

void CmdBuffer_c::clear() {
    BufferedCommand command;
    while (ring_.pop(command)) command.releaseText();
}

bool CmdBuffer_c::contains(const BufferedCommand& command) {
    return ring_.visitWaiting([&](const BufferedCommand& waiting, std::size_t) { return waiting.equals(command); });
}

void CmdBuffer_c::removeEqual(const BufferedCommand& command) {
    ring_.visitWaiting([&](BufferedCommand& waiting, std::size_t) {
        if (waiting.type != 0 && waiting.equals(command)) {
            waiting.releaseText();
            waiting = BufferedCommand();
        }
        return false;
    });
}

void CmdBuffer_c::purgeType(char type) {
    ring_.visitWaiting([&](BufferedCommand& waiting, std::size_t) {
        if (waiting.type == type) {
            waiting.releaseText();
            waiting = BufferedCommand();
        }
        // Returning false keeps the walk going past a match.
        return false;
    });
}
