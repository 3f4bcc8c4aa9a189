// The lines of the long-line effects after their tail has died away: they
// are cleared over the silence that follows, a piece per chunk, and a sound
// that comes back before they are all clean meets clean lines all the same,
// whether the silence came in chunks of the tail path or in one stretch of
// a silent layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/Delay2.h"
#include "modules/variators/DelayStereo.h"
#include "modules/variators/Reverb2.h"

namespace {

constexpr float kRate = 192000.0f;
constexpr int kChunk = 64;

// A chunk with the input bus left unwritten: the tail path.
template <class E>
bool silentChunk(EffectBench<E>& b, int frames) {
    b.rig().input().beginBlock(frames);
    b.rig().output().beginBlock(frames);
    return b.part().processWithTail(false, frames);
}

struct Gap {
    const char* name;
    std::int64_t frames;  // after the chunk where the tail ended
    bool asOneStretch;    // passed by a silent layer in one call
};

// The largest output while the effect is fed silence (written) for `listen`
// frames after a burst, its tail and a gap.
// A long ringing tail for each kind.
template <class E>
void ringLong(EffectBench<E>& b) {
    if constexpr (requires { E::kFeed; }) b.set(E::kFeed, 70);
    if constexpr (requires { E::kRevTime; }) b.set(E::kRevTime, 30);
}

template <class E>
float remnant(const Gap& gap, int listen) {
    EffectBench<E> b(kRate);
    ringLong(b);
    std::vector<float> burst(static_cast<std::size_t>(kRate / 20));
    std::uint32_t seed = 7;
    for (float& x : burst) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(seed)) / 4.3e9f;
    }
    b.run(burst, kChunk);
    const double longest = b.part().getTailTime() * kRate / kChunk + 2;
    int chunks = 0;
    while (silentChunk(b, kChunk)) {
        if (++chunks > longest) {
            ADD_FAILURE() << "the tail never ends";
            return 1.0f;
        }
    }
    if (gap.asOneStretch)
        b.part().passSilence(gap.frames);
    else
        for (std::int64_t f = 0; f < gap.frames; f += kChunk) silentChunk(b, kChunk);
    const StereoSignal out = b.run(std::vector<float>(static_cast<std::size_t>(listen), 0.0f), kChunk);
    float most = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i)
        most = std::max({most, std::fabs(out.left[i]), std::fabs(out.right[i])});
    return most;
}

const Gap kGaps[] = {
    {"sound again in the next chunk", 0, false},
    {"after a few chunks", 8 * kChunk, false},
    {"after a second in chunks", static_cast<std::int64_t>(kRate), false},
    {"a few chunks as one stretch", 8 * kChunk, true},
    {"ten seconds as one stretch", static_cast<std::int64_t>(kRate) * 10, true},
};

template <class E>
void expectCleanLines(int listen) {
    for (const Gap& gap : kGaps) {
        SCOPED_TRACE(gap.name);
        // What the lines hold when the tail ends comes out at some 5e-6 and
        // more; clean lines give their anti-denormal fill, some 5e-8.
        EXPECT_LT(remnant<E>(gap, listen), 5e-7f);
    }
}

}  // namespace

TEST(EffectTailLines, ADelayThatSoundsAgainMeetsCleanLines) {
    expectCleanLines<Delay2_c>(static_cast<int>(kRate * 1.5f));
}

TEST(EffectTailLines, AStereoDelayThatSoundsAgainMeetsCleanLines) {
    expectCleanLines<DelayStereo_c>(static_cast<int>(kRate * 3.0f));
}

TEST(EffectTailLines, AReverbThatSoundsAgainMeetsCleanLines) {
    expectCleanLines<Reverb2_c>(static_cast<int>(kRate * 0.3f));
}
