// Test signals for the render checks: stereo at 44,100 Hz from a function of
// (frame, channel).
#pragma once

#include <cstdint>
#include <functional>

#include "tools/compare/WavCompare.h"

namespace testsignal {

constexpr double kRate = 44100.0;

inline wavcompare::Signal stereo(const std::function<double(std::int64_t, int)>& sample, std::int64_t frames) {
    wavcompare::Signal signal;
    signal.channels = 2;
    signal.sampleRate = kRate;
    signal.samples.reserve(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) signal.samples.push_back(static_cast<float>(sample(i, c)));
    return signal;
}

}  // namespace testsignal
