// One layer effect in isolation, set up the way the product runs it: its
// parameter set of four rows (PartFixture), processing enabled, the rig's
// input and output buses (zero-filled, so the output holds exactly what the
// effect added), started in row 0 (the product's attach) and refreshed. An
// effect with sweep LFOs gets them registered as rows of their own when asked
// (withLfos), and restart then starts them.
//
//   EffectBench<Delay2_c> b(44100.0f);
//   b.set(Delay2_c::kFeed, 50);
//   StereoSignal out = b.run(impulse);
#pragma once

#include <vector>

#include "VariatorRig.h"
#include "support/PartFixture.h"

template <class P>
class EffectBench {
public:
    explicit EffectBench(float rate, bool withLfos = false) : fx_(rate) {
        P& p = fx_.part();
        if constexpr (requires { P::kLfoCount; })
            if (withLfos)
                for (int k = 0; k < P::kLfoCount; ++k) fx_.addCompanionRow([k](P& q) { return &q.lfo(k); });
        p.enableProcessing();
        rig_.bindEffect(p);
        fx_.start(Note_c(60, 100));
        // A program load announces every parameter of the row.
        p.parameterChanged(0, -1);
        p.refresh();
        p.restart();
    }

    P& part() { return fx_.part(); }
    PartFixture<P>& fixture() { return fx_; }
    VariatorRig& rig() { return rig_; }
    void set(int index, int value) { fx_.setInt(0, index, value); }

    // Through the layer's entry for a switched-on slot.
    StereoSignal run(const std::vector<float>& left, int block = 256, const std::vector<float>* right = nullptr) {
        return rig_.runEffect([this](int n) { fx_.part().processFromInput(n); }, left, block, right);
    }

private:
    PartFixture<P> fx_;
    VariatorRig rig_;
};

inline std::vector<float> impulseAt(std::size_t frames, std::size_t at = 0, float height = 1.0f) {
    std::vector<float> x(frames, 0.0f);
    if (at < frames) x[at] = height;
    return x;
}

// Centroid of |x| over [from, to]: the fractional position of a peak that
// linear interpolation spread over two neighbouring samples.
inline double centroid(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double weighted = 0.0, total = 0.0;
    for (std::size_t i = from; i <= to && i < x.size(); ++i) {
        const double a = std::fabs(x[i]);
        weighted += a * static_cast<double>(i);
        total += a;
    }
    return total > 0.0 ? weighted / total : -1.0;
}
