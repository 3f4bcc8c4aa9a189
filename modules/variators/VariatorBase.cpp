#include "modules/variators/VariatorBase.h"

#include <algorithm>

#include "framework/audio/InBuffer2.h"

VariatorBase_c::VariatorBase_c() { routesAtNoteStart_ = true; }

bool VariatorBase_c::isWritten(const InBuffer2_c* bus) {
    return bus != nullptr && bus->lastWrite() != InBuffer2_c::kNothing;
}

bool VariatorBase_c::processWithTail(bool inputActive, int count) {
    // A part that has not sounded since it joined has no tail of its own:
    // what it rang before it left is not played again, and its next sound
    // starts fresh. Else that tail would run in whole chunks and leave the
    // part standing still (it does not run with time yet) where the host's
    // blocks happened to end it.
    if (!isRunning()) {
        wasActive_ = false;
        tailCount_ = 0;
    }
    if (inputActive) {
        clearPendingLines(kLinesClean);
        if (!wasActive_ && tailCount_ <= 0) beginSound();
        wasActive_ = true;
        running_.store(true, std::memory_order_relaxed);
        render(count);
        return true;
    }
    const bool stopped = wasActive_;
    if (wasActive_) {
        // Single precision, truncated toward zero; a tail too long to count
        // in 32 bits (or a rate not yet set) is held inside the range.
        const float samples = getTailTime() * sampleRate_;
        constexpr float kLargest = 2147483520.0f;  // the largest float below 2^31
        if (samples >= kLargest)
            tailCount_ = static_cast<std::int32_t>(kLargest);
        else if (samples > 0.0f)
            tailCount_ = static_cast<std::int32_t>(samples);
        else
            tailCount_ = 0;
    }
    wasActive_ = false;
    const bool pending = tailCount_ > 0;
    if (pending) {
        render(count);
        // tailCount_ >= 1 here, so subtracting any non-negative count cannot wrap.
        if (count > 0) tailCount_ -= count;
        if (tailCount_ <= 0) endTail();
    } else {
        if (stopped) endTail();
        if (count > 0) passSilence(count);
    }
    return pending;
}

void VariatorBase_c::passSilence(std::int64_t frames) {
    if (frames <= 0) return;
    const auto most = static_cast<std::uint64_t>(frames) * kClearedPerFrame;
    clearPendingLines(most > kLinesClean ? kLinesClean : static_cast<std::size_t>(most));
    if (isRunning()) advanceSilence(frames);
}

void VariatorBase_c::clearSpan(const LineSpan& span, std::size_t from, std::size_t to) {
    if (!span.data) return;
    to = std::min(to, span.floats);
    if (span.fill == 0.0f) {
        std::fill(span.data + std::min(from, to), span.data + to, 0.0f);
        return;
    }
    std::size_t i = from;
    if (i < to && (i & 1)) span.data[i++] = -span.fill;
    for (; i + 1 < to; i += 2) {
        span.data[i] = span.fill;
        span.data[i + 1] = -span.fill;
    }
    if (i < to) span.data[i] = span.fill;
}

void VariatorBase_c::clearPendingLines(std::size_t most) {
    if (linesCleared_ == kLinesClean) return;
    // The span as it stands now: lines given back meanwhile need nothing
    // (a block is clean when taken), and a fresh block is clean already.
    const LineSpan span = tailLines();
    if (!span.data || linesCleared_ >= span.floats) {
        linesCleared_ = kLinesClean;
        return;
    }
    const std::size_t end = span.floats - linesCleared_ <= most ? span.floats : linesCleared_ + most;
    clearSpan(span, linesCleared_, end);
    linesCleared_ = end >= span.floats ? kLinesClean : end;
}

void VariatorBase_c::render(int) {}

void VariatorBase_c::processFromInput(int count) {
    if (!input_) return;
    processWithTail(isWritten(input_), count);
}

void VariatorBase_c::passThrough(int count) {
    if (!input_ || !outputA_ || !isWritten(input_)) return;
    outputA_->mixFrom(input_, count, false, nullptr);
}

void VariatorBase_c::setDualInputMode(int mode) { dualInputMode_ = mode; }

float VariatorBase_c::getTailTime() const { return kDefaultTailSeconds; }

void VariatorBase_c::beginSound() { freshStart_ = true; }

void VariatorBase_c::advanceSilence(std::int64_t) {}

void VariatorBase_c::endTail() {
    if (tailLines().floats == 0) {
        clearBuffers();
        return;
    }
    clearLineState();
    linesCleared_ = 0;
}

void VariatorBase_c::cutTail() {
    if (!wasActive_ && tailCount_ <= 0) return;  // silent, its lines cleared or clearing
    wasActive_ = false;
    tailCount_ = 0;
    endTail();
}

void VariatorBase_c::enableProcessing() {
    running_.store(false, std::memory_order_relaxed);
    Part_c::enableProcessing();
}

std::size_t VariatorBase_c::memoryNeed(float) const { return 0; }

void VariatorBase_c::handMemory() {}

void VariatorBase_c::takeMemory(float*) {}

float* VariatorBase_c::giveBackMemory() { return nullptr; }

bool VariatorBase_c::hasMemory() const { return true; }

float VariatorBase_c::memoryFill() const { return 0.0f; }
