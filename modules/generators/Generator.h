// Base of the sound sources of a voice's four generator slots: the
// analog-style oscillator, the wave-table oscillator, the noise generator and
// the audio input.
//
// What the kinds share:
// - Pitch of a note through the tuning table (notePitch, noteFrequency).
// - Control streams bound by the voice (setStreams): one float per control
//   tick of kControlDivider output frames that a render call overlaps,
//   refilled by the voice before every call and read from their first
//   element by every call (so every unison copy reads the same values). The
//   ticks follow the note's 8-frame grid, not the calls: a call that begins
//   inside a tick (setTickOffset) finds that tick's values first and takes
//   the next ones where the next tick begins. level: amplitude factor (neutral 1);
//   pitch: offset in units of 48 semitones, the frequency being multiplied by
//   pitchFactor(m) ~ 2^(4m) with m clamped to -1..1 (neutral 0); shape:
//   pulse width or phase skew (neutral 1).
// - The render entry (render, renderUnison) with three render modes: 0 plain,
//   1 frequency modulation by the input bus, 2 ring modulation by the input
//   bus. Every kind adds its samples into its output bus (Part_c output A)
//   and reads one input sample per output frame in modes 1 and 2.
// - Hard sync through the plug-in's sync bit arrays (attachToVoice): one
//   array per unison copy, one bit per output frame of a render chunk (bit i
//   is bit i % 32 of word i / 32). A sync source clears its copy's array and
//   sets the bit of every frame in which a cycle starts; its follower in the
//   same voice restarts its cycle at every set bit. The arrays are shared by
//   every voice of the plug-in: voices render one after another on the audio
//   thread and a source renders before its follower, so the bits are read in
//   the chunk in which they were written.
//
// Threads: attachToVoice, setStreams and the stream/sync bindings belong to
// the user-interface side while the audio side stands still. Everything else
// runs on the audio thread inside the voice's note start and render; nothing
// here allocates, locks or touches files.
#pragma once

#include <cstdint>

#include "framework/audio/EngineBlock.h"
#include "framework/parts/Part.h"

class Generator_c : public Part_c {
public:
    // Unison copies of renderUnison (five, or three with a unison count other than 5).
    static constexpr int kUnisonCopies = 5;
    // Bits per word of a sync bit array, and the words that cover one render chunk.
    static constexpr int kSyncWordBits = 32;
    static constexpr int kSyncWords = kChunkFrames / kSyncWordBits;
    // The voice renders one copy (render) while a slot's unison detune (its
    // "Spread" in cents) is at or below this, else the unison pass.
    static constexpr float kMinUnisonDetune = 0.001f;
    // Control ticks (stream values) a render chunk overlaps at most: one
    // more than it holds when it begins inside a tick.
    static constexpr int kTicksPerChunk = kChunkFrames / kControlDivider + 1;
    // Level stream values are clamped to +-this (NaN counts as 0).
    static constexpr float kMaxLevel = 1000.0f;

    enum RenderMode {
        kPlain = 0,
        kFrequencyModulation = 1,
        kRingModulation = 2,
    };

    // mayFinish is ANDed into render's result; every generator of the product
    // is built with false, so that no generator ends its voice.
    explicit Generator_c(bool mayFinish);
    ~Generator_c() override;

    // Binds the generator to its voice: Part_c::attach (owner, no tuning
    // table; the registry binds the tuning later), then keeps syncBits, an
    // array of kUnisonCopies pointers to bit arrays of at least kSyncWords
    // words each, owned by the plug-in and shared by all voices. The arrays
    // are kept even without an owner. Null: no sync.
    virtual void attachToVoice(PartHost_i* owner, std::uint32_t* const* syncBits);
    // 0 plain, 1 frequency modulation, 2 ring modulation; other values render nothing.
    virtual void setRenderMode(int mode) { renderMode_ = mode; }
    // A second render setting, stored for the voice (it marks the generator
    // that feeds the next one's modulation input); no generator reads it.
    virtual void setRenderOption(int option) { renderOption_ = option; }

    // Audio thread. Renders `count` output frames (at most kChunkFrames; more
    // are cut to it) of one copy at unison factor 1 and adds them into the
    // output bus. Answers renderCopy's result ANDed with mayFinish.
    virtual bool render(int count);
    // Audio thread. The unison pass: copies at frequency factors 1,
    // 1 + 0.0011 d, 1 - 0.00117 d and, with a unison count of 5, 1 - 0.00056 d
    // and 1 + 0.0006 d, in that order, each rendered with renderCopy into the
    // same output bus (the copies sum). Answers the second copy's result.
    virtual bool renderUnison(int count, float detune);
    // Audio thread. One copy (0..4 selects its sync bit array): a sync source
    // clears that array for count frames, then the kernel of the render mode runs.
    virtual bool renderCopy(int count, int copy);
    // The kernels of modes 0, 1 and 2. True would mean the generator has
    // finished sounding; every kernel of the product answers false. The base
    // renders nothing.
    virtual bool renderPlain(int count, int copy);
    virtual bool renderRingMod(int count, int copy);
    virtual bool renderFm(int count, int copy);

    void startNote(int row, Note_c note, bool retrigger) override;

    // Pitch in scale steps of the current row: key (24 when the Track switch
    // at trackIndex is off) + octave x the tuning's steps per octave +
    // semitone. An index of -1 leaves its term out. 60 without a tuning table.
    int notePitch(int key, int trackIndex, int octaveIndex, int semitoneIndex) const;
    // Frequency in Hz of notePitch plus the cent parameter x 0.01, clamped to
    // notes 0..127 (NaN counts as 0), through the tuning table (440 Hz without one).
    float noteFrequency(int key, int trackIndex, int octaveIndex, int semitoneIndex, int centIndex) const;

    // Binds the voice's control streams (each at least ceil(kChunkFrames /
    // kControlDivider) values; null unbinds), then refreshes the part, whose
    // readiness depends on them. User-interface side.
    virtual void setStreams(const float* level, const float* pitch, const float* shape);
    const float* levelStream() const { return levelStream_; }
    const float* pitchStream() const { return pitchStream_; }
    const float* shapeStream() const { return shapeStream_; }

    void setSyncSource(bool on) { syncSource_ = on; }
    void setSyncFollower(bool on) { syncFollower_ = on; }
    bool isSyncSource() const { return syncSource_; }
    bool isSyncFollower() const { return syncFollower_; }
    int renderMode() const { return renderMode_; }
    int renderOption() const { return renderOption_; }
    // Copies rendered by Generator_c::renderUnison: five with 5, else three.
    void setUnisonCount(int count) { unisonCount_ = count; }
    int unisonCount() const { return unisonCount_; }
    // Frequency factor of the copy being rendered (1 outside a unison pass).
    float unisonFactor() const { return unisonFactor_; }
    std::uint32_t* const* syncBits() const { return syncBits_; }

    // ---- helpers of the kinds ----
    // The unison factor of copy c (0..4) for detune d in the base's order, in
    // single precision.
    static float unisonFactorOf(int copy, float detune);
    // Frequency factor of a pitch offset m in units of 48 semitones:
    // P(m)^4 with P(m) = 1 + 0.695218770961068 m + 0.2480732860777168 m^2 +
    // 0.05362607007876781 m^3 (about 2^(4m)); m is not clamped here.
    static double pitchFactor(double m) {
        const double p = 1.0 + m * (0.695218770961068 + m * (0.2480732860777168 + m * 0.05362607007876781));
        const double p2 = p * p;
        return p2 * p2;
    }
    // x halved by whole octaves until it is at most limit (limit > 0): the
    // result equals repeated halving, found in constant time. Values at or
    // below limit (zero and negative ones included) come back unchanged;
    // +infinity gives limit and NaN gives 0, so that no input can stall a
    // render loop or carry NaN into an oscillator's phase.
    static double foldOctavesDown(double x, double limit) { return x <= limit ? x : foldOctavesDownFrom(x, limit); }
    // A pitch offset made safe for the kernels: NaN counts as 0, the rest is
    // clamped to -1..1.
    static float clampPitchOffset(float m) { return m == m ? (m < -1.0f ? -1.0f : (m > 1.0f ? 1.0f : m)) : 0.0f; }
    // A level stream value made safe for the kernels: NaN counts as 0, the
    // rest is clamped to +-kMaxLevel.
    static float clampLevel(float g) {
        return g == g ? (g < -kMaxLevel ? -kMaxLevel : (g > kMaxLevel ? kMaxLevel : g)) : 0.0f;
    }
    // Control ticks that cover count output frames of a call that begins
    // offset frames into a tick.
    static int ticksOf(int count, int offset = 0) { return (count + offset + kControlDivider - 1) / kControlDivider; }
    // Whether the kernels take control values at frame k of a call that
    // begins offset frames into a tick: where a tick begins, and at the
    // call's first frame (a tick that began earlier gives the same values
    // again), and which of the call's values.
    // (k and offset are never negative; the divider is a power of two.)
    static bool takesTick(int k, int offset) { return k == 0 || ((k + offset) & (kControlDivider - 1)) == 0; }
    static int tickAt(int k, int offset) { return static_cast<unsigned>(k + offset) / kControlDivider; }
    // The frame where the tick that holds frame k ends, within count frames.
    static int tickEnd(int k, int count, int offset) {
        const int end = k + kControlDivider - ((k + offset) & (kControlDivider - 1));
        return end < count ? end : count;
    }

    // Frames of the current control tick that lie before the next render
    // call (0..7; 0: the call begins on a tick). Set by the voice before
    // every call; a generator rendered on its own keeps 0.
    void setTickOffset(int frames) { tickOffset_ = frames > 0 && frames < kControlDivider ? frames : 0; }
    int tickOffset() const { return tickOffset_; }

protected:
    // The drift values of one copy for the control ticks of a call of count
    // frames: a tick that began in an earlier call keeps the value it had
    // there, and the drift advances once per tick that begins in the call.
    template <class Drift>
    void driftCurve(Drift& drift, float* values, int count, int copy) {
        const int ticks = ticksOf(count, tickOffset_);
        int first = 0;
        if (tickOffset_ != 0 && ticks > 0) values[first++] = heldDrift_[copy];
        drift.advance(values + first, ticks - first);
        if (ticks > 0) heldDrift_[copy] = values[ticks - 1];
    }

    // foldOctavesDown for x above limit or NaN.
    static double foldOctavesDownFrom(double x, double limit);
    // Clears the words of the copy's sync bit array that cover count frames
    // (sync sources only; nothing without arrays).
    void clearSyncBits(int count, int copy);
    std::uint32_t* syncBitArray(int copy) const;
    // The output bus's mono write pointer for count frames (null when it
    // cannot be had); finish with commitOutput.
    float* beginOutput(int count);
    void commitOutput();
    // The input bus's mono samples for count frames; null without them.
    const float* inputSamples(int count) const;
    // The buses of one kernel call: the output write pointer and, in the
    // modulation modes, the input samples. False (nothing handed out, or the
    // output committed again) when the call cannot render.
    bool beginBuses(int count, float*& output, const float*& input);

    const float* levelStream_ = nullptr;
    const float* pitchStream_ = nullptr;
    const float* shapeStream_ = nullptr;
    bool syncSource_ = false;
    bool syncFollower_ = false;
    std::int32_t unisonCount_ = kUnisonCopies;
    float unisonFactor_ = 1.0f;
    std::int32_t renderMode_ = kPlain;
    std::int32_t renderOption_ = 0;
    std::uint32_t* const* syncBits_ = nullptr;
    std::uint32_t* currentSyncBits_ = nullptr;
    bool mayFinish_ = false;
    int tickOffset_ = 0;
    // Each copy's drift value of the last tick it rendered.
    float heldDrift_[kUnisonCopies] = {};
};
