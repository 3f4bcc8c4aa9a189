// Drives one per-layer effect as the product layer does: the effect's part
// set with four rows (PartFixture), an input and an output bus (VariatorRig),
// the layer's start in row 0 (key 60, velocity 100) followed by a refresh
// (the plug-in's sample rate reaches the effects after the layers attach),
// and render chunks through processFromInput, which is the layer's call for
// a slot that is switched on.
//
//   LayerEffectRig<Flanger1_c> r(48000.0f);
//   r.set(Flanger1_c::kFeed, 0);
//   StereoSignal out = r.run(input, 256);
//
// Effects that own an LFO register it as a row of its own, as the product
// does: r.addLfo([](Phaser1_c& p) { return &p.lfo(); }).
#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "VariatorRig.h"
#include "framework/midi/Note.h"
#include "support/PartFixture.h"

template <class Effect>
class LayerEffectRig {
public:
    explicit LayerEffectRig(float rate = 44100.0f) : fx_(rate) {
        effect().setInput(&rig_.input());
        effect().setOutputs(&rig_.output(), nullptr);
        fx_.start(Note_c(60, 100));
        effect().refresh();
    }

    Effect& effect() { return fx_.part(); }
    PartFixture<Effect>& fixture() { return fx_; }
    VariatorRig& rig() { return rig_; }
    float rate() const { return fx_.sampleRate(); }

    template <class Select>
    void addLfo(Select select) {
        fx_.addCompanionRow(select);
    }
    void set(int index, int value) { fx_.setInt(0, index, value); }
    void setText(int index, const char* text) { fx_.setText(0, index, text); }

    // Renders `left` (with `right` a stereo input, else mono) in calls of
    // `block` frames; returns the stereo output of each call.
    StereoSignal run(const std::vector<float>& left, int block, const std::vector<float>* right = nullptr) {
        return rig_.run([this](int n) { effect().processFromInput(n); }, left, block, VariatorRig::constant(0, 0),
                        right);
    }

    // The response to an impulse of `height` at frame `at` of a mono input
    // of `frames` frames, from the impulse on (left output).
    std::vector<float> impulseResponse(int frames, int at, float height, int block = 256) {
        std::vector<float> in(static_cast<std::size_t>(frames), 0.0f);
        in[static_cast<std::size_t>(at)] = height;
        const StereoSignal out = run(in, block);
        std::vector<float> h(out.left.begin() + at, out.left.end());
        for (float& v : h) v /= height;
        return h;
    }

private:
    PartFixture<Effect> fx_;
    VariatorRig rig_;
};

// A mono signal of `frames` samples: amplitude x sin(2 pi hz n / rate).
inline std::vector<float> sineWave(int frames, float rate, double hz, double amplitude) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n)
        x[static_cast<std::size_t>(n)] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / rate));
    return x;
}

// The Chamberlin state-variable filter hp = x - lp - d bp; bp += f hp;
// lp += f bp at w radians per sample, from its difference equations:
// with a = 1 - z^-1 and D = a^2 + f^2 z^-1 + d f z^-1 a, hp = a^2 / D,
// bp = f a / D, lp = f^2 / D; the band-reject is lp + hp.
struct ChamberlinResponse {
    std::complex<double> lp, hp, bp, br;
};
inline ChamberlinResponse chamberlinResponse(double w, double f, double d) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> a = 1.0 - z1;
    const std::complex<double> den = a * a + f * f * z1 + d * f * z1 * a;
    ChamberlinResponse r;
    r.hp = a * a / den;
    r.bp = f * a / den;
    r.lp = f * f / den;
    r.br = r.lp + r.hp;
    return r;
}

// The frequency (Hz) of the lowest magnitude of h within +-span of f, found
// on a grid of 0.5 % and refined to 0.01 % of f.
inline double lowestNear(const std::vector<float>& h, double f, double rate, double span) {
    auto search = [&](double from, double to, double step) {
        double best = from, lowest = 1e30;
        for (double x = from; x <= to; x += step) {
            const double m = magnitudeAt(h, x / rate);
            if (m < lowest) {
                lowest = m;
                best = x;
            }
        }
        return best;
    };
    const double coarse = search(f * (1.0 - span), f * (1.0 + span), f * 0.005);
    return search(coarse - f * 0.005, coarse + f * 0.005, f * 1e-4);
}
