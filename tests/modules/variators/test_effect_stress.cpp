// Every layer effect kind renders finite output within a stated ceiling for
// saws of amplitude 1 and 32 (mono, then a stereo pair, then the tail after
// the input stopped), with its harshest settings and parameter moves while it
// runs, at every sample rate from 22,050 to 384,000 Hz and in calls of 1, 7,
// 8, 13, 256 and 4,096 frames. Under the sanitizers this is also the memory check
// of every kernel.
//
// The case table holds one factory per kind (and per kernel family worth
// stressing); add a kind with a row of kEffectKinds.
//
// Ceilings, for input amplitude A (every kind adds its dry input once):
//   Delay2, no filter or low-pass: the line holds s = (tapL + tapR) x Feed / 2
//     + x, so |line| <= A / (1 - Feed); out <= A + Wet |line|. The low-pass
//     path's offset tracker has a gain up to 1.00005, and its impulse response
//     sums to 2, so twice that is stated for it.
//   Delay2, high-pass: the written value is clamped to +-1: A + Wet (reached:
//     a millionth of slack for the rounding of the sum).
//   DelayStereo: |line| <= A / (1 - Feed) (the cross weights sum to 1); the
//     high-pass on the way out sums to 2 and the low-pass to 1:
//     A + Wet x 2 x A / (1 - Feed); with the filters in the loop twice that.
//   Reverb2: the combs take at most 0.05 A each and hold it within
//     1 / (1 - feedback) (the damping is an average); each all-pass sums to
//     2: A + 2 Wet x 8 x 0.05 A / (1 - feedback) x 2^6.
//   Chorus1: (Dry + 2 (|main| + |cross|)) A <= k (Dry + 2 |w|) A <= 3 A.
//   Chorus2: (1 - 0.6 wet)(1 + 2 wet) A <= 1.41 A.
//   Compressor: the largest gain is the make-up 10^(21.6 / 20) at threshold
//     -24 dB and ratio 10: 12.03 A.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EffectBench.h"
#include "modules/variators/Chorus1.h"
#include "modules/variators/Chorus2.h"
#include "modules/variators/Compressor.h"
#include "modules/variators/Delay2.h"
#include "modules/variators/DelayStereo.h"
#include "modules/variators/Reverb2.h"

namespace {

// One effect under stress, however it is built.
class StressedEffect {
public:
    virtual ~StressedEffect() = default;
    // Renders `left` (with `right` a stereo pair) in calls of `block` frames
    // through the layer's entry, moving parameters as the kind's row says.
    virtual StereoSignal run(const std::vector<float>& left, const std::vector<float>* right, int block) = 0;
    // Calls with an input bus that nobody wrote: the tail.
    virtual StereoSignal tail(int frames, int block) = 0;
};

// A parameter write once the run has passed `at` (0..1) of its frames.
struct Move {
    double at;
    int index;
    int value;
};

template <class P>
class BenchedEffect : public StressedEffect {
public:
    BenchedEffect(float rate, const std::vector<std::pair<int, int>>& settings, bool withLfos, std::vector<Move> moves)
        : bench_(rate, withLfos), moves_(std::move(moves)) {
        for (const auto& [index, value] : settings) bench_.set(index, value);
        bench_.part().restart();
    }

    StereoSignal run(const std::vector<float>& left, const std::vector<float>* right, int block) override {
        long frame = 0;
        const auto total = static_cast<double>(left.size());
        P& p = bench_.part();
        return bench_.rig().runEffect(
            [&](int n) {
                for (const Move& m : moves_)
                    if (frame <= m.at * total && frame + n > m.at * total) bench_.set(m.index, m.value);
                frame += n;
                p.processFromInput(n);
            },
            left, block, right);
    }

    StereoSignal tail(int frames, int block) override {
        VariatorRig& rig = bench_.rig();
        StereoSignal out;
        for (int start = 0; start < frames; start += block) {
            const int n = std::min(block, frames - start);
            rig.input().beginBlock(n);
            rig.output().beginBlock(n);
            bench_.part().processFromInput(n);
            float* l = nullptr;
            float* r = nullptr;
            rig.output().stereoReadPointers(&l, &r, n);
            out.left.insert(out.left.end(), l, l + n);
            out.right.insert(out.right.end(), r, r + n);
        }
        return out;
    }

private:
    EffectBench<P> bench_;
    std::vector<Move> moves_;
};

using Factory = std::function<std::unique_ptr<StressedEffect>(float rate)>;

template <class P>
Factory make(std::vector<std::pair<int, int>> settings, std::vector<Move> moves = {}, bool withLfos = false) {
    return [settings, moves, withLfos](float rate) -> std::unique_ptr<StressedEffect> {
        return std::make_unique<BenchedEffect<P>>(rate, settings, withLfos, moves);
    };
}

struct EffectKind {
    const char* name;
    Factory make;
    double (*ceiling)(double amplitude);
};

using D2 = Delay2_c;
using DS = DelayStereo_c;
using RV = Reverb2_c;
using C1 = Chorus1_c;
using C2 = Chorus2_c;
using CP = Compressor_c;

constexpr double kFeedMax = 0.99;
constexpr double kReverbFeedback = 0.980167;  // 0.001^(0.029 / 10)

const std::vector<std::pair<int, int>> kDelaySettings = {
    {D2::kTime, 10}, {D2::kFeed, 99}, {D2::kWet, 100}, {D2::kModDepth, 990}, {D2::kModRate, 200}};
const std::vector<Move> kDelayMoves = {{0.3, D2::kTime, 50}, {0.6, D2::kTime, 6800}, {0.8, D2::kTime, 10}};

std::vector<std::pair<int, int>> delayWith(int filter) {
    auto s = kDelaySettings;
    s.push_back({D2::kFilter, filter});
    return s;
}

std::vector<std::pair<int, int>> stereoDelayWith(int filtersInFeedback) {
    return {{DS::kSyncL, 3},
            {DS::kSyncR, 3},
            {DS::kTimeL, 1},
            {DS::kTimeR, 3},
            {DS::kFeed, 99},
            {DS::kWet, 100},
            {DS::kStereo, -100},
            {DS::kCrossDelay, 1},
            {DS::kCutLo, 22000},
            {DS::kCutHi, 8},
            {DS::kFiltersInFeedback, filtersInFeedback}};
}

const EffectKind kEffectKinds[] = {
    {"Delay2None", make<D2>(delayWith(0), kDelayMoves), [](double a) { return a + a / (1.0 - kFeedMax); }},
    {"Delay2LowPass", make<D2>(delayWith(-1), kDelayMoves),
     [](double a) { return a + 2.0 * a / (1.0 - kFeedMax * 1.00005); }},
    {"Delay2HighPass", make<D2>(delayWith(100), kDelayMoves), [](double a) { return (a + 1.0) * 1.000001; }},
    {"DelayStereoRaw", make<DS>(stereoDelayWith(0), {{0.5, DS::kTimeL, 7}, {0.7, DS::kStereo, 30}}),
     [](double a) { return a + 2.0 * a / (1.0 - kFeedMax); }},
    {"DelayStereoFiltered", make<DS>(stereoDelayWith(1), {{0.5, DS::kTimeR, 1300}, {0.7, DS::kCrossDelay, 0}}),
     [](double a) { return a + 4.0 * a / (1.0 - kFeedMax); }},
    {"Reverb2",
     make<RV>({{RV::kRevTime, 100},
               {RV::kDamping, 0},
               {RV::kWet, 1000},
               {RV::kDiffusors, 6},
               {RV::kModulation, 1},
               {RV::kModDepth, 20},
               {RV::kPredelay, 0}},
              {{0.4, RV::kPredelay, 125}, {0.6, RV::kDiffusors, 2}, {0.7, RV::kModDepth, 3}}),
     [](double a) { return a + 2.0 * 8.0 * 0.05 * a / (1.0 - kReverbFeedback) * 64.0; }},
    {"Chorus1",
     make<C1>({{C1::kTime, 600},
               {C1::kTimeSpread, 90},
               {C1::kSpeed, 4000},
               {C1::kSpeedSpread, 90},
               {C1::kWet, 100},
               {C1::kDry, 100},
               {C1::kStereo, 0},
               {C1::kMode, 1}},
              {{0.3, C1::kMode, 0}, {0.5, C1::kMode, 1}, {0.6, C1::kTime, 1}, {0.8, C1::kTime, 600}}, true),
     [](double a) { return 3.0 * a; }},
    {"Chorus2", make<C2>({{C2::kTime, 500}, {C2::kSpeed, 4000}, {C2::kWet, 60}}, {{0.5, C2::kTime, 1}}, true),
     [](double a) { return 1.41 * a; }},
    {"Compressor",
     make<CP>({{CP::kRatio, 1000}, {CP::kThreshold, -240}, {CP::kAttack, 1}, {CP::kRelease, 1}, {CP::kOutVol, 0}},
              {{0.5, CP::kAttack, 4000}}),
     [](double a) { return 12.03 * a; }},
};
constexpr int kKindCount = static_cast<int>(sizeof kEffectKinds / sizeof kEffectKinds[0]);

struct StressCase {
    int kind;
    float rate;
    int block;
};

std::vector<float> saw(std::size_t frames, float rate, float hz, float amplitude) {
    std::vector<float> x(frames);
    double phase = 0.0;
    for (auto& v : x) {
        v = static_cast<float>((2.0 * phase - 1.0) * amplitude);
        phase += hz / rate;
        phase -= std::floor(phase);
    }
    return x;
}

class EffectStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(EffectStress, FiniteAndBounded) {
    const StressCase c = GetParam();
    const EffectKind& kind = kEffectKinds[c.kind];
    // Long enough for many passes of the short delays and a few of the combs;
    // calls of a single frame cost the most, so they render less.
    const auto frames = static_cast<std::size_t>(std::max(4096.0f, c.rate * (c.block == 1 ? 0.01f : 0.03f)));
    for (const float amplitude : {1.0f, 32.0f}) {
        const std::unique_ptr<StressedEffect> fx = kind.make(c.rate);
        const double ceiling = kind.ceiling(amplitude);
        const std::vector<float> left = saw(frames, c.rate, 441.0f, amplitude);
        const std::vector<float> right = saw(frames, c.rate, 97.0f, amplitude);
        const StereoSignal outs[] = {fx->run(left, nullptr, c.block), fx->run(left, &right, c.block),
                                     fx->tail(static_cast<int>(frames / 2), c.block)};
        const char* const stage[] = {"mono", "stereo", "tail"};
        for (int s = 0; s < 3; ++s) {
            double loudest = 0.0;
            for (std::size_t i = 0; i < outs[s].left.size(); ++i) {
                const float l = outs[s].left[i];
                const float r = outs[s].right[i];
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r))
                    << kind.name << " A " << amplitude << " " << stage[s] << " frame " << i;
                loudest = std::max({loudest, static_cast<double>(std::fabs(l)), static_cast<double>(std::fabs(r))});
            }
            ASSERT_LE(loudest, ceiling) << kind.name << " A " << amplitude << " " << stage[s];
        }
    }
}

std::vector<StressCase> stressCases() {
    std::vector<StressCase> cases;
    for (int k = 0; k < kKindCount; ++k)
        for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f})
            for (const int block : {1, 7, 8, 13, 256, 4096}) cases.push_back({k, rate, block});
    return cases;
}

std::string stressName(const ::testing::TestParamInfo<StressCase>& info) {
    return std::string(kEffectKinds[info.param.kind].name) + "_" + std::to_string(static_cast<int>(info.param.rate)) +
           "_block" + std::to_string(info.param.block);
}

INSTANTIATE_TEST_SUITE_P(KindsRatesBlocks, EffectStress, ::testing::ValuesIn(stressCases()), stressName);

}  // namespace
