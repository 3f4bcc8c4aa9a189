// Running an effect's control ticks over frames it does not render: the
// frames of silence a layer skips, or a chunk after an effect's tail has
// ended. Its sweeps and counters then stand where rendering those frames
// would have left them, so a note after a silence meets them at the phase
// audio time gives them, however the host cut its blocks.
#pragma once

#include <algorithm>
#include <cstdint>

namespace variator {

// The control ticks that fall in the next `frames` frames when `tickPhase`
// frames (0..divider-1) have passed since the last one: a tick falls on each
// frame where the phase is 0.
inline std::int64_t ticksIn(int tickPhase, std::int64_t frames, int divider) {
    const int first = (divider - tickPhase) % divider;
    return frames > first ? (frames - first - 1) / divider + 1 : 0;
}

// The tick phase `frames` frames later.
inline int tickPhaseAfter(int tickPhase, std::int64_t frames, int divider) {
    return static_cast<int>((tickPhase + frames % divider) % divider);
}

// Runs `ticks` ticks of an LFO's output cells: each adds the slope to the
// value and counts down, and the LFO starts its next segment (next()) when
// the count runs out. Tick by tick, the values are those rendering gives;
// segments that end more than kExactTicks before the last tick are taken
// whole, so that a long silence costs a step per segment.
template <class Next>
void runLfoTicks(float& value, const float& slope, std::int32_t& count, std::int64_t ticks, Next next) {
    constexpr std::int64_t kExactTicks = std::int64_t{1} << 16;
    while (ticks > 0) {
        const std::int64_t segment = count > 1 ? count : 1;
        if (ticks - segment >= kExactTicks) {
            value = static_cast<float>(value + static_cast<double>(slope) * static_cast<double>(segment));
            count = 0;
            ticks -= segment;
            next();
            continue;
        }
        value += slope;
        --ticks;
        if (--count < 1) next();
    }
}

// The frames from now through the end of the `ticks`-th tick to come, when
// `tickPhase` frames have passed since the last one.
inline std::int64_t framesThroughTicks(int tickPhase, std::int64_t ticks, int divider) {
    return (divider - tickPhase) % divider + ticks * divider;
}

// Moves a delay ring's writer on by `frames` frames of silence: what it
// writes over is cleared (the whole ring at most), and the read positions
// move with it, keeping their reach.
template <class Positions, class... Rings>
void skipRing(std::int64_t frames, std::int32_t& writeIndex, std::int32_t mask, Positions& positions,
              Rings*... rings) {
    const std::int64_t size = std::int64_t{mask} + 1;
    const std::int64_t cleared = std::min(frames, size);
    for (std::int64_t n = 0; n < cleared; ++n) ((rings[(writeIndex + n) & mask] = 0.0f), ...);
    const std::int64_t shift = frames % size;
    writeIndex += static_cast<std::int32_t>(shift);
    for (double& p : positions) p += static_cast<double>(shift);
}

}  // namespace variator
