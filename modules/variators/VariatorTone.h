// Base of the per-voice processors: the four filter kinds, the saturator and
// the balance split. It recomputes the part's values at every note start,
// keeps the control streams the voice binds, and carries the panned level
// stage that a filter uses when its chain is switched off.
//
// Control streams: per modulatable quantity the voice binds an array of
// floats with one value per control tick of 8 frames, and fills
// one value for every control tick that a render call overlaps before it
// renders the processor. The ticks follow the note's own 8-frame grid, not
// the calls: the voice tells each processor how far into a tick the call
// begins (setTickOffset). A call that begins on a tick takes its values at
// frames 0, 8, 16 ... of the call; one that begins inside a tick finds that
// tick's values again first and carries on with what the tick set (the
// level ramp, the pan and cutoff smoothing), taking the next values where
// the next tick begins. So the sound does not depend on how the host cuts
// its blocks. The processor keeps the pointers and never owns or frees
// them. After binding, the voice calls Part_c::refresh() so that checkReady
// sees the streams.
//
// The voice, per filter chain: binds kCutoff, kResonance, kLevel and kPan
// into each filter kind (FilterSV3_c and FilterXM_c also take
// setCutoffBound(true)), kDrive into the saturator and kBalance into each
// Pan_c; sets the buses (input, second input, outputs); at a note start
// calls noteOn through its part group and setDualInputMode on the selected
// filter; per chunk renders the saturator and then the selected filter
// (render) when the chain is on, or the filter's mixToOutput when it is off.
// The stream values start from each filter's getControlValue(0) (cutoff) and
// (1) (resonance) in that filter's own scale, and the saturator's (0).
//
//   stream       used by                          unit
//   kCutoff      the four filter kinds            the filter's own scale, 1.0 = top of its range
//   kResonance   the four filter kinds            0..1
//   kLevel       the four filter kinds            linear gain
//   kPan         the four filter kinds            -1 (left) .. 1 (right)
//   kDrive       FilterSaturator_c                0..2
//   kBalance     Pan_c                            -1 (first output) .. 1 (second output)
//
// Thread: streams are bound on the user-interface side while the voice does
// not render; everything else runs on the audio thread.
#pragma once

#include <cstring>

#include "framework/audio/EngineBlock.h"
#include "modules/variators/VariatorBase.h"

class VariatorTone_c : public VariatorBase_c {
public:
    enum ControlStream {
        kCutoff = 0,
        kResonance = 1,
        kLevel = 2,
        kPan = 3,
        kDrive = 4,
        kBalance = 5,
        kStreamCount = 6,
    };

    // Pan state bounds of the panned output: left gain (2 - p), right gain p.
    static constexpr float kPanStateMin = 0.00001f;
    static constexpr float kPanStateMax = 1.99999f;
    // Per control tick the pan state moves this share of the way to the stream.
    static constexpr float kPanNewShare = 0.25f;
    static constexpr float kPanOldShare = 0.75f;
    // A level reaches each new control value in one tick: slope = difference / 8.
    static constexpr float kRampPerSample = 1.0f / kControlDivider;

    VariatorTone_c() = default;
    ~VariatorTone_c() override = default;

    // Part_c::startNote, then updateParameters(kNoteStart, row, -1): the
    // note start's update of all parameters (Part_c's noteOn reaches it).
    // Concrete filters call this first and then clear or prime their state.
    void startNote(int row, Note_c note, bool retrigger) override;

    // The voice calls this instead of render when the filter chain is off:
    // the unfiltered input reaches the output with the filter's level and
    // pan. Empty here; each filter kind renders it through renderPanned.
    virtual void mixToOutput(int count);
    // Adds the mono input bus into the stereo output bus with a level ramped
    // per control tick and a pan smoothed per tick (left gain (2 - p) x
    // level, right gain p x level; equal gains of 1 at the centre).
    // levelState and panState are the caller's cells; they carry the ramp
    // and the smoothing from call to call. Renders nothing when the input is
    // not mono or a stream is missing; commits the stereo write otherwise,
    // also for count 0. An input without content this block (only the fill
    // pattern) advances the ramp and the smoothing and adds no samples.
    virtual void renderPanned(int count, const float* levelStream, const float* panStream, float& levelState,
                              float& panState);

    // Frames of the current control tick that lie before the next render
    // call (0..7; 0: the call begins on a tick). Set by the voice before
    // every call; a processor rendered on its own keeps 0.
    void setTickOffset(int frames) { tickOffset_ = frames > 0 && frames < kControlDivider ? frames : 0; }
    int tickOffset() const { return tickOffset_; }

    // Binds (or, with null, unbinds) one control stream.
    void setControlStream(ControlStream which, const float* values);
    const float* controlStream(ControlStream which) const;

    // One control tick of the pan smoothing.
    static float smoothPan(float panState, float streamValue) {
        const float p = (streamValue + 1.0f) * kPanNewShare + panState * kPanOldShare;
        return p > kPanStateMin ? (p < kPanStateMax ? p : kPanStateMax) : kPanStateMin;
    }

protected:
    // The end of the control tick that begins at frame base of a call of
    // count frames: the first tick of a call that begins inside one is short.
    // Adds frames [from, to) of in to left and right, panned, with the level
    // ramping by slope each frame; answers the level reached.
    static float addPanned(const float* in, float* left, float* right, int from, int to, float level, float slope,
                           float pan) {
        return addRamped(in + from, left + from, right + from, to - from, level, slope, 2.0f - pan, pan);
    }
    // Adds n frames (at most one tick) of in, times a level that ramps by
    // slope a frame from level (the first frame takes level + slope), to
    // left times leftGain and to right times rightGain; answers the level
    // reached. Each frame's level is worked out from the ramp's start (equal
    // to stepping it up to rounding), so that a whole tick goes through
    // vector registers where the build has them. Always inlined, so that a
    // kernel built with wider vectors builds it with them too.
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((always_inline))
#endif
    static float addRamped(const float* in, float* left, float* right, int n, float level, float slope,
                           float leftGain, float rightGain) {
#if defined(__GNUC__) || defined(__clang__)
        if (n == kControlDivider) {
            typedef float Tick __attribute__((vector_size(kControlDivider * sizeof(float))));
            static_assert(kControlDivider == 8, "a tick of eight frames");
            const Tick steps = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
            Tick x, l, r;
            std::memcpy(&x, in, sizeof(Tick));
            std::memcpy(&l, left, sizeof(Tick));
            std::memcpy(&r, right, sizeof(Tick));
            const Tick ramped = (level + steps * slope) * x;
            l += leftGain * ramped;
            r += rightGain * ramped;
            std::memcpy(left, &l, sizeof(Tick));
            std::memcpy(right, &r, sizeof(Tick));
            return level + static_cast<float>(kControlDivider) * slope;
        }
#endif
        float ramped[kControlDivider];
        n = n < 0 ? 0 : n > kControlDivider ? kControlDivider : n;
        for (int i = 0; i < n; ++i) ramped[i] = (level + static_cast<float>(i + 1) * slope) * in[i];
        for (int i = 0; i < n; ++i) left[i] += leftGain * ramped[i];
        for (int i = 0; i < n; ++i) right[i] += rightGain * ramped[i];
        return level + static_cast<float>(n) * slope;
    }
    int tickEnd(int base, int count) const {
        const int end = base == 0 ? kControlDivider - tickOffset_ : base + kControlDivider;
        return end < count ? end : count;
    }
    // Whether the tick at frame base of the call is one that began in an
    // earlier call: its values were taken then, and what they set carries on.
    bool tickContinues(int base) const { return base == 0 && tickOffset_ != 0; }
    // The ticks a call of count frames meets (one stream value each),
    // counting one that began in an earlier call.
    int ticksIn(int count) const {
        return count > 0 ? (count + tickOffset_ + kControlDivider - 1) / kControlDivider : 0;
    }
    // Whether the level and pan (settled at level and pan, the ramp at
    // slope) stay as they are through a call of count frames without
    // content: the level at its stream's value and the pan at its
    // smoothing's rest, under streams that hold for the call. Every tick
    // then takes the same values and changes nothing; slope becomes the
    // ticks' own.
    bool settledFor(int count, const float* levelStream, const float* panStream, float level, float pan,
                    float& slope) const;

    const float* streams_[kStreamCount] = {};
    int tickOffset_ = 0;
    // The level slope of the panned output's current tick.
    float pannedSlope_ = 0.0f;
};
