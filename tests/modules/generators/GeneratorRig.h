// A generator slot of one voice in isolation: N instances of one generator
// class (PartFixture), the three control streams, an output bus, an input bus
// for frequency and ring modulation, and five sync bit arrays, all shared by
// the instances as a voice shares them.
//
//   GeneratorRig<OscAnalog3_c> rig(44100.0f);
//   rig.start(Note_c(69, 100));
//   std::vector<float> out = rig.render(44100);
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/audio/InBuffer2.h"
#include "modules/generators/Generator.h"
#include "tests/support/PartFixture.h"

template <class GeneratorT, int N = 1>
class GeneratorRig : public PartFixture<GeneratorT, N> {
public:
    static constexpr int kTicks = kChunkFrames / kControlDivider;
    using Base = PartFixture<GeneratorT, N>;

    explicit GeneratorRig(float sampleRate = 44100.0f) : Base(sampleRate) {
        for (int c = 0; c < Generator_c::kUnisonCopies; ++c) syncPointers_[c] = syncWords_[c].data();
        output_.init("out", kChunkFrames, 1, zeros_.data(), false, false);
        input_.init("in", kChunkFrames, 1, zeros_.data(), false, false);
        level.fill(1.0f);
        pitch.fill(0.0f);
        shape.fill(1.0f);
        for (int i = 0; i < N; ++i) {
            GeneratorT& g = this->part(i);
            g.attachToVoice(nullptr, syncPointers_.data());
            g.setStreams(level.data(), pitch.data(), shape.data());
            g.setOutputs(&output_, nullptr);
            g.setInput(&input_);
        }
    }

    // Renders `frames` frames in chunks of `chunk`. Before each chunk
    // `fill` (when set) may rewrite the streams and the input (frames from
    // the start, chunk length); then every instance renders in order: by
    // render, or by renderUnison when detune is above 0.
    std::vector<float> render(int frames, int chunk = kChunkFrames, float detune = 0.0f) {
        std::vector<float> out;
        out.reserve(static_cast<std::size_t>(frames));
        int done = 0;
        while (done < frames) {
            const int n = std::min(chunk, frames - done);
            if (fill) fill(done, n);
            output_.beginBlock(n);
            input_.beginBlock(n);
            if (inputSignal) {
                std::vector<float> in(static_cast<std::size_t>(n));
                for (int k = 0; k < n; ++k) in[static_cast<std::size_t>(k)] = inputSignal(done + k);
                input_.writeMono(in.data(), n);
                inputWritten_ = true;
            }
            for (int i = 0; i < N; ++i) {
                if (detune > 0.0f)
                    this->part(i).renderUnison(n, detune);
                else
                    this->part(i).render(n);
                if (afterPart) afterPart(i, done, n);
            }
            float* o = nullptr;
            if (output_.monoReadPointer(&o, false, n) && output_.hasContent())
                out.insert(out.end(), o, o + n);
            else
                out.insert(out.end(), static_cast<std::size_t>(n), 0.0f);
            done += n;
        }
        return out;
    }

    std::uint32_t* syncArray(int copy) { return syncWords_[static_cast<std::size_t>(copy)].data(); }
    std::uint32_t* const* syncArrays() { return syncPointers_.data(); }
    InBuffer2_c& output() { return output_; }
    InBuffer2_c& input() { return input_; }

    std::array<float, kTicks> level{};
    std::array<float, kTicks> pitch{};
    std::array<float, kTicks> shape{};
    // Optional: called before each chunk with (first frame, frames).
    std::function<void(int, int)> fill;
    // Optional: the input bus's sample at a frame (written before each chunk).
    std::function<float(int)> inputSignal;
    // Optional: called after instance i rendered a chunk (i, first frame, frames).
    std::function<void(int, int, int)> afterPart;

private:
    std::array<float, kChunkFrames> zeros_{};
    std::array<std::array<std::uint32_t, Generator_c::kSyncWords>, Generator_c::kUnisonCopies> syncWords_{};
    std::array<std::uint32_t*, Generator_c::kUnisonCopies> syncPointers_{};
    InBuffer2_c output_;
    InBuffer2_c input_;
    bool inputWritten_ = false;
};
