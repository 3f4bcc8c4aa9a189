// Every modulator kind, with random parameters, notes, releases, time and
// rate modulation, tempo changes and fades, at sample rates 22,050 to 384,000
// Hz and several block sizes: every value the consumer uses is finite and
// within the kind's range, and every segment lasts at least one tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>

#include "modules/modulators/AdvLFO.h"
#include "modules/modulators/Env5s.h"
#include "modules/modulators/EnvADSFR.h"
#include "modules/modulators/EnvDAD.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/modulators/RampGlide.h"
#include "support/PartFixture.h"

namespace {

// Drives six modulator kinds through one random test that looks for non-finite values, values out
// of range and faults in the output contract. Runner hides the part type, RunnerOf forwards each
// call to a PartFixture of that type, and makeRunner picks the type from the Kind. Each round sets
// random parameters, starts a note, applies modulation, renders, perhaps changes the tempo,
// releases, perhaps fades, and renders again. One runner serves all rounds of a case, so a new
// note can meet whatever state the previous round left behind.
enum class Kind { EnvADSFR, Env5s, EnvDAD, LFOSimp, AdvLFO, RampGlide };

struct KindInfo {
    Kind kind;
    const char* name;
    float low, high;  // the range of the output
};
constexpr KindInfo kKinds[] = {
    {Kind::EnvADSFR, "EnvADSFR", 0.0f, 1.0f}, {Kind::Env5s, "Env5s", 0.0f, 1.0f},
    {Kind::EnvDAD, "EnvDAD", 0.0f, 1.0f},     {Kind::LFOSimp, "LFOSimp", -1.0f, 1.0f},
    {Kind::AdvLFO, "AdvLFO", -1.0f, 1.0f},    {Kind::RampGlide, "RampGlide", -1.0f, 1.0f},
};
constexpr float kSlack = 1e-3f;
// Control ticks each round runs, at most (held, then released).
constexpr int kHeldTicks = 3000;
// Counted in control ticks; the test multiplies by kControlDivider to get frames.
constexpr int kReleasedTicks = 1500;
constexpr int kRounds = 12;

// One kind behind a uniform face.
class Runner {
public:
    // Runners are deleted through a unique_ptr to this base, so the destructor has to be virtual.
    virtual ~Runner() = default;
    virtual void randomize(std::mt19937& random) = 0;
    virtual void start(int row, Note_c note, bool retrigger, bool legato) = 0;
    virtual void release(int row, Note_c note) = 0;
    virtual void fadeOut() = 0;
    virtual void setTempo(float bpm) = 0;
    virtual void modulate(std::mt19937& random) = 0;
    // Renders frames in blocks; onValue sees every value used.
    virtual void render(int frames, int block, const std::function<void(float)>& onValue) = 0;
    virtual long long contractFaults() const = 0;
    virtual bool bound() = 0;
};

// Returns the minimum and the maximum a quarter of the time each, because faults tend to sit at
// the limits, and otherwise a uniform pick that includes both ends. The minimum must not exceed
// the maximum.
int randomValue(std::mt19937& random, int minimum, int maximum) {
    const int pick = std::uniform_int_distribution<int>(0, 3)(random);
    if (pick == 0) return minimum;
    if (pick == 1) return maximum;
    return std::uniform_int_distribution<int>(minimum, maximum)(random);
}

template <class PartT>
class RunnerOf : public Runner {
public:
    explicit RunnerOf(float rate) : f_(rate) {
        // Only AdvLFO_c has an inner LFO and an inner envelope. The branch must be if constexpr,
        // since the other part types would not compile with these calls.
        if constexpr (std::is_same_v<PartT, AdvLFO_c>) {
            f_.addCompanionRow([](AdvLFO_c& p) { return &p.innerLfo(); });
            f_.addCompanionRow([](AdvLFO_c& p) { return &p.innerEnvelope(); });
        }
    }
    void randomize(std::mt19937& random) override {
        for (int row = 0; row < f_.rows(); ++row)
            for (int i = 1; i < f_.set()->count(); ++i) {
                const Parameter_c* p = f_.part().getParameter(row, i);
                if (!p || p->type() == kParamUndefined) continue;
                f_.setInt(row, i, randomValue(random, p->minimum(), p->maximum()));
            }
    }
    void start(int row, Note_c note, bool retrigger, bool legato) override {
        // The glide needs its previous key before the note starts. The formula gives -30 to 148
        // over all keys and rows, so keys below 0 and above 127 are tried too, and row 2 is the
        // one told that no other note was held.
        if constexpr (std::is_same_v<PartT, RampGlide_c>)
            f_.part().setPreviousNote(row, note.key - 30 + row * 17, row != 2);
        f_.start(note, row, 0, retrigger, legato);
    }
    void release(int row, Note_c note) override { f_.release(note, row); }
    void fadeOut() override { f_.part().fadeOut(); }
    void setTempo(float bpm) override { f_.setTempo(bpm); }
    void modulate(std::mt19937& random) override {
        // Well beyond the ±2 at which the envelope's time scaling saturates, so the limiting is
        // exercised as well.
        std::uniform_real_distribution<float> amount(-6.0f, 6.0f);
        for (int i = 0; i < 3; ++i) *f_.part().modulationValue(i) = amount(random);
        f_.part().setRateModulation(amount(random));
    }
    void render(int frames, int block, const std::function<void(float)>& onValue) override {
        // The last block is cut short so that exactly the requested frames are rendered: 16 frames
        // in blocks of 7 run as 7, 7 and 2. Zero frames render nothing.
        for (int done = 0; done < frames; done += block)
            f_.renderFrames(std::min(block, frames - done), [&](int, float v) { onValue(v); });
    }
    long long contractFaults() const override { return f_.contractFaults(); }
    bool bound() override { return f_.part().isBound(); }

private:
    PartFixture<PartT> f_;
};

// A new Kind needs a case here as well as a row in kKinds; without it the result is null and the
// test would dereference it.
std::unique_ptr<Runner> makeRunner(Kind kind, float rate) {
    switch (kind) {
        case Kind::EnvADSFR:
            return std::make_unique<RunnerOf<EnvADSFR_c>>(rate);
        case Kind::Env5s:
            return std::make_unique<RunnerOf<Env5s_c>>(rate);
        case Kind::EnvDAD:
            return std::make_unique<RunnerOf<EnvDAD_c>>(rate);
        case Kind::LFOSimp:
            return std::make_unique<RunnerOf<LFOSimp_c>>(rate);
        case Kind::AdvLFO:
            return std::make_unique<RunnerOf<AdvLFO_c>>(rate);
        case Kind::RampGlide:
            return std::make_unique<RunnerOf<RampGlide_c>>(rate);
    }
    return nullptr;
}

using Case = std::tuple<KindInfo, float, int>;  // kind, sample rate, block size

class ModulatorsFinite : public ::testing::TestWithParam<Case> {};

TEST_P(ModulatorsFinite, RandomParametersGiveFiniteValuesInRange) {
    const auto& [info, rate, block] = GetParam();
    std::unique_ptr<Runner> runner = makeRunner(info.kind, rate);
    ASSERT_TRUE(runner->bound());
    // The seed differs for every combination and is the same on every run, so a failing case can
    // be repeated by itself.
    std::mt19937 random(static_cast<unsigned>(static_cast<int>(info.kind) * 1000003 + static_cast<int>(rate) + block));
    std::uniform_int_distribution<int> key(0, 127), velocity(0, 127), row(0, 3), coin(0, 3);

    long long values = 0;
    // Starting at 0 cannot cause a false failure, because 0 lies inside the range of every kind.
    float low = 0.0f, high = 0.0f;
    const auto check = [&](float v) {
        ++values;
        // A failed assertion leaves only this lambda, so rendering goes on, but the bad value
        // never reaches low and high.
        ASSERT_TRUE(std::isfinite(v));
        low = std::min(low, v);
        high = std::max(high, v);
    };
    for (int round = 0; round < kRounds; ++round) {
        runner->randomize(random);
        const int r = row(random);
        const Note_c note(key(random), velocity(random));
        // A legato start always takes over a sounding voice (retrigger).
        const bool retrigger = coin(random) == 0;
        // The second coin is drawn only on a retrigger, so legato comes up in about one start in
        // eight.
        runner->start(r, note, retrigger, retrigger && coin(random) < 2);
        runner->modulate(random);
        const int held = std::uniform_int_distribution<int>(0, kHeldTicks)(random) * kControlDivider;
        runner->render(held / 2, block, check);
        if (coin(random) == 0) runner->setTempo(std::uniform_real_distribution<float>(4.0f, 400.0f)(random));
        // Subtracting, rather than halving again, keeps the total right for an odd number of
        // frames.
        runner->render(held - held / 2, block, check);
        runner->release(r, note);
        if (coin(random) == 0) runner->fadeOut();
        runner->render(std::uniform_int_distribution<int>(0, kReleasedTicks)(random) * kControlDivider, block, check);
    }
    // Without this, a run that produced no values would pass the range checks.
    EXPECT_GT(values, 0);
    EXPECT_GE(low, info.low - kSlack);
    EXPECT_LE(high, info.high + kSlack);
    EXPECT_EQ(runner->contractFaults(), 0);
}

// 6 kinds, 6 sample rates and 5 block sizes make 180 cases. Sizes 1, 7 and 13 make block edges
// fall inside control ticks.
INSTANTIATE_TEST_SUITE_P(AllKinds, ModulatorsFinite,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::Values(22050.0f, 44100.0f, 96000.0f, 176400.0f, 192000.0f,
                                                              384000.0f),
                                            ::testing::Values(1, 7, 8, 13, 256)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // The rate is cast to an integer because a decimal point is not
                             // allowed in a test name.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz_block" +
                                    std::to_string(std::get<2>(info.param));
                         });

}  // namespace
