/*
 * Queues events in a fixed array in arrival order and fades the old sound out over the new with
 * two tail buffers. While one plays, the other is filled through tailChannel; startTail fades it
 * and makes it the playing one, and mixTail adds it to the outputs across as many blocks as it
 * lasts.
 */
#include "framework/plugin/ProgramSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool ProgramSwitch_c::hold(int frame, const unsigned char message[4]) {
    if (count_ >= kCapacity) {
        droppedEvents_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Event& event = events_[count_++];
    event.frame = std::max(frame, 0);
    std::memcpy(event.message, message, sizeof event.message);
    return true;
}

void ProgramSwitch_c::dropFront(int n) {
    n = std::clamp(n, 0, count_);
    if (n == 0) return;
    std::memmove(events_, events_ + n, sizeof(Event) * static_cast<std::size_t>(count_ - n));
    count_ -= n;
}

void ProgramSwitch_c::endBlock(int frames) {
    // After a block of 256 frames, an event at 300 moves to 44 and one at 100 to 0.
    for (int i = 0; i < count_; ++i) events_[i].frame = std::max(events_[i].frame - std::max(frames, 0), 0);
}

int ProgramSwitch_c::tailFrames(double sampleRate) {
    if (!(sampleRate > 0.0)) return 0;
    // At 44100 Hz, 0.003 s is 132.3 frames, rounded up to 133.
    return std::clamp(static_cast<int>(std::ceil(kTailSeconds * sampleRate)), 1, kMaxTailFrames);
}

// A raised cosine from 1 down to 0 over the tail: its steepest step,
// pi / (2 (n + 1)) of the level, stays below a low note's own steps.
void ProgramSwitch_c::startTail(int frames, int channels) {
    auto& tail = tails_[1 - playing_];
    const auto& before = tails_[playing_];
    const int length = std::clamp(frames, 0, kMaxTailFrames);
    const int count = std::clamp(channels, 0, kTailChannels);
    if (length != fadeLength_) {
        constexpr double kPi = 3.14159265358979323846;
        // The end points 1 and 0 are left out: for length 3 the gains are about 0.854, 0.5 and
        // 0.146.
        for (int k = 0; k < length; ++k)
            fade_[k] = static_cast<float>(0.5 * (1.0 + std::cos(kPi * (k + 1) / (length + 1))));
        fadeLength_ = length;
    }
    for (int c = 0; c < count; ++c)
        for (int k = 0; k < length; ++k) tail[c][k] *= fade_[k];
    // The playing tail's rest is added after the fade, as it was already faded when it started.
    const int left = std::min(std::max(tailLength_ - tailPosition_, 0), length);
    for (int c = 0; c < std::min(count, tailChannels_); ++c)
        for (int k = 0; k < left; ++k) tail[c][k] += before[c][tailPosition_ + k];
    playing_ = 1 - playing_;
    tailLength_ = length;
    tailChannels_ = count;
    tailPosition_ = 0;
}

void ProgramSwitch_c::mixTail(float* const* outputs, int channels, int frames) {
    if (!tailActive() || !outputs) return;
    const int n = std::min(frames, tailLength_ - tailPosition_);
    for (int c = 0; c < std::min(channels, tailChannels_); ++c) {
        float* out = outputs[c];
        if (!out) continue;
        for (int k = 0; k < n; ++k) out[k] += tails_[playing_][c][tailPosition_ + k];
    }
    // Moved once after the loop, since all channels read from the same position.
    tailPosition_ += std::max(n, 0);
}
