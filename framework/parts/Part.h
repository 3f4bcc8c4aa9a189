// Base of every engine part: generators, modulators, filters, effects, the
// wave ROM, the tuning, the global settings parts and the layers.
//
// All instances of one module slot (the same child of every voice, the same
// effect slot of every layer) share one ParaSet_c with one row per layer. A
// part reads the row of the layer it currently plays; a change is stored once
// in the shared set and announced to every instance of the slot that plays in
// the changed layer (parameterChanged -> PartHost_i::updateInstancesOfPart).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/midi/Note.h"
#include "framework/parts/PartGroup.h"
#include "framework/parts/TypeId.h"

class InBuffer2_c;
class NoteFreqTable_c;
class PartHost_i;
class ParaSet_c;
class Parameter_c;

class Part_c : public PartGroup_c {
public:
    // Reasons passed to updateParameters.
    enum UpdateReason {
        kParameterChanged = 1,  // index -1: the whole row
        kPartReset = 2,
        kRefresh = 3,  // sample rate or tempo; row and index -1
        kNoteStart = 4,
    };

    static constexpr int kMaxRow = 439;
    static constexpr int kModulationValues = 16;
    static constexpr int kNameChars = 24;  // names and units: 23 characters and the terminator

    Part_c() = default;
    ~Part_c() override;

    // ---- group operations ----
    void setSampleRate(float rate) override;
    void reset() override;
    void resetParameters() override;
    void noteOn(int row, Note_c note, bool retrigger, bool legato) override;
    void noteOff(int row, Note_c note) override;

    virtual void resetParameterRows(int first, int end);
    // Every module class defines its parameters here: the first part of a
    // module slot finds *setSlot empty and creates the set (beginDefinition).
    virtual void defineParameters(ParaSet_c** setSlot, int rows);
    // The single-row form of global parts.
    virtual void defineGlobalParameters(ParaSet_c** setSlot);
    virtual void clearBuffers() {}

    // ---- parameter access (row = layer) ----
    virtual int getChunkSize(int row) const;
    virtual int writeChunk(void* buffer, int capacity, int row) const;
    virtual Parameter_c* getParameter(int row, int index) const;
    virtual void setNormalized(int row, int index, float value);
    virtual float getNormalized(int row, int index) const;
    virtual void setInt(int row, int index, int value);
    virtual void setMaximum(int row, int index, int maximum);
    virtual void setMinimum(int row, int index, int minimum);
    virtual float getValue(int row, int index) const;
    virtual int getInt(int row, int index) const;
    virtual bool isOn(int row, int index) const;
    virtual void setSwitch(int row, int index, bool on);
    virtual float getDefaultNormalized(int row, int index) const;
    virtual int findListValue(int row, int index, const char* text) const;
    virtual float getGain(int row, int index) const;
    virtual void setFromText(int row, int index, const char* text);
    virtual void getText(int row, int index, char* buffer, int size) const;
    virtual void getTextString(int row, int index, std::string& text) const;
    virtual void getUnit(int row, int index, char* buffer, int size) const;
    virtual void getDisplay(int row, int index, char* buffer, int length) const;
    virtual void getName(int row, int index, char* buffer, int size) const;
    virtual float getStepSize(int index, int direction) const;
    virtual void forwardParameter(int row, int changedIndex, int sourceIndex, Part_c* target, int targetIndex);

    virtual std::int32_t getTypeId() const { return 0; }
    virtual void setParametersLocked(bool on);
    // Filters and processors answer the current base value of a modulatable quantity.
    virtual float getControlValue(int kind) const;
    virtual bool isReady() const { return ready_.load(); }
    virtual void prepareReset() {}
    // Whether updateParameters(kPartReset, ...) does more than take the
    // row's values (restarts something that runs): a part that answers false
    // is left out of the reset of a layer whose rows stand (its values are
    // taken already).
    virtual bool restartsOnReset() const { return false; }
    virtual void parameterChanged(int row, int index);
    // parameterChanged(row, -1), skipped when this part has recomputed the
    // row already in the host's current re-initialisation pass, or when the
    // host knows the row unchanged since the part last recomputed it
    // (PartHost_i::recomputedAsItStands).
    void recomputeAll(int row);
    // Every processing part recomputes its internal values here.
    virtual void updateParameters(int reason, int row, int index);

    virtual void setLinkedParameters(const int* list);
    virtual void copyLinkedPairs(int row, bool forward);
    virtual void saveLinkedValues(int row, bool second);
    virtual void restoreLinkedValues(int row, bool second);

    // Audio thread (or UI side while loading). Caches row, key offset and
    // velocity factor; allocates nothing.
    virtual void startNote(int row, Note_c note, bool retrigger);
    // How many numbers a start of the part with these arguments would draw
    // from the process-wide random generator now. An owner that leaves a
    // part unstarted draws them in its place, so that the parts it does
    // start draw the same numbers whichever parts it leaves out.
    virtual int noteStartDraws(int, bool, bool) const { return 0; }
    virtual void applyModulation() {}
    virtual void enableProcessing();
    // Clears enabled; while a render of the part runs on another thread (its
    // busy flag is up), waits for it in 5 ms sleeps, a wait the real-time
    // check counts. Parts that never raise busy (the per-voice parts, which
    // the voice disables at each note start on the audio thread) return at
    // once.
    virtual void disableProcessing();
    virtual void setTempo(float bpm);
    virtual void setCenterKey(int key);
    virtual float applyKeyTracking(float value, float amount) const;
    virtual float applyVelocity(float value, float amount) const;
    virtual void setInput(InBuffer2_c* bus) { input_ = bus; }
    virtual void setSecondInput(InBuffer2_c* bus) { secondInput_ = bus; }
    virtual void setOutputs(InBuffer2_c* busA, InBuffer2_c* busB);
    virtual void setOutputsForRow(int row, InBuffer2_c* busA, InBuffer2_c* busB);
    virtual InBuffer2_c* getInput() const { return input_; }
    virtual InBuffer2_c* selectInput(bool first) const { return first ? input_ : secondInput_; }
    virtual InBuffer2_c* selectOutput(bool first) const { return first ? outputA_ : outputB_; }
    virtual void mixSample(float*& cursor, float value) const { *cursor++ += value; }
    virtual void writeSample(float*& cursor, float value) const { *cursor++ = value; }
    virtual void checkReady() { ready_.store(true); }
    virtual void refresh();

    // ---- non-virtual ----
    void attach(PartHost_i* owner, NoteFreqTable_c* tuning);
    // The table noteFrequency converts through (440 Hz for every note without one).
    void setTuning(NoteFreqTable_c* tuning) { tuning_ = tuning; }
    Parameter_c* parameterRow(int row) const;
    // The row startNote caches for `row`: clamped to the rows the set has.
    const Parameter_c* noteStartRow(int row) const;
    // Prefetches noteStartRow(row) into the second-level cache; changes
    // nothing.
    void warmNoteStartRow(int row) const;
    float* modulationValue(int i);
    float noteFrequency(float note) const;
    float sixteenthsToSeconds(float n) const { return n * 15.0f * inverseTempo_; }
    float beatsToSeconds(float n) const { return n * 60.0f * inverseTempo_; }
    static double noteValueBeats(int index);
    float noteValueToHz(int index) const;
    float noteValueToSeconds(int index) const;
    float noteValueToSamples(int index) const;

    ParaSet_c* parameterSet() const { return set_; }
    const char* typeIdText() const { return typeIdText_; }
    int currentRow() const { return currentRow_; }
    Parameter_c* currentParameters() const { return currentParameters_; }
    const Note_c& lastNote() const { return lastNote_; }
    float keyOffset() const { return keyOffset_; }
    float velocityFactor() const { return velocityFactor_; }
    float tempo() const { return tempo_; }
    float inverseTempo() const { return inverseTempo_; }
    float twoOverRate() const { return twoOverRate_; }
    float rateFactor() const { return rateFactor_; }
    int centerKey() const { return centerKey_; }
    bool isNoteHeld() const { return noteHeld_; }
    bool ownsSet() const { return ownsSet_; }
    bool outputsAssigned() const { return outputsAssigned_; }
    // The registry row (module slot) the part is registered in, and its
    // column there; -1 before it is registered (a column of -1: not known).
    // Set by the registry on the user-interface side.
    int moduleSlot() const { return moduleSlot_; }
    int moduleColumn() const { return moduleColumn_; }
    void setModuleSlot(int slot, int column = -1) {
        moduleSlot_ = slot;
        moduleColumn_ = column;
    }
    // The registry's copy of currentRow(), written with it from here on
    // (null: none); the registry reads its copies side by side instead of
    // visiting every instance.
    std::int16_t* rowMirror() const { return rowMirror_; }
    void bindRowMirror(std::int16_t* mirror) {
        rowMirror_ = mirror;
        if (mirror) *mirror = static_cast<std::int16_t>(currentRow_);
    }
    bool isEnabled() const { return enabled_.load(); }
    bool isBusy() const { return busy_.load(); }
    NoteFreqTable_c* tuning() const { return tuning_; }
    InBuffer2_c* outputA() const { return outputA_; }
    InBuffer2_c* outputB() const { return outputB_; }
    const int* linkedParameters() const { return linked_; }

    // Audio thread: a processing part brackets its render with these.
    void beginBusy() { busy_.store(true); }
    void endBusy() { busy_.store(false); }

    // Velocity factor of a velocity 0..127: approximates 2^(v/31.75 - 2).
    static float velocityFactorOf(int velocity);

protected:
    // Attaches to the set in *setSlot, creating it (owned) when the slot is
    // empty. Answers true while the set still needs its definitions; the
    // caller then defines row 0 and calls endDefinition.
    bool beginDefinition(ParaSet_c** setSlot, int rows, int count);
    void endDefinition();
    // Parameter 0 of every part.
    static void defineVersion(Parameter_c& parameter, int defaultValue = 200);
    // Every change of currentRow_ goes through here (the registry's copy).
    void setCurrentRow(int row) {
        currentRow_ = row;
        if (rowMirror_) *rowMirror_ = static_cast<std::int16_t>(row);
    }

    // What a note start reads and writes comes first and side by side (the
    // set, the row, the note, its key and velocity factors, the modulation
    // values it clears): a part that starts touches a few cache lines of
    // itself, not every line it has.
    ParaSet_c* set_ = nullptr;
    Parameter_c* currentParameters_ = nullptr;
    int currentRow_ = -1;
    std::int16_t* rowMirror_ = nullptr;
    Note_c lastNote_;
    float keyOffset_ = 1.0f;
    float velocityFactor_ = 1.0f;
    int velocityFactorOfVelocity_ = -1;  // the velocity velocityFactor_ was worked out for
    int centerKey_ = 60;
    bool noteHeld_ = false;
    bool outputsAssigned_ = false;
    bool routesAtNoteStart_ = false;
    std::atomic<bool> enabled_{true};
    float modulation_[kModulationValues] = {};
    int controlCounter_ = 0;
    float twoOverRate_ = -1.0f;
    float rateFactor_ = 1.0f;
    float tempo_ = 120.0f;
    float inverseTempo_ = 1.0f / 120.0f;
    std::atomic<bool> busy_{false};
    NoteFreqTable_c* tuning_ = nullptr;
    InBuffer2_c* input_ = nullptr;
    InBuffer2_c* secondInput_ = nullptr;
    InBuffer2_c* outputA_ = nullptr;
    InBuffer2_c* outputB_ = nullptr;
    int moduleSlot_ = -1;
    int moduleColumn_ = -1;
    char typeIdText_[5] = {};
    int* savedLinkedValues_ = nullptr;
    int savedLinkedCount_ = 0;
    std::atomic<bool> ready_{false};
    unsigned recomputedPass_ = 0;
    int recomputedRow_ = -1;
    bool ownsSet_ = false;
    int* linked_ = nullptr;
};

// Copies at most size - 1 characters and terminates.
void copyString(char* destination, const char* source, int size);

// A block of n + 17 floats of which the first n + 16 are zero (delay memory);
// null when it cannot be allocated. Free with delete[].
float* allocateZeroed(int n);
