// Wave-table oscillators of one generator slot with the slot's wave ROM:
// a GeneratorRig of OscDigital3_c whose instances play slot (layer) 0..3 of
// a WaveROM3C_c prepared at the rig's sample rate.
//
//   WaveRig<> rig(44100.0f);
//   rig.mix(WaveRig<>::kSine);
//   rig.start(Note_c(69, 100));
//   std::vector<float> out = rig.render(44100);
#pragma once

#include "framework/parts/ParaSet.h"
#include "modules/generators/OscDigital3.h"
#include "modules/wave/WaveROM3C.h"
#include "tests/modules/generators/GeneratorRig.h"
#include "tests/support/PartFixture.h"

// A wave ROM with its four parameter rows, prepared at a rate.
struct PreparedWaveRom {
    explicit PreparedWaveRom(float rate) : fixture(rate) { fixture.part().prepare(true); }
    WaveROM3C_c& rom() { return fixture.part(); }
    // Writes a slot's whole row and mixes it once: wave1 at range1 and wave2
    // at range2, balance 0..100 being Wave 2's share.
    void mix(int wave1, int range1 = 0, int wave2 = 0, int range2 = 0, int balance = 0, int slot = 0) {
        ParaSet_c* set = fixture.set();
        set->setValue(slot, WaveROM3C_c::kWave1, wave1);
        set->setValue(slot, WaveROM3C_c::kRange1, range1);
        set->setValue(slot, WaveROM3C_c::kWave2, wave2);
        set->setValue(slot, WaveROM3C_c::kRange2, range2);
        set->setValue(slot, WaveROM3C_c::kBalance, balance);
        rom().parameterChanged(slot, -1);
    }
    PartFixture<WaveROM3C_c> fixture;
};

template <int N = 1>
class WaveRig : public GeneratorRig<OscDigital3_c, N> {
public:
    static constexpr int kSine = 0;
    static constexpr int kSawtooth = 2;

    explicit WaveRig(float sampleRate = 44100.0f) : GeneratorRig<OscDigital3_c, N>(sampleRate), waves(sampleRate) {
        for (int i = 0; i < N; ++i) this->part(i).setWaveRom(&waves.rom());
    }
    void mix(int wave1, int range1 = 0, int wave2 = 0, int range2 = 0, int balance = 0, int slot = 0) {
        waves.mix(wave1, range1, wave2, range2, balance, slot);
    }
    // Drift depth 0 on every instance: the pitch is the note's alone.
    void stopDrift() {
        for (int i = 0; i < N; ++i) this->part(i).drift().setDepth(0.0f);
    }
    void tune(int key, float hz) { this->tuning().getParameter(0, NoteFreqTable_c::kFrequencies)->setFloatAt(key, hz); }

    PreparedWaveRom waves;
};
