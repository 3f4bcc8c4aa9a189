// The wave-table oscillator of a voice's generator slots (type id "GOD2"):
// plays the single-cycle tables of kTableSize samples that the wave ROM of
// its generator slot mixes for the voice's layer, with linear interpolation
// at a phase that runs from 0 to kTableSize per cycle.
//
// - Pitch: the note's frequency through the tuning table ("Track",
//   "Octave", "Semitone", "Cent") times the ROM's octave-range factor, then
//   per control tick times pitchFactor(o) of o = drift + pitch stream
//   (clamped to -1..1). The pitch offset also moves the table: every
//   1 / 16.01 of o is one zone of three semitones, and a zone change looks up
//   the table of the note 3 x zone semitones away, so pitch modulation stays
//   band-limited. Drift: AnaDrift_c, advanced once per control tick of every
//   copy rendered.
// - Shape stream: a phase skew d (1 neutral, clamped to 0.01..1.99): the
//   first half of the cycle reads table positions 0 .. 512 d, the second
//   half the rest, so d = 1.99 puts 1,018.9 table samples into the first
//   half of the cycle and 5.1 into the second.
// - Render modes: plain; frequency modulation (the phase step is multiplied
//   by the input sample and may run backwards: through-zero FM); ring
//   modulation (the output is multiplied by the input sample). A sync source
//   in plain mode marks every frame in which a cycle starts; the oscillator
//   does not follow sync.
// - Unison: Generator_c's pass (copies at 1, 1 + 0.0011 d, 1 - 0.00117 d,
//   1 - 0.00056 d, 1 + 0.0006 d), each copy with its own phase, zone and
//   table; where the CPU reads eight frames at a time the copies run side by
//   side, eight frames at a time, else in turn through the single copy's
//   kernel. Either way each frame adds the copies in the same order.
//
// Binding (user-interface side, audio stands still): attachToVoice,
// setStreams (level, pitch, shape), setWaveRom (the product's WaveROM3C_c of
// the same generator slot), setOutputs / setInput (buses), then the module
// registration (parameter set, sample rate, tuning). The oscillator is ready
// only with all of them and a ROM that has waves (WaveROM3_c::wavesReady);
// it never reads a null table: until a note finds its table, and whenever
// the ROM cannot answer, it plays the ROM's silent table.
//
// Threads: note start and render on the audio thread; no allocation, no
// locks, no files.
#pragma once

#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/generators/AnaDrift.h"
#include "modules/generators/Generator.h"

class WaveROM3C_c;

class OscDigital3_c : public Generator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,       // "S0 On/Off": the voice's on/off of the slot; not read here
        kCent = 2,        // -100..100 hundredths of a scale step
        kOctave = 3,      // -2..7
        kSemitone = 4,    // -11..11
        kTrack = 5,       // key tracking; off plays key 24
        kFreeRun = 6,     // on: every copy starts at a random phase
        kPulseWidth = 7,  // "PW" 0.01..0.99; stored only
        kPhase = 8,       // start phase 0..1 of a cycle when FreeRun is off
        kParameterCount = 9,
    };

    // The oscillator renders only above this sample rate (Hz).
    static constexpr float kMinSampleRateHz = 1000.0f;
    // Table zones per unit of pitch offset (one zone = 3 semitones).
    static constexpr float kZonesPerOffset = 16.01f;
    // Skew range of the shape stream (NaN counts as 1).
    static constexpr float kMinSkew = 0.01f;
    static constexpr float kMaxSkew = 1.99f;

    OscDigital3_c();
    ~OscDigital3_c() override;

    std::int32_t getTypeId() const override { return typeIdOf("GOD2"); }
    void setSampleRate(float rate) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    // Ready with a parameter set, the three streams, a wave ROM that has
    // waves and a sample rate above kMinSampleRateHz.
    void checkReady() override;
    // checkReady's answer, and the ROM still has waves.
    bool isReady() const override;
    // Note start (only while ready): the part's note; the base increment
    // from the note's frequency, the table of the note's pitch and the ROM's
    // range factor; every copy back to zone 0; unless retrigger, every
    // copy's start phase ("Phase", or random with "FreeRun").
    void startNote(int row, Note_c note, bool retrigger) override;
    // A phase per copy when it runs free, unless retriggered.
    int noteStartDraws(int row, bool retrigger, bool legato) const override;

    bool renderPlain(int count, int copy) override;
    bool renderFm(int count, int copy) override;
    bool renderRingMod(int count, int copy) override;
    // Generator_c's unison pass; where the CPU reads eight frames at a time,
    // the copies run side by side (the same samples as copy by copy).
    bool renderUnison(int count, float detune) override;

    // The product's wave ROM of this generator slot (null unbinds), then a
    // refresh of the readiness. User-interface side.
    void setWaveRom(WaveROM3C_c* rom);
    WaveROM3C_c* waveRom() const { return waveRom_; }

    AnaDrift_c& drift() { return drift_; }
    const AnaDrift_c& drift() const { return drift_; }
    // Tests and benchmarks: false reads every copy's table a frame at a time
    // (the reference of the four- and eight-frame reads). Default true.
    void setVectorKernel(bool on) { vectorKernel_ = on; }
    bool vectorKernelAvailable() const;
    // How the vector kernel reads the tables: four frames at a time, or
    // eight (CPUs with AVX2), the eight frames' samples fetched by vector
    // gathers or by loads. Where gathers are slow (cpuGathersFast()) the
    // loads read unison copies side by side and a single copy reads four
    // frames at a time, which those CPUs run sooner. Every way renders the
    // same samples. Default: cpuTableReads().
    enum class TableReads { kFour, kEightGathered, kEightLoaded };
    // Tests and benchmarks: a way this build or CPU lacks reads four.
    void setTableReads(TableReads reads) { tableReads_ = cpuReadsEightFrames() ? reads : TableReads::kFour; }
    TableReads tableReads() const { return tableReads_; }
    static bool cpuReadsEightFrames();
    static TableReads cpuTableReads();

    // Table samples per output frame at the note's pitch (range factor included).
    float baseIncrement() const { return baseIncrement_; }
    double copyPhase(int copy) const { return copyPhase_[copy]; }
    int copyZone(int copy) const { return copyZone_[copy]; }
    const float* copyTable(int copy) const { return copyTable_[copy]; }

private:
    struct Kernel;  // render set-up shared by the scalar and the vector path

    bool renderMode(int mode, int count, int copy);

    AnaDrift_c drift_;
    double copyPhase_[kUnisonCopies] = {};       // 0..kTableSize
    std::int32_t copyZone_[kUnisonCopies] = {};  // pitch-modulation zone, -16..16
    // The ROM's note table entry of each copy's zone (-1: silent), looked
    // up again at every render call, and the table the last call read.
    int copyEntry_[kUnisonCopies] = {-1, -1, -1, -1, -1};
    const float* copyTable_[kUnisonCopies] = {};
    float baseIncrement_ = 0.0f;
    float inverseRate_ = 1.0f / 44100.0f;
    WaveROM3C_c* waveRom_ = nullptr;
    bool vectorKernel_ = true;
    TableReads tableReads_ = cpuTableReads();
};
