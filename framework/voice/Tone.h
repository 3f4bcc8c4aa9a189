// Base of a voice: a part group whose children are the voice's parts. It
// keeps the note being played and the values derived from it, and runs the
// voice's modulation matrix: each slot scales one registered signal (key,
// velocity, pressure, envelope or LFO value) by its amount and applies it to
// one registered destination (a value the parts read). The matrix is
// compiled into lists at note start; slow signals are applied once per
// block, fast ones once per control tick (8 samples).
//
// Threads: playNote, render and the matrix steps run on the audio thread
// inside the layer's block (under the voice table's lock); setup and the
// registrations run while the plug-in is built.
#pragma once

#include <cstdint>

#include "framework/midi/Note.h"
#include "framework/parts/PartGroup.h"

class Instrument_c;
class Parameter_c;
class Part_c;
class VoiceHost_i;

class Tone_c : public PartGroup_c {
public:
    static constexpr int kDestinations = 64;
    static constexpr int kSignals = 48;
    static constexpr int kMatrixSlots = 24;
    static constexpr int kModulationValues = 24;

    // The nine compiled lists: rate (block, tick, direct) x kind.
    enum ListRate { kBlockRate = 0, kTickRate = 1, kDirect = 2 };
    enum ListKind { kAdditive = 0, kMultiplicative = 1, kUnipolar = 2 };

    explicit Tone_c(bool unipolarScaling = false);
    ~Tone_c() override = default;

    // Smoothing coefficient = 1400 / rate clamped to 0.0025..0.25.
    void setSampleRate(float rate) override;

    // Stores them; nothing when the host or the matrix part is null, or when block
    // bytes are not 0 and either block is null. modulationBytes is not kept:
    // a tick restores the amounts it changes cell by cell.
    virtual void setup(VoiceHost_i* host, Part_c* matrixPart, int voiceIndex, float* blockValues, float* workingValues,
                       int blockBytes, int modulationBytes);
    // Note start: takes the layer and its matrix row, derives the key,
    // velocity ("VelCurve"), pressure and pitch-bend values and starts the
    // enabled children with the note clamped to 0..127. The pressure is the
    // one the layer hands its voices (0 while it does not receive pressure).
    // Nothing before setup.
    virtual void playNote(int layerIndex, const NoteC_c& note, bool retrigger, bool legato);
    // Renders the frames; true when the voice has ended (the layer frees it).
    virtual bool render(int frames);
    // Asks the cache for the memory a note start of this voice reads and
    // writes, ahead of the start (between blocks, for the voices the table
    // will take next); changes nothing.
    virtual void warmForStart() const;
    // Asks the cache for the parameter rows of `layer` that a note start
    // on that layer reads (the voices share them); changes nothing.
    virtual void warmRowsForStart(int layer) const;
    virtual float* modulationValue(int i);
    // Prefetches the bytes from `from` on into the second-level cache (the
    // first level is left to the block being rendered).
    static void warmMemory(const void* from, std::size_t bytes) {
        const char* p = static_cast<const char*>(from);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at, 0, 2);
    }
    virtual void setPolyPressure(float x);
    virtual void setChannelPressure(float x);
    virtual float* destination(int i) const;
    // Whether destination i adds (true) or multiplies by 1 + x (false).
    bool isDestinationAdditive(int i) const { return i >= 0 && i < kDestinations && destinationAdditive_[i]; }

    // Slots 0..63 and 0..47; other slots and null pointers are ignored.
    void registerDestination(int slot, float* pointer, bool additive, bool direct);
    void registerSignal(int slot, float* pointer, bool blockRate, bool unipolar);
    // Compiles the matrix of the current layer row: slot j reads its signal
    // index from matrix parameter signalBase + j and its destination index
    // from destinationBase + j. Destinations rangeStart .. rangeStart +
    // rangeLength - 1 are the amounts of slots 0 .. rangeLength - 1; a slot
    // that modulates another slot's amount is listed before that slot. The
    // additive lists run first, so amounts registered as additive
    // destinations are changed before any slot that uses them.
    void buildProcessingOrder(int signalBase, int destinationBase, int rangeStart, int slotCount, int rangeLength);

    // The same compile in two steps, so that voices playing the same row
    // share its work: compileMatrix reads a row's routes and orders them
    // (once for a row), applyMatrix points this voice's lists at its own
    // signals, amounts and destinations. The compiled form depends only on
    // the row's signal and destination indexes and on the registrations,
    // which every voice of a kind makes alike.
    struct MatrixLayout {
        int signalBase = 0;
        int destinationBase = 0;
        int rangeStart = 0;
        int slotCount = 0;
        int rangeLength = 0;
    };
    struct CompiledMatrix {
        // What it was compiled from: the row and its routes as read.
        const Parameter_c* row = nullptr;
        MatrixLayout layout;
        int routeCount = 0;
        int signal[kMatrixSlots] = {};
        int target[kMatrixSlots] = {};
        // The list entries in the order they are applied within each list.
        struct Entry {
            std::int8_t rate;
            std::int8_t kind;
            std::int8_t slot;
            std::int8_t signal;
            std::int8_t destination;
        };
        Entry entries[kMatrixSlots] = {};
        int entryCount = 0;
        // The destinations the tick-rate entries write, each once, in the
        // order of the tick-rate lists.
        std::int8_t tickDestinations[kMatrixSlots] = {};
        int tickDestinationCount = 0;
        // Bit i: a slot taking part reads signal i.
        std::uint64_t signalsRead = 0;
        bool valid = false;
    };
    // Whether `compiled` holds the compile of `row` with `layout` as the row
    // stands now.
    bool isCompiledFrom(const CompiledMatrix& compiled, const Parameter_c* row, const MatrixLayout& layout) const;
    void compileMatrix(const Parameter_c* row, const MatrixLayout& layout, CompiledMatrix& compiled) const;
    void applyMatrix(const CompiledMatrix& compiled);
    // Whether the slot may be applied once per block: its signal is
    // block-rate and so is every slot that modulates its amount.
    bool isRouteActive(int slot, int signalBase, int destinationBase, int slotCount, int rangeStart, int depth,
                       int rangeLength) const;
    // Once per block, after the derived voice has written the unmodulated
    // values and the amounts: the block-rate lists, then the block state is
    // saved.
    void applyModulation();
    // Once per control tick: controlTick, every cell a tick-rate list writes
    // back at its value after applyModulation, then the tick-rate lists (so
    // their contributions never accumulate); without tick-rate lists only
    // controlTick. Cells no tick-rate list writes are left alone: a derived
    // voice does not change its working values between ticks.
    void tickModulation();
    // The tick-rate lists again over the block values, without a control
    // tick: for the control values of a render call that begins inside a
    // tick, which repeat that tick's.
    void repeatTickModulation();
    // Advances the control counter by one tick of kControlDivider samples;
    // smooths the pressure once per 64 samples and asks the layer for its
    // next controller state once per 64 samples.
    void controlTick();

    // ---- state ----
    int voiceIndex() const { return voiceIndex_; }
    int layerIndex() const { return layerIndex_; }
    Instrument_c* layer() const { return layer_; }
    const NoteC_c& currentNote() const { return currentNote_; }
    float voiceGain() const { return voiceGain_; }
    void setVoiceGain(float gain) { voiceGain_ = gain; }
    float curvedKey() const { return curvedKey_; }
    float bipolarKey() const { return bipolarKey_; }
    float keyFollow() const { return keyFollow_; }
    float bipolarVelocity() const { return bipolarVelocity_; }
    float velocityValue() const { return velocityValue_; }
    float polyPressure() const { return polyPressure_; }
    float channelPressureValue() const { return channelPressure_; }
    float totalPressure() const { return totalPressure_; }
    float smoothedPressure() const { return smoothedPressure_; }
    float smoothingCoefficient() const { return smoothing_; }
    float bendUpRange() const { return bendUpRange_; }
    float bendDownRange() const { return bendDownRange_; }
    float currentBend() const { return currentBend_; }
    int controlCounter() const { return controlCounter_; }
    // Entries of one compiled list (null-terminated), for inspection.
    int listLength(int rate, int kind) const;
    // The matrix slot of entry i of a list (its amount cell), or -1.
    int listSlot(int rate, int kind, int i) const;

protected:
    // Samples between pressure-smoothing steps and controller-state steps.
    static constexpr int kPressureFrames = 64;
    // The control counter wraps here (a multiple of kPressureFrames) so that
    // a note held for days never overflows it.
    static constexpr int kCounterWrap = 1 << 30;
    // Deepest chain of slots modulating slots' amounts that isRouteActive follows.
    static constexpr int kMaxRouteDepth = 6;

    // One entry of a compiled list: the value, its amount and the cell it
    // changes, side by side, so that a list of n entries spans n x 24 bytes.
    struct ModEntry {
        const float* signal = nullptr;
        const float* amount = nullptr;
        float* destination = nullptr;
    };
    void applyList(int rate, int kind);
    // A cell a tick-rate list writes, and its value after the block-rate lists.
    struct TickCell {
        float* cell = nullptr;
        float blockValue = 0.0f;
    };
    // The integer value of matrix parameter index in the current row, or -1
    // when there is no row or the index lies outside it.
    int matrixValue(int index) const { return matrixValue(matrixRow_, index); }
    int matrixValue(const Parameter_c* row, int index) const;
    // Whether a slot with these signal and destination indexes takes part:
    // both in their tables and the destination registered.
    bool routeUsed(int signal, int destination) const;
    // Signal and destination index of a matrix slot; false when either is
    // negative or outside its table.
    bool slotRoute(int slot, int signalBase, int destinationBase, int& signal, int& destination) const;
    // The routes of the first slots of the matrix, read once for a compile.
    struct SlotRoutes {
        int count = 0;
        int signal[kMatrixSlots] = {};
        int target[kMatrixSlots] = {};
        bool used[kMatrixSlots] = {};
    };
    void readSlotRoutes(const Parameter_c* row, int signalBase, int destinationBase, int slotCount,
                        SlotRoutes& routes) const;
    // isRouteActive over routes already read: slot's own route is (used,
    // signal).
    bool isRouteActive(const SlotRoutes& routes, int slot, bool used, int signal, int rangeStart, int depth,
                       int rangeLength) const;
    void clearLists();

    float voiceGain_ = 1.0f;
    float curvedKey_ = -1.0f;
    float bipolarKey_ = -1.0f;
    float keyFollow_ = 0.0f;
    float bipolarVelocity_ = -1.0f;
    float velocityValue_ = 0.0f;
    float polyPressure_ = 0.0f;
    float channelPressure_ = 0.0f;
    float totalPressure_ = 0.0f;
    float smoothedPressure_ = 0.0f;
    int voiceIndex_ = -1;
    int layerIndex_ = -1;
    Instrument_c* layer_ = nullptr;
    NoteC_c currentNote_;
    int controlCounter_ = 0;
    Parameter_c* matrixRow_ = nullptr;
    // Frames of the last control tick that lie beyond the frames rendered
    // (0..7): the next render call begins inside that tick.
    int controlRemainder_ = 0;
    float bendUpRange_ = -1.0f;
    float bendDownRange_ = -1.0f;
    float currentBend_ = 0.0f;
    float modulation_[kModulationValues] = {};
    float signalOne_ = 1.0f;
    float destinationOne_ = 1.0f;
    float* destinations_[kDestinations];
    bool destinationAdditive_[kDestinations] = {};
    bool destinationDirect_[kDestinations] = {};
    float* signals_[kSignals];
    bool signalBlockRate_[kSignals] = {};
    bool signalUnipolar_[kSignals] = {};
    ModEntry lists_[3][3][kMatrixSlots];
    // The lists' lengths, apart from the entries: a note start that points
    // the lists at its voice writes the entries it has and this one line,
    // not a terminator into each of the nine lists.
    int listLengths_[3][3] = {};
    TickCell tickCells_[3 * kMatrixSlots];
    int tickCellCount_ = 0;
    bool unipolarScaling_ = false;
    VoiceHost_i* host_ = nullptr;
    Part_c* matrixPart_ = nullptr;
    float* blockValues_ = nullptr;
    float* workingValues_ = nullptr;
    float smoothing_ = 0.0025f;
    int blockBytes_ = -1;
};
