// The arpeggiator and step sequencer of a layer with sequencer ("SEQ1").
//
// It keeps the notes the layer holds (after the chord memory) and, on a grid
// of steps one tempo-synchronised note value long, plays them one after the
// other in one of nine orders, or all at once ("Chord"), over up to four
// octaves. Each step carries a value: a velocity (1..127), a rest (0) or a
// tie (128). Swing lengthens the even steps and shortens the odd ones; the
// note length cuts each step into a sounding and a silent part. The step
// value is published to the voices as the layer's sequencer modulation. The
// arpeggiator renders the layer's pieces itself (render), so notes start and
// end on exact frames, and keeps its grid on the host's bar position or on
// the arpeggio of another layer.
//
// "StepData" holds the pattern as a 258-character text, every byte its value
// + 1 so that none is zero: byte 0 the running step + 1, byte 1 the active
// steps + 1, then per step i the editor's first value + 1 (byte 2 + 2i) and
// the step value + 1 (byte 3 + 2i). It travels through the parameter system,
// the part chunk and the module files like any text parameter.
//
// Threads. render, noteOn, noteOff, removeHeldNote, setTempo and the
// position operations run on the audio thread inside the layer's block;
// stop and reset run there too, or on the user-interface side while the
// audio side stands still (loaders). updateParameters runs on the thread of
// a parameter write (under the layer's parameter lock) or while the audio
// side stands still (sample rate): it only publishes settings through
// atomics, posts kReleaseVoices and asks the audio side to stop; it never
// touches the held or sounding notes itself. Nothing here allocates after
// the parameter set is defined.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/midi/Note.h"
#include "framework/parts/Part.h"
#include "framework/parts/TypeId.h"

class InstrumentWithSeq_c;
class LayerHost_i;

class StepSeq_c : public Part_c {
public:
    enum ParameterIndex {
        kVersion = 0,
        kOnOff = 1,  // not used by the arpeggiator
        kMode = 2,
        kResolution = 3,  // note-value index 1 (1/1) .. 18 (1/64)
        kLength = 4,      // active steps, 2 .. maximum steps
        kOctaves = 5,
        kSwing = 6,           // %
        kPlayedVelocity = 7,  // % weight of the played velocity
        kFixNote = 8,         // not used by the arpeggiator
        kFixVelocity = 9,     // not used by the arpeggiator
        kStepData = 10,
        kNoteLength = 11,  // % of a step that sounds
        kFileIo = 12,      // module-file command
        kRestart = 13,     // "On/Off": a new phrase starts at step 0
        kParameterCount = 14,
    };

    enum Mode {
        kModeOff = 0,
        kModeModOnly = 1,  // notes play as received; the steps only drive the modulation value
        kModeUp = 2,
        kModeDown = 3,
        kModeUpDown = 4,
        kModeUpDownRepeat = 5,
        kModeDownUp = 6,
        kModeDownUpRepeat = 7,
        kModeRandom = 8,
        kModeChord = 9,
        kModeAsPlayed = 10,
    };

    enum FileCommand { kFileLoad = 0, kFileSave = 1, kFileCopy = 2, kFilePaste = 3, kFileInit = 4 };

    static constexpr int kPatternSteps = 128;
    static constexpr int kStepDataLength = 2 + 2 * kPatternSteps;  // 258 characters
    static constexpr int kRest = 0;
    static constexpr int kTie = 128;
    static constexpr int kMaxHeld = 32;
    static constexpr int kMaxSounding = 48;
    static constexpr int kNoKey = 255;
    // Module kind under which the pattern is saved, loaded, copied and pasted.
    static constexpr const char* kModuleName = "Arpeggiator";

    // layer: the owning layer (may be null: then nothing plays). maxSteps is
    // clamped to 2..128; it is the maximum of "Length".
    StepSeq_c(InstrumentWithSeq_c* layer, int maxSteps);
    ~StepSeq_c() override = default;

    std::int32_t getTypeId() const override { return typeIdOf("SEQ1"); }
    void defineParameters(ParaSet_c** setSlot, int rows) override;
    void updateParameters(int reason, int row, int index) override;
    // "File IO" posts its command to the idle queue (kModuleFile) for the
    // module files; every other change is announced as for every part.
    void parameterChanged(int row, int index) override;
    // Back to the defaults, keeping each row's mode; a row in "Mod-Only"
    // gets the step data 128 x (60, 60).
    void resetParameterRows(int first, int end) override;
    // Stops and rewinds (in the layer's block, or while the audio side stands still).
    void reset() override;
    // Audio thread: the tempo is read at each step start; no refresh.
    void setTempo(float bpm) override;

    // Makes the layer's row the one this part reads (also when the set is
    // defined later).
    void bindLayerRow(int row);

    // ---- audio thread, inside the layer's block ----
    // The part group's note operations stay reachable beside the layer's.
    using Part_c::noteOff;
    using Part_c::noteOn;
    // A note from the chord memory (note) and the note the layer received.
    void noteOn(const NoteC_c& note, const NoteC_c& received);
    void noteOff(const NoteC_c& note);
    // The voice table freed or stole a voice of key (acts only in "Mod-Only").
    void removeHeldNote(int key);
    // Renders the layer's piece of frames through renderChunked, cut at the
    // step and note-length boundaries.
    void render(int frames);
    // Releases the notes it started and forgets the held ones; rewind returns
    // to step 0. In the layer's block, or while the audio side stands still.
    void stop(bool rewind);
    // stop, rewinding when the restart switch is on (the layer's all notes
    // off, and the plug-in's resume through the part group's restart).
    void restart() override;
    // A note-on while the host plays at p frames into the bar: the first
    // step of the next phrase is stretched or shortened onto the host's grid.
    void syncToPosition(double p);
    // A note-on without the host playing: no host correction is pending.
    void clearCorrection() { correction_ = 0.0; }
    // The host started or jumped to p frames into the bar: a running
    // arpeggio releases its notes and starts its phrase again at the step the
    // bar's grid puts at p (now, or at the next grid line).
    void alignToPosition(double p);
    // This arpeggio's phase at the start of the block, for another layer's
    // arpeggio of note value `resolution` that starts a phrase: minus the
    // frames it had run into such a note value then (a whole note value when
    // that is 0, so that a running arpeggio never answers 0). 0 when this
    // one is off or stopped, or its steps are shorter. earlier: this layer
    // has already rendered the block.
    float phaseOffset(bool earlier, int resolution) const;
    // Frames from where the layer stands until the arpeggiator next starts a
    // step (and plays its notes); 0 when none is ahead or the step starts
    // with the next frame the layer renders.
    int framesToNextStepStart() const;
    // The layer's block starts (audio thread).
    void beginBlock() { positionAtBlockStart_.store(position(), std::memory_order_relaxed); }

    // ---- state (audio thread; the atomics from any thread) ----
    int mode() const { return mode_.load(std::memory_order_relaxed); }
    int activeSteps() const { return activeSteps_.load(std::memory_order_relaxed); }
    int currentStep() const { return currentStep_.load(std::memory_order_relaxed); }
    bool isRunning() const { return position_.load(std::memory_order_relaxed) >= 0; }
    int position() const { return position_.load(std::memory_order_relaxed); }
    int stepValue(int step) const;
    int firstValue(int step) const;
    int heldCount() const { return heldCount_; }
    int heldKey(int i) const { return i >= 0 && i < heldCount_ ? held_[i].key : kNoKey; }
    int soundingCount() const { return soundingCount_; }
    int currentKey() const { return current_.key; }
    int soundingFrames() const { return soundFrames_; }
    int silentFrames() const { return silentFrames_; }
    // Length in frames of step `step` without correction: the "Resolution"
    // note value at the part's tempo and sample rate, with swing.
    double stepLength(int step) const;
    int maxSteps() const { return maxSteps_; }

    // The default step data: current step 0, 16 active steps, 128 x (60, 100).
    static const char* defaultStepData();
    // Step data for a reset row in "Mod-Only": 128 x (60, 60).
    static const char* modOnlyStepData();

private:
    struct HeldNote {
        std::uint8_t key = kNoKey;
        std::uint8_t velocity = kNoKey;
        std::int32_t arrival = -1;
        NoteC_c received;
    };

    LayerHost_i* host() const;
    // Audio side: a stop asked for by a mode change, and the mode to play.
    void serveRequests();
    void beginStep();
    void advanceStep();
    void selectNextNote();
    void selectUpDown(bool repeat);
    void releaseSoundingNotes();
    void releaseAll();
    void playHeldNote(const HeldNote& note);
    int stepVelocity(int velocity) const;
    void sortHeldNotes();
    void removeHeld(int index);
    void clearHeld();
    void clearSoundingNotes() { soundingCount_ = 0; }
    void startPhrase();
    void setRunningStep(int step);
    void showRunningStep();
    double noteValueFrames(int resolution) const;
    double otherLayerCorrection(int resolution) const;
    // The step-data text of the current row (writer side): unpack it, and
    // keep its byte 1 equal to "Length".
    void unpackStepData(const Parameter_c& text);
    void setStepDataHeader(Parameter_c& text, int activeSteps);
    void applyModeChange(int oldMode, int newMode);

    InstrumentWithSeq_c* layer_ = nullptr;
    int maxSteps_ = 32;
    int layerRow_ = -1;

    // Settings published by updateParameters.
    std::atomic<int> mode_{kModeOff};
    std::atomic<int> resolution_{13};
    std::atomic<int> activeSteps_{16};
    std::atomic<int> octaves_{1};
    std::atomic<float> swing_{0.0f};
    std::atomic<float> noteLength_{0.5f};
    std::atomic<float> playedWeight_{0.5f};
    std::atomic<bool> restartSwitch_{true};
    std::atomic<std::uint8_t> firstValues_[kPatternSteps];
    std::atomic<std::uint8_t> stepValues_[kPatternSteps];
    std::atomic<bool> stopRequest_{false};

    // Step timing: position within the current step (-1 stopped) and at the
    // start of the layer's block, and the running step; written on the audio
    // side, read by other layers and the writer side.
    std::atomic<int> position_{-1};
    std::atomic<int> positionAtBlockStart_{-1};
    std::atomic<int> currentStep_{0};

    // Audio side only.
    int playMode_ = kModeOff;  // the mode the audio side plays, taken from mode_
    int soundFrames_ = 0;
    int silentFrames_ = 0;
    int waitFrames_ = 0;      // frames before the step at position 0 begins (host alignment)
    bool stepBegun_ = false;  // the current step's start actions have run
    int octaveIndex_ = 0;
    int direction_ = 0;            // 0 up, 1 down
    double correction_ = 0.0;      // frames added to the first step of a phrase
    double gridCorrection_ = 0.0;  // frames added to the step that starts on a host grid line
    double frameCarry_ = 0.0;      // fraction of a frame the grid is ahead of the integer step ends
    bool firstStep_ = false;
    bool restartPending_ = false;
    int shownStep_ = -1;  // the running step last written into the step data

    HeldNote held_[kMaxHeld];
    int heldCount_ = 0;
    std::int32_t arrivalCounter_ = 0;
    HeldNote current_;
    int sounding_[kMaxSounding] = {};
    int soundingCount_ = 0;
};
