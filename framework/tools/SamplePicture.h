// A picture of a row of samples that one thread rewrites while others copy
// it, for a display drawn on the user-interface side from samples that the
// audio side updates (the wave of a wave ROM slot). Published whole: the
// writer counts a sequence up before and after it writes (odd while it
// writes), and a copy made while the count was odd or moved is refused, so
// a copy is never half old, half new; the reader tries again at its next
// draw. The samples are atomic words: no thread waits, nothing allocates.
//
// Threads: publish from one thread at a time (the owner serialises its
// writers); copyTo from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

class SamplePicture {
public:
    static constexpr int kSamples = 1024;

    // The first count samples (at most kSamples; the rest read 0).
    void publish(const float* samples, int count) {
        count = samples ? std::clamp(count, 0, kSamples) : 0;
        const std::uint32_t start = sequence_.load(std::memory_order_relaxed);
        sequence_.store(start + 1, std::memory_order_relaxed);
        // Each sample is released after the odd count: a reader that takes
        // one of them also sees the count moved.
        for (int i = 0; i < kSamples; ++i)
            samples_[static_cast<std::size_t>(i)].store(i < count ? samples[i] : 0.0f, std::memory_order_release);
        sequence_.store(start + 2, std::memory_order_release);
    }

    // Copies the first count samples; false, with out unreliable, when a
    // publish ran meanwhile.
    bool copyTo(float* out, int count) const {
        count = std::clamp(count, 0, kSamples);
        const std::uint32_t before = sequence_.load(std::memory_order_acquire);
        if (before % 2 != 0) return false;
        for (int i = 0; i < count; ++i) out[i] = samples_[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
        return sequence_.load(std::memory_order_relaxed) == before;
    }

private:
    std::atomic<std::uint32_t> sequence_{0};
    std::array<std::atomic<float>, kSamples> samples_{};
};
