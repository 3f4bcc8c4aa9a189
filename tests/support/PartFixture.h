// Runs sound-module parts in isolation: N instances of one part class share
// a parameter set of four rows (one per layer), as one registry row of a
// voice or layer would, with a sample rate, the default tuning table and a
// tempo. Values are written through the part so that its change handling
// runs exactly as it does behind the plug-in's write path.
//
//   PartFixture<EnvADSFR_c> f(48000.0f);
//   f.setInt(0, EnvADSFR_c::kATime, 1000);  // 1.000 s
//   f.start(Note_c(60, 100));
//   std::vector<float> values = f.trace(5512);
//
// Modulators (parts with bindOutputs) get three output cells per instance,
// bound at construction, and the fixture is their consumer: each control
// tick adds the slope to the value, which is then used; instances advance
// together in runs no longer than the smallest count left; after each run
// every count drops by the run, and a count below 1 asks the modulator for
// its next segment.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/midi/Note.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"

// The cells a consumer owns for one modulator.
struct OutputCells {
    float value = 0.0f;
    float slope = 0.0f;
    std::int32_t count = 0;
};

template <class PartT, int N = 1>
class PartFixture {
public:
    static constexpr int kRows = 4;
    static constexpr bool kModulator = requires(PartT & p, float* v, float* s, std::int32_t* c) {
        p.bindOutputs(v, s, c);
        p.nextSegment();
    };

    explicit PartFixture(float sampleRate = 44100.0f, int rows = kRows) : rows_(rows) {
        tuning_.defineGlobalParameters(&tuningSet_);
        for (auto& p : parts_) {
            p = std::make_unique<PartT>();
            p->defineParameters(&set_, rows);
            p->setTuning(&tuning_);
        }
        if constexpr (kModulator)
            for (int i = 0; i < N; ++i) {
                OutputCells& c = cells_[static_cast<std::size_t>(i)];
                part(i).bindOutputs(&c.value, &c.slope, &c.count);
            }
        setSampleRate(sampleRate);
    }
    // The first instance and the tuning own their sets.
    ~PartFixture() = default;
    PartFixture(const PartFixture&) = delete;
    PartFixture& operator=(const PartFixture&) = delete;

    PartT& part(int i = 0) { return *parts_[static_cast<std::size_t>(i)]; }
    ParaSet_c* set() const { return set_; }
    NoteFreqTable_c& tuning() { return tuning_; }
    float sampleRate() const { return rate_; }
    int rows() const { return rows_; }

    // Parts the product registers as rows of their own beside each instance
    // (the inner parts of a combining part): select(instance) gives that
    // instance's companion. The companions share one set with the fixture's
    // rows and get the sample rate and tempo; then every row of the part is
    // announced as changed, as a program load does, so that the part hands
    // its values on.
    template <class Select>
    void addCompanionRow(Select select) {
        std::array<Part_c*, N> row{};
        ParaSet_c* companionSet = nullptr;
        for (int i = 0; i < N; ++i) {
            Part_c* companion = select(part(i));
            row[static_cast<std::size_t>(i)] = companion;
            companion->defineParameters(&companionSet, rows_);
            companion->setTuning(&tuning_);
            companion->setSampleRate(rate_);
            companion->setTempo(tempo_);
        }
        companions_.push_back(row);
        for (int r = 0; r < rows_; ++r) part(0).parameterChanged(r, -1);
    }

    void setSampleRate(float rate) {
        rate_ = rate;
        for (auto& p : parts_) p->setSampleRate(rate);
        for (auto& row : companions_)
            for (Part_c* c : row) c->setSampleRate(rate);
    }
    void setTempo(float bpm) {
        tempo_ = bpm;
        for (auto& p : parts_) p->setTempo(bpm);
        for (auto& row : companions_)
            for (Part_c* c : row) c->setTempo(bpm);
    }
    // Writes are announced to every instance, as the plug-in announces a
    // change to the whole module slot.
    void setInt(int row, int index, int value) {
        parts_[0]->setInt(row, index, value);
        announce(row, index);
    }
    void setNormalized(int row, int index, float value) {
        parts_[0]->setNormalized(row, index, value);
        announce(row, index);
    }
    void setText(int row, int index, const char* text) {
        parts_[0]->setFromText(row, index, text);
        announce(row, index);
    }
    // Note start on one instance (row = layer).
    void start(Note_c note, int row = 0, int instance = 0, bool retrigger = false, bool legato = false) {
        part(instance).noteOn(row, note, retrigger, legato);
    }
    void release(Note_c note, int row = 0, int instance = 0) { part(instance).noteOff(row, note); }

    // ---- modulators: the consumer's side of the output contract ----
    OutputCells& cells(int i = 0) { return cells_[static_cast<std::size_t>(i)]; }

    // Advances every instance by `ticks` control ticks; onTick(instance,
    // value) sees each value used.
    template <class OnTick>
    void advance(int ticks, OnTick&& onTick) {
        int left = ticks;
        while (left > 0) {
            int run = left;
            for (const OutputCells& c : cells_) run = std::min(run, std::max(c.count, 1));
            for (int t = 0; t < run; ++t)
                for (int i = 0; i < N; ++i) {
                    OutputCells& c = cells(i);
                    c.value += c.slope;
                    onTick(i, c.value);
                }
            for (int i = 0; i < N; ++i) {
                OutputCells& c = cells(i);
                c.count -= run;
                if (c.count >= 1) continue;
                part(i).nextSegment();
                ++segments_;
                // A segment lasts at least one tick and holds finite numbers.
                if (c.count < 1 || !std::isfinite(c.value) || !std::isfinite(c.slope)) ++contractFaults_;
            }
            left -= run;
        }
    }
    void advance(int ticks) {
        advance(ticks, [](int, float) {});
    }
    // The values one instance uses in the next `ticks` ticks.
    std::vector<float> trace(int ticks, int instance = 0) {
        std::vector<float> values;
        values.reserve(static_cast<std::size_t>(std::max(ticks, 0)));
        advance(ticks, [&](int i, float v) {
            if (i == instance) values.push_back(v);
        });
        return values;
    }
    // A block of audio frames: one tick at every kControlDivider-th frame of
    // the running frame count, however the frames are split into blocks.
    // Returns the ticks run.
    template <class OnTick>
    int renderFrames(int frames, OnTick&& onTick) {
        const int due = (framePhase_ + frames + kControlDivider - 1) / kControlDivider - (framePhase_ > 0 ? 1 : 0);
        framePhase_ = (framePhase_ + frames) % kControlDivider;
        advance(due, onTick);
        return due;
    }
    int renderFrames(int frames) {
        return renderFrames(frames, [](int, float) {});
    }
    // nextSegment calls so far, and those that left a count below 1 or a
    // value or slope that is not finite.
    long long segmentsAsked() const { return segments_; }
    long long contractFaults() const { return contractFaults_; }

private:
    void announce(int row, int index) {
        for (auto& p : parts_) p->updateParameters(Part_c::kParameterChanged, row, index);
    }

    NoteFreqTable_c tuning_;
    ParaSet_c* tuningSet_ = nullptr;
    ParaSet_c* set_ = nullptr;
    std::array<std::unique_ptr<PartT>, N> parts_;
    std::vector<std::array<Part_c*, N>> companions_;
    std::array<OutputCells, N> cells_{};
    int rows_ = kRows;
    float rate_ = 44100.0f;
    float tempo_ = 120.0f;
    int framePhase_ = 0;
    long long segments_ = 0;
    long long contractFaults_ = 0;
};
