// Every per-layer effect kind renders finite output within a stated ceiling
// for a saw of amplitude A up to 32 (mono and stereo), in its most demanding
// settings, at every sample rate from 22,050 to 384,000 Hz and in calls of
// 1, 7, 8, 13 and 256 frames. One table row per kind: its name, the number
// of settings it is stressed with, a factory that builds the effect at a
// rate in one setting, and its ceiling.
//
// Ceilings (L the level gain, at most 1, or 2 for the wah):
//   flanger: the ring holds at most A / (1 - |fb|), each tap at most twice
//     that (pan gains below 2):  A (1 + 2 |wet| / (1 - |fb|))
//   phaser: the shaped chain output m is clipped to 0.9428, the output is
//     (m wet + 0.05 A) (2 - wet) 10:  20 (0.9428 + 0.05 A)
//   crusher: the quantizer gives at most 2 (A + 3) (auto volume: the peak
//     times 2 x 3); the filter's resonance peak is 1 / damping = 100 at the
//     damping floor, twice that for transients:  200 x 6 (A + 3) + A
//   step gate: gains settle toward 0..1 with the smoothing factor held at
//     0.05, where the per-frame approach is critically damped:  1.1 A
//   layer filter, wah: the band-pass limit holds |bp| <= 2.72 before each
//     step, and lp' = (1 - g^2) lp + g (1 - g d) bp + g^2 u keeps |lp| <=
//     2.72 / g_min + |u|, g_min = 0.001 (filter) or 0.00025 (wah); hp and
//     the new bp follow:  L (2 M + |u| + 5.44) + L A with M that bound.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LayerEffectRig.h"
#include "framework/parts/NoteValues.h"
#include "modules/variators/CrushX.h"
#include "modules/variators/Flanger1.h"
#include "modules/variators/Gator.h"
#include "modules/variators/GloFil.h"
#include "modules/variators/Phaser1.h"
#include "modules/variators/WahWah.h"

namespace {

// An effect bound to its buses, rendered as the layer does.
class StressTarget {
public:
    virtual ~StressTarget() = default;
    virtual StereoSignal run(const std::vector<float>& left, const std::vector<float>* right, int block) = 0;
};

template <class E>
class RigTarget : public StressTarget {
public:
    explicit RigTarget(float rate) : rig(rate) {}
    StereoSignal run(const std::vector<float>& left, const std::vector<float>* right, int block) override {
        return rig.run(left, block, right);
    }
    LayerEffectRig<E> rig;
};

// The host for the step gate: transport running, at a new position in every call.
struct JumpingHost : SongPositionSource_i {
    bool songPosition(int& barLength, int& position) override {
        barLength = 88200;
        position = (calls++ * 7919) % 88200;
        return true;
    }
    int calls = 0;
};

template <class E>
class GateTarget : public RigTarget<E> {
public:
    explicit GateTarget(float rate) : RigTarget<E>(rate) {}
    JumpingHost host;
};

struct EffectFactory {
    const char* name;
    int settings;
    std::unique_ptr<StressTarget> (*make)(float rate, int setting);
    double (*ceiling)(double amplitude, int setting);
};

// ---------------------------------------------------------------- flanger

std::unique_ptr<StressTarget> makeFlanger(float rate, int setting) {
    auto t = std::make_unique<RigTarget<Flanger1_c>>(rate);
    auto& r = t->rig;
    r.set(Flanger1_c::kWet, 100);
    r.set(Flanger1_c::kFeed, 999);
    r.set(Flanger1_c::kTimeDepth, 999);
    r.set(Flanger1_c::kPanDepth, 999);
    r.set(Flanger1_c::kFrequency, setting == 2 ? 18 : kNoteValueOff);  // 1/64
    r.set(Flanger1_c::kModRate, 5000);
    r.set(Flanger1_c::kPhase, setting == 0 ? 180 : 90);
    r.set(Flanger1_c::kTime, setting == 1 ? 1 : 8500);
    r.set(Flanger1_c::kInvertFeed, setting == 1 ? 1 : 0);
    r.set(Flanger1_c::kInvertWet, setting == 1 ? 1 : 0);
    r.effect().restart();
    return t;
}
double flangerCeiling(double a, int setting) {
    const double fb = setting == 1 ? 0.999 : 0.999 * 0.975;
    return a * (1.0 + 2.0 / (1.0 - fb)) * 1.001 + 1e-5;
}

// ---------------------------------------------------------------- phaser

std::unique_ptr<StressTarget> makePhaser(float rate, int setting) {
    auto t = std::make_unique<RigTarget<Phaser1_c>>(rate);
    auto& r = t->rig;
    r.addLfo([](Phaser1_c& p) { return &p.lfo(); });
    r.set(Phaser1_c::kFeedback, 99);
    r.set(Phaser1_c::kDepth, 99);
    r.set(Phaser1_c::kSpeed, 1000);
    r.set(Phaser1_c::kStages, setting == 0 ? 9 : setting == 1 ? 1 : 5);
    r.set(Phaser1_c::kCenter, setting == 1 ? 100 : 10000);
    r.set(Phaser1_c::kStereo, setting == 0 ? 100 : setting == 1 ? 0 : 30);
    r.set(Phaser1_c::kInvert, setting == 1 ? 0 : 1);
    r.set(Phaser1_c::kWet, setting == 0 ? 100 : setting == 1 ? 50 : 0);
    r.effect().restart();
    return t;
}
double phaserCeiling(double a, int) { return 20.0 * (0.9428 + 0.05 * a) * 1.001; }

// ---------------------------------------------------------------- crusher

std::unique_ptr<StressTarget> makeCrusher(float rate, int setting) {
    auto t = std::make_unique<RigTarget<CrushX_c>>(rate);
    auto& r = t->rig;
    struct Setting {
        int type, cutoff, resonance, centiBits, dither, autoVolume, divider, mode, post;
    };
    const Setting s[] = {
        {CrushX_c::kBP12, 40, 100, 400, 1, 1, 32, CrushX_c::kSlide, 1},
        {CrushX_c::kLP12, 20000, 100, 1601, 0, 0, 7, CrushX_c::kStep, 0},
        {CrushX_c::kHP12, 3000, 100, 100, 1, 0, 3, CrushX_c::kAverage, 1},
        {CrushX_c::kBR12, 700, 50, 250, 0, 1, 1, CrushX_c::kSlide, 0},
    };
    const Setting& c = s[setting];
    r.set(CrushX_c::kFilterType, c.type);
    r.set(CrushX_c::kCutoff, c.cutoff);
    r.set(CrushX_c::kResonance, c.resonance);
    r.set(CrushX_c::kResolution, c.centiBits);
    r.set(CrushX_c::kDither, c.dither);
    r.set(CrushX_c::kAutoVolume, c.autoVolume);
    r.set(CrushX_c::kDivider, c.divider);
    r.set(CrushX_c::kDividerMode, c.mode);
    r.set(CrushX_c::kFilterPostDivider, c.post);
    r.effect().startNote(0, Note_c(60, 100), false);
    return t;
}
double crusherCeiling(double a, int) { return 200.0 * 6.0 * (a + 3.0) + a; }

// ---------------------------------------------------------------- step gate

std::unique_ptr<StressTarget> makeGate(float rate, int setting) {
    auto t = std::make_unique<GateTarget<Gator_c>>(rate);
    auto& r = t->rig;
    if (setting != 1) r.effect().setSongPositionSource(&t->host);
    r.set(Gator_c::kSmooth, setting == 1 ? 100 : 0);
    r.set(Gator_c::kFrequency, setting == 0 ? 17 : setting == 1 ? 13 : 10);  // 1/32T, 1/16, 1/8
    r.set(Gator_c::kLink, setting == 1 ? Gator_c::kLinkInverse : Gator_c::kLinkOff);
    r.set(Gator_c::kWet, setting == 2 ? 50 : 100);
    r.setText(Gator_c::kLeftPattern, "1001110100101101");
    r.effect().restart();
    return t;
}
double gateCeiling(double a, int) { return 1.1 * a; }

// ---------------------------------------------------------------- layer filter

std::unique_ptr<StressTarget> makeLayerFilter(float rate, int setting) {
    auto t = std::make_unique<RigTarget<GloFil_c>>(rate);
    auto& r = t->rig;
    r.addLfo([](GloFil_c& f) { return &f.lfo(); });
    r.set(GloFil_c::kType, setting % 4);
    r.set(GloFil_c::kResonance, 100);
    r.set(GloFil_c::kModDepth, 100);
    r.set(GloFil_c::kModSpeed, 400);
    r.set(GloFil_c::kSaturation, setting < 4 ? 0 : 100);
    r.set(GloFil_c::kCutoff, setting < 4 ? 20000 : 40);
    r.set(GloFil_c::kWet, setting == 5 ? 50 : 100);
    r.effect().restart();
    return t;
}
double layerFilterCeiling(double a, int) {
    const double u = a + 0.35;
    const double m = 2.7217 / 0.001 + u;
    return 2.0 * m + u + 5.44 + a;
}

// ---------------------------------------------------------------- wah

std::unique_ptr<StressTarget> makeWah(float rate, int setting) {
    auto t = std::make_unique<RigTarget<WahWah_c>>(rate);
    auto& r = t->rig;
    r.set(WahWah_c::kResonance, 100);
    r.set(WahWah_c::kSensitivity, 1000);
    r.set(WahWah_c::kLevel, 30);
    r.set(WahWah_c::kCutoff, setting == 0 ? 40 : 20000);
    r.set(WahWah_c::kAttack, setting == 0 ? 5 : 8000);
    r.set(WahWah_c::kRelease, 5);
    r.set(WahWah_c::kWet, setting == 2 ? 50 : 100);
    return t;
}
double wahCeiling(double a, int) {
    const double m = 2.7217 / 0.00025 + a;
    return 2.0 * (2.0 * m + a + 5.44 + a);
}

const EffectFactory kFactories[] = {
    {"Flanger", 3, makeFlanger, flangerCeiling},
    {"Phaser", 3, makePhaser, phaserCeiling},
    {"Crusher", 4, makeCrusher, crusherCeiling},
    {"StepGate", 3, makeGate, gateCeiling},
    {"LayerFilter", 6, makeLayerFilter, layerFilterCeiling},
    {"Wah", 3, makeWah, wahCeiling},
};

struct StressCase {
    int kind;
    float rate;
    int block;
};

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

class EffectStressCharacter : public ::testing::TestWithParam<StressCase> {};

TEST_P(EffectStressCharacter, FiniteAndBounded) {
    const StressCase c = GetParam();
    const EffectFactory& kind = kFactories[c.kind];
    const int frames = c.block == 1 ? 2048 : 8192;
    for (const float amplitude : {1.0f, 32.0f}) {
        const std::vector<float> left = saw(frames, c.rate, 441.0f, amplitude);
        const std::vector<float> right = saw(frames, c.rate, 97.0f, amplitude);
        for (int setting = 0; setting < kind.settings; ++setting) {
            for (const bool stereo : {false, true}) {
                std::unique_ptr<StressTarget> target = kind.make(c.rate, setting);
                const StereoSignal out = target->run(left, stereo ? &right : nullptr, c.block);
                const double ceiling = kind.ceiling(amplitude, setting);
                double loudest = 0.0;
                for (std::size_t i = 0; i < out.left.size(); ++i) {
                    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                        << kind.name << " setting " << setting << " frame " << i;
                    loudest = std::max({loudest, static_cast<double>(std::fabs(out.left[i])),
                                        static_cast<double>(std::fabs(out.right[i]))});
                }
                ASSERT_LE(loudest, ceiling)
                    << kind.name << " setting " << setting << " A " << amplitude << (stereo ? " stereo" : " mono");
            }
        }
    }
}

std::vector<StressCase> stressCases() {
    std::vector<StressCase> cases;
    for (int k = 0; k < static_cast<int>(std::size(kFactories)); ++k)
        for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f})
            for (const int block : {1, 7, 8, 13, 256}) cases.push_back({k, rate, block});
    return cases;
}

std::string stressName(const ::testing::TestParamInfo<StressCase>& info) {
    return std::string(kFactories[info.param.kind].name) + "_" + std::to_string(static_cast<int>(info.param.rate)) +
           "_block" + std::to_string(info.param.block);
}

INSTANTIATE_TEST_SUITE_P(KindsRatesBlocks, EffectStressCharacter, ::testing::ValuesIn(stressCases()), stressName);

}  // namespace
