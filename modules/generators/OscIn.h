// The audio-input generator (type id "GOI2"): the plug-in's stereo input
// pair summed to mono, times the "Manual Boost" gain, through an automatic
// level normaliser, times the level stream. With "Auto Volume compensation"
// off the normaliser is unity gain for input within +-1 and a limiter above
// it; with it on quiet input is raised until its envelope reaches 1 (up to
// +60 dB). A peak follower writes the input level into "Level Meter"
// (dB, -40..0) after every render call. Only plain rendering; one copy even
// when the voice asks for unison copies.
//
// Input: the render driver keeps two cursors, one per input channel, at the
// first frame of the piece being rendered and advances them per rendered
// piece; this generator reads count frames from them. setInputCursors binds
// the address of that pair; a null pair entry reads as silence.
//
// Threads: as Generator_c; "Level Meter" is written on the audio thread
// without a change notification and read by the editor.
#pragma once

#include <cstdint>

#include "framework/parts/TypeId.h"
#include "modules/generators/Generator.h"

class OscIn_c : public Generator_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kAutoVolume = 1,   // switch "Auto Volume compensation"
        kLevelMeter = 2,   // written: input peak in dB, -40..0
        kManualBoost = 3,  // 0..36 dB in 0.2 dB steps
        kParameterCount = 4,
    };
    static constexpr int kChannels = 2;

    OscIn_c();
    ~OscIn_c() override;

    std::int32_t getTypeId() const override { return typeIdOf("GOI2"); }
    // Also the meter's decay: halving per second when applied per sample.
    void setSampleRate(float rate) override;
    // Note start: the part's note and values; unless the note is both a
    // retrigger and legato the meter and the normaliser start afresh.
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void updateParameters(int reason, int row, int index) override;
    // Ready with a parameter set, the input cursors and the level stream.
    void checkReady() override;

    // cursors: the address of kChannels channel cursors (first, second) that
    // the render driver points at the current piece of the host input; null
    // unbinds. Then refreshes the part.
    void setInputCursors(float* const* cursors);

    bool render(int count) override;
    bool renderUnison(int count, float detune) override;
    bool renderCopy(int count, int copy) override;
    bool renderPlain(int count, int copy) override;

    float gainReference() const { return gainRef_; }
    float peak() const { return peak_; }

private:
    float* const* cursors_ = nullptr;
    bool autoVolume_ = true;
    float peak_ = 0.0f;
    float gainRef_ = 0.1f;
    float gainFloor_ = 0.001f;
    float decay_ = 0.99f;
    float boost_ = 1.0f;
};
