// Drives one per-voice processor as the voice does: an input bus (and a
// second input bus) written per block, the six control streams filled with
// one value per 8 frames for each render call, a stereo output bus read back
// after each call. Buses are filled from a zero pattern, so the output holds
// exactly what the processor added. Layer effects use the same buses
// (bindEffect, runEffect) without streams.
//
//   VariatorRig rig;
//   rig.bind(filter);                      // streams, buses, refresh
//   auto out = rig.run(filter, input, 256, [](int stream, long frame) { ... });
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/audio/InBuffer2.h"
#include "modules/variators/VariatorTone.h"

struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

class VariatorRig {
public:
    static constexpr int kLength = 4096;
    // Value of control stream `stream` for the tick that starts at `frame`
    // (counted from the start of the run).
    using StreamFn = std::function<float(int stream, long frame)>;

    VariatorRig() {
        input_.init("in", kLength, 2, zeros_.data(), false, false);
        second_.init("in2", kLength, 1, zeros_.data(), false, false);
        output_.init("out", kLength, 2, zeros_.data(), false, false);
        for (auto& s : streams_) s.assign(kLength / 8 + 1, 0.0f);
    }

    InBuffer2_c& input() { return input_; }
    InBuffer2_c& second() { return second_; }
    InBuffer2_c& output() { return output_; }

    // Binds every stream and the buses, then refreshes the part.
    void bind(VariatorTone_c& part, bool withSecondInput = false) {
        for (int s = 0; s < VariatorTone_c::kStreamCount; ++s)
            part.setControlStream(static_cast<VariatorTone_c::ControlStream>(s), streams_[s].data());
        part.setInput(&input_);
        if (withSecondInput) part.setSecondInput(&second_);
        part.setOutputs(&output_, nullptr);
        part.refresh();
    }

    // A layer effect: the rig's input and output buses; it reads no streams.
    void bindEffect(Part_c& part) {
        part.setInput(&input_);
        part.setOutputs(&output_, nullptr);
    }

    // Renders `left` (mono; with `right` a stereo input) through a layer
    // effect's entry (render, processFromInput, ...) in calls of `block` frames.
    StereoSignal runEffect(const std::function<void(int)>& render, const std::vector<float>& left, int block,
                           const std::vector<float>* right = nullptr) {
        return run(render, left, block, noStreams, right);
    }

    // One render call of a run in calls of changing length: both buses
    // begin a block of n frames, the input bus takes in[0 .. n) as mono, the
    // streams take the values of a call starting at `frame`. Answers where
    // the input lies on its bus.
    float* beginCall(long frame, int n, const float* in, const StreamFn& fn) {
        input_.beginBlock(n);
        output_.beginBlock(n);
        float* p = nullptr;
        input_.monoWritePointer(&p, false, n);
        std::copy_n(in, n, p);
        input_.commitMono();
        fillStreams(frame, n, fn);
        return p;
    }

    // Stream values for a call of n frames starting at `frame`.
    void fillStreams(long frame, int n, const StreamFn& fn) {
        const int ticks = (n + 7) / 8;
        for (int s = 0; s < VariatorTone_c::kStreamCount; ++s)
            for (int t = 0; t < ticks; ++t) streams_[s][static_cast<size_t>(t)] = fn(s, frame + 8L * t);
    }

    // Copies frames start .. start + n - 1 of the result out of the buses
    // after each render call; the default reads the stereo output bus.
    using Collect = std::function<void(StereoSignal& out, long start, int n)>;

    // Renders `in` (mono; with `inRight` a stereo input; with `in2` a second
    // mono input) through `render` in calls of `block` frames.
    StereoSignal run(const std::function<void(int)>& render, const std::vector<float>& in, int block,
                     const StreamFn& fn, const std::vector<float>* inRight = nullptr,
                     const std::vector<float>* in2 = nullptr, const Collect& collect = nullptr) {
        StereoSignal out;
        const long total = static_cast<long>(in.size());
        out.left.assign(in.size(), 0.0f);
        out.right.assign(in.size(), 0.0f);
        for (long start = 0; start < total; start += block) {
            const int n = static_cast<int>(std::min<long>(block, total - start));
            beginCall(in.data() + start, inRight ? inRight->data() + start : nullptr, start, n, fn);
            if (in2) {
                float* p = nullptr;
                second_.monoWritePointer(&p, false, n);
                std::copy(in2->data() + start, in2->data() + start + n, p);
                second_.commitMono();
            }
            render(n);
            if (collect)
                collect(out, start, n);
            else
                endCall(out, start, n);
        }
        return out;
    }

    // One render call of n frames at `frame` in two steps, for a caller that
    // renders several rigs' parts in one call: the buses restarted with the
    // input `left` (with `right` stereo) written and the streams filled, then
    // after the call the output read into frames frame .. frame + n - 1 of out.
    void beginCall(const float* left, const float* right, long frame, int n, const StreamFn& fn) {
        input_.beginBlock(n);
        second_.beginBlock(n);
        output_.beginBlock(n);
        writeInput(left, right, n);
        fillStreams(frame, n, fn);
    }
    void endCall(StereoSignal& out, long frame, int n) {
        float* l = nullptr;
        float* r = nullptr;
        output_.stereoReadPointers(&l, &r, n);
        std::copy(l, l + n, out.left.begin() + frame);
        std::copy(r, r + n, out.right.begin() + frame);
    }

    static float noStreams(int, long) { return 0.0f; }

    // White noise, `quiet` times full scale and `loud` times it over frames
    // [loudFrom, loudTo), from a linear congruential generator whose state
    // goes on from call to call.
    static std::vector<float> noise(std::uint32_t& state, int frames, int loudFrom, int loudTo, float quiet,
                                    float loud) {
        std::vector<float> out(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            const float white = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
            out[static_cast<std::size_t>(i)] = (i >= loudFrom && i < loudTo ? loud : quiet) * white;
        }
        return out;
    }

    static StreamFn constant(float cutoff, float resonance, float level = 1.0f, float pan = 0.0f, float drive = 0.0f,
                             float balance = 0.0f) {
        return [=](int s, long) {
            const float v[] = {cutoff, resonance, level, pan, drive, balance};
            return v[s];
        };
    }

private:
    void writeInput(const float* left, const float* right, int n) {
        if (right) {
            float* l = nullptr;
            float* r = nullptr;
            input_.stereoWritePointers(&l, &r, n);
            std::copy(left, left + n, l);
            std::copy(right, right + n, r);
            input_.commitStereo();
        } else {
            float* p = nullptr;
            input_.monoWritePointer(&p, false, n);
            std::copy(left, left + n, p);
            input_.commitMono();
        }
    }

    std::array<float, 256> zeros_{};
    InBuffer2_c input_;
    InBuffer2_c second_;
    InBuffer2_c output_;
    std::array<std::vector<float>, VariatorTone_c::kStreamCount> streams_;
};

// Magnitude of the DTFT of h at `cycles` (frequency / sample rate).
inline double magnitudeAt(const std::vector<float>& h, double cycles, std::size_t from = 0) {
    double re = 0.0, im = 0.0;
    const double w = 2.0 * M_PI * cycles;
    for (std::size_t n = from; n < h.size(); ++n) {
        const double phase = w * static_cast<double>(n - from);
        re += h[n] * std::cos(phase);
        im -= h[n] * std::sin(phase);
    }
    return std::hypot(re, im);
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// |FFT| of h (zero-padded to a power of two of at least n): bin k is the
// magnitude at k / size of the sample rate, for k = 0 .. size / 2.
inline std::vector<double> magnitudeSpectrum(const std::vector<float>& h, std::size_t from, std::size_t n) {
    std::size_t size = 1;
    while (size < n) size <<= 1;
    std::vector<double> x(size, 0.0);
    for (std::size_t i = 0; i < size && from + i < h.size(); ++i) x[i] = h[from + i];
    std::vector<fftw_complex> spectrum(size / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), x.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> magnitude(size / 2 + 1);
    for (std::size_t k = 0; k < magnitude.size(); ++k) magnitude[k] = std::hypot(spectrum[k][0], spectrum[k][1]);
    return magnitude;
}
