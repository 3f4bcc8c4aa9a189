// Every per-voice processor renders finite output within a stated ceiling
// for a saw of amplitude up to 32, with the resonance held at its top and
// swept over its range while the cutoff sweeps, at every sample rate from
// 22,050 to 384,000 Hz and in calls of 1, 7, 8, 13 and 256 frames.
//
// Ceilings, for input amplitude A and level 1 (pan gains at most 2):
//   state-variable: the first stage's band-pass grows to at most
//     (0.7 A + 0.75) / d with damping d >= 0.01; a second stage with damping
//     1 adds a factor below 4; output gain 1.42:  2 x 1.42 x 4 x (A + 1) / 0.01
//   ladder low-pass: the output stage is a soft clip (|y| <= 0.9428) times
//     the level 8:  2 x 8 x 0.9428; band-pass: eight sections of unit
//     gain (high-pass sections 2) at level 16:  2 x 16 x 8 x A; high-pass:
//     a ring within +-1 and two sections:  2 x 0.5 x 4 x (A + 1)
//   multi-slope: the shaper grows about 0.2 z for large z; the sections keep
//     the loop below unity for large signals:  2 x 64 x (A + 1)
//   comb: the ring within +-0.9428 plus A / 4, at level 4:  2 x 4 x (A / 4 + 0.9428)
//   saturator: hard |x| + 0.4, soft |x| + 0.5, fold 1, cubic 1.6818 A^3 + A
//   balance split: A
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "VariatorRig.h"
#include "modules/variators/FilterCM.h"
#include "modules/variators/FilterMoog.h"
#include "modules/variators/FilterSV3.h"
#include "modules/variators/FilterSaturator.h"
#include "modules/variators/FilterXM.h"
#include "modules/variators/Pan.h"
#include "support/PartFixture.h"

namespace {

enum Kind {
    kSv3Static,
    kSv3Mono,
    kSv3Stereo,
    kSv3Dual,
    kLadder,
    kMultiModulated,
    kMultiStatic,
    kComb,
    kSaturator,
    kSplit,
    kKindCount,
};

const char* const kKindNames[kKindCount] = {"SV3Static", "SV3Mono",     "SV3Stereo", "SV3Dual",   "Ladder",
                                            "MultiMod",  "MultiStatic", "Comb",      "Saturator", "Split"};

struct StressCase {
    Kind kind;
    float rate;
    int block;
};

// Frames per render; calls of a single frame cost the most, so they render fewer.
constexpr int kFrames = 4096;
constexpr int kSingleFrames = 1024;

std::vector<float> saw(int frames, float rate, float hz, float amplitude) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    double phase = 0.0;
    for (auto& v : x) {
        v = static_cast<float>((2.0 * phase - 1.0) * amplitude);
        phase += hz / rate;
        phase -= std::floor(phase);
    }
    return x;
}

// Cutoff sweeps up and down (and jumps), resonance held at 1 or swept 0..1;
// level 1; pan and balance swing across their range.
VariatorRig::StreamFn stress(bool sweepResonance) {
    return [sweepResonance](int s, long frame) -> float {
        const double t = static_cast<double>(frame) / kFrames;
        switch (s) {
            case VariatorTone_c::kCutoff:
                return static_cast<float>(frame % 1500 < 100 ? 1.0 : 0.5 + 0.5 * std::sin(9.0 * t));
            case VariatorTone_c::kResonance:
                return sweepResonance ? static_cast<float>(std::fmod(3.0 * t, 1.0)) : 1.0f;
            case VariatorTone_c::kLevel:
                return 1.0f;
            case VariatorTone_c::kPan:
                return static_cast<float>(std::sin(5.0 * t));
            case VariatorTone_c::kDrive:
                return static_cast<float>(2.0 * std::fmod(2.0 * t, 1.0));
            default:
                return static_cast<float>(std::cos(7.0 * t));
        }
    };
}

struct Check {
    std::string label;
    double ceiling;
    double loudest = 0.0;
    void take(const StereoSignal& out) {
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << label << " frame " << i;
            loudest = std::max(
                {loudest, static_cast<double>(std::fabs(out.left[i])), static_cast<double>(std::fabs(out.right[i]))});
        }
        ASSERT_LE(loudest, ceiling) << label;
    }
};

// Renders one processor of class P with the given type over both resonance
// modes and both amplitudes.
// One rig and one set of input signals serve every render of a case.
struct Bench {
    Bench(float rate, int frames)
        : quiet(saw(frames, rate, 441.0f, 1.0f)),
          loud(saw(frames, rate, 441.0f, 32.0f)),
          quietSecond(saw(frames, rate, 97.0f, 1.0f)),
          loudSecond(saw(frames, rate, 97.0f, 32.0f)) {}
    VariatorRig rig;
    std::vector<float> quiet, loud, quietSecond, loudSecond;
};

template <class P>
void stressPart(const StressCase& c, Bench& bench, int typeIndex, int type, double (*ceiling)(double amplitude),
                const std::function<void(P&, VariatorRig&)>& setUp, const char* what) {
    VariatorRig& rig = bench.rig;
    for (const float amplitude : {1.0f, 32.0f}) {
        for (const bool sweep : {false, true}) {
            PartFixture<P> fx(c.rate);
            P& part = fx.part();
            if (typeIndex >= 0) fx.setInt(0, typeIndex, type);
            const VariatorRig::StreamFn streams = stress(sweep);
            rig.fillStreams(0, 8, streams);
            setUp(part, rig);
            fx.start(Note_c(72, 100));
            const std::vector<float>& in = amplitude > 1.0f ? bench.loud : bench.quiet;
            const std::vector<float>& in2 = amplitude > 1.0f ? bench.loudSecond : bench.quietSecond;
            Check check{std::string(kKindNames[c.kind]) + " " + what + " type " + std::to_string(type) + " A " +
                            std::to_string(amplitude) + (sweep ? " swept" : " res 1"),
                        ceiling(amplitude)};
            // The saturator works in place on the input bus.
            VariatorRig::Collect collect = nullptr;
            if (c.kind == kSaturator)
                collect = [&rig](StereoSignal& o, long start, int n) {
                    float* p = nullptr;
                    rig.input().monoReadPointer(&p, false, n);
                    std::copy(p, p + n, o.left.begin() + start);
                    std::copy(p, p + n, o.right.begin() + start);
                };
            const StereoSignal out =
                rig.run([&](int n) { part.render(n); }, in, c.block, streams, c.kind == kSv3Stereo ? &in2 : nullptr,
                        c.kind == kSv3Dual ? &in2 : nullptr, collect);
            check.take(out);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

double sv3Ceiling(double a) { return 2.0 * 1.42 * 4.0 * (a + 1.0) / 0.01; }
double ladderCeiling(double a) { return std::max(2.0 * 8.0 * 0.9428, 2.0 * 16.0 * 8.0 * a); }
double multiCeiling(double a) { return 2.0 * 64.0 * (a + 1.0); }
double combCeiling(double a) { return 2.0 * 4.0 * (a / 4.0 + 0.9428) * 1.0001; }
double saturatorCeiling(double a) { return 1.6818 * a * a * a + a + 0.5; }
double splitCeiling(double a) { return a; }

class VariatorStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(VariatorStress, FiniteAndBounded) {
    const StressCase c = GetParam();
    Bench bench(c.rate, c.block == 1 ? kSingleFrames : kFrames);
    switch (c.kind) {
        case kSv3Static:
        case kSv3Mono:
        case kSv3Stereo:
        case kSv3Dual:
            for (int type = FilterSV3_c::kLP12; type <= FilterSV3_c::kBR24; ++type) {
                stressPart<FilterSV3_c>(
                    c, bench, FilterSV3_c::kType, type, sv3Ceiling,
                    [&](FilterSV3_c& f, VariatorRig& rig) {
                        f.setCutoffBound(c.kind != kSv3Static);
                        rig.bind(f, c.kind == kSv3Dual);
                        if (c.kind == kSv3Static) {
                            // Top cutoff, top resonance and full key tracking
                            // (key 72): a coefficient of 2 before its clamp.
                            f.setInt(0, FilterSV3_c::kCutKeyF, 100);
                            f.setInt(0, FilterSV3_c::kResonancePercent, 100);
                        }
                        f.setDualInputMode(c.kind == kSv3Dual ? 1 : 0);
                    },
                    "sv3");
                if (HasFatalFailure()) return;
            }
            break;
        case kLadder:
            for (int type = FilterMoog_c::kLP12; type <= FilterMoog_c::kHP12 + 1; ++type) {
                const bool off = type > FilterMoog_c::kHP12;
                stressPart<FilterMoog_c>(
                    c, bench, FilterMoog_c::kType, off ? FilterMoog_c::kLP24 : type, ladderCeiling,
                    [&](FilterMoog_c& f, VariatorRig& rig) {
                        rig.bind(f);
                        if (off) f.setInt(0, FilterMoog_c::kOffOn, 0);
                    },
                    off ? "ladder off" : "ladder");
                if (HasFatalFailure()) return;
            }
            break;
        case kMultiModulated:
        case kMultiStatic:
            for (int type = FilterXM_c::kLP12; type <= FilterXM_c::kFLAT; ++type) {
                stressPart<FilterXM_c>(
                    c, bench, FilterXM_c::kType, type, multiCeiling,
                    [&](FilterXM_c& f, VariatorRig& rig) {
                        f.setCutoffBound(c.kind == kMultiModulated);
                        rig.bind(f);
                        if (c.kind == kMultiStatic) {
                            f.setInt(0, FilterXM_c::kCutKeyF, 100);
                            f.setInt(0, FilterXM_c::kResonancePercent, 100);
                        }
                    },
                    "multi");
                if (HasFatalFailure()) return;
            }
            break;
        case kComb:
            stressPart<FilterCM_c>(
                c, bench, -1, 0, combCeiling,
                [](FilterCM_c& f, VariatorRig& rig) {
                    f.setInt(0, FilterCM_c::kStereo, 100);
                    rig.bind(f);
                },
                "comb");
            break;
        case kSaturator:
            for (int curve = FilterSaturator_c::kHard; curve <= FilterSaturator_c::kCubic; ++curve) {
                stressPart<FilterSaturator_c>(
                    c, bench, FilterSaturator_c::kType, curve, saturatorCeiling,
                    [](FilterSaturator_c& f, VariatorRig& rig) {
                        rig.bind(f);
                        f.setOutputs(&rig.input(), nullptr);
                    },
                    "saturator");
                if (HasFatalFailure()) return;
            }
            break;
        case kSplit:
            stressPart<Pan_c>(
                c, bench, -1, 0, splitCeiling,
                [](Pan_c& p, VariatorRig& rig) {
                    rig.bind(p);
                    p.setOutputs(&rig.output(), &rig.output());
                },
                "split");
            break;
        default:
            break;
    }
}

std::vector<StressCase> stressCases() {
    std::vector<StressCase> cases;
    for (int k = 0; k < kKindCount; ++k)
        for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f})
            for (const int block : {1, 7, 8, 13, 256}) cases.push_back({static_cast<Kind>(k), rate, block});
    return cases;
}

std::string stressName(const ::testing::TestParamInfo<StressCase>& info) {
    return std::string(kKindNames[info.param.kind]) + "_" + std::to_string(static_cast<int>(info.param.rate)) +
           "_block" + std::to_string(info.param.block);
}

INSTANTIATE_TEST_SUITE_P(KindsRatesBlocks, VariatorStress, ::testing::ValuesIn(stressCases()), stressName);

}  // namespace
