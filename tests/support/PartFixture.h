// Runs sound-module parts in isolation: N instances of one part class share
// a parameter set of four rows (one per layer), as one registry row of a
// voice or layer would, with a sample rate, the default tuning table and a
// tempo. Values are written through the part so that its change handling
// runs exactly as it does behind the plug-in's write path.
//
//   PartFixture<EnvADSFR_c> f(48000.0f);
//   f.setText(0, EnvADSFR_c::kAttack, "1.000");
//   f.start(Note_c(60, 100));
#pragma once

#include <array>
#include <memory>

#include "framework/midi/Note.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/Part.h"

template <class PartT, int N = 1>
class PartFixture {
public:
    static constexpr int kRows = 4;

    explicit PartFixture(float sampleRate = 44100.0f, int rows = kRows) {
        tuning_.defineGlobalParameters(&tuningSet_);
        for (auto& p : parts_) {
            p = std::make_unique<PartT>();
            p->defineParameters(&set_, rows);
            p->setTuning(&tuning_);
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

    void setSampleRate(float rate) {
        rate_ = rate;
        for (auto& p : parts_) p->setSampleRate(rate);
    }
    void setTempo(float bpm) {
        for (auto& p : parts_) p->setTempo(bpm);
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
    void start(Note_c note, int row = 0, int instance = 0, bool retrigger = false) {
        part(instance).noteOn(row, note, retrigger, false);
    }
    void release(Note_c note, int row = 0, int instance = 0) { part(instance).noteOff(row, note); }

private:
    void announce(int row, int index) {
        for (auto& p : parts_) p->updateParameters(Part_c::kParameterChanged, row, index);
    }

    NoteFreqTable_c tuning_;
    ParaSet_c* tuningSet_ = nullptr;
    ParaSet_c* set_ = nullptr;
    std::array<std::unique_ptr<PartT>, N> parts_;
    float rate_ = 44100.0f;
};
