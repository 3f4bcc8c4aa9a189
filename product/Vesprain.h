// The product's plug-in class: fixes the instrument's dimensions, owns every
// engine object of the instrument and runs the product's part of opening.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/audio/InBuffer2.h"
#include "framework/parts/TypeId.h"
#include "framework/plugin/Synth.h"
#include "modules/generators/Generator.h"
#include "modules/wave/WaveROM3C.h"
#include "product/EffectMemoryPool.h"
#include "product/VoiceRingPool.h"
#include "product/HostParameterTable.h"
#include "product/VesprainGlo.h"
#include "product/VesprainInst.h"
#include "product/VesprainTone.h"
#include "product/VoiceRandom.h"

class Vesprain_c : public Synth {
public:
    static constexpr std::int32_t kUniqueId = typeIdOf("Xn4b");
    static constexpr int kLayers = 4;
    static constexpr int kVoices = 32;
    // An effect kind for each layer's four slots (layer * 4 + slot; -1 none).
    using SlotKinds = std::array<std::int8_t, kLayers * VesprainInst_c::kSlots>;
    // One stereo output pair and the stereo input pair of the audio-input generator.
    static constexpr int kStereoOutputs = 1;
    static constexpr int kInputs = 2;
    static constexpr int kWaveRoms = 4;  // one per generator slot
    // The shared control arrays the voices fill and their parts read.
    static constexpr int kControlArrays = 32;
    // Registry rows the patch bay makes (the framework's two included).
    static constexpr int kRegistryRows = 152;

    // The product's buses, in the order the patch bay sets them up.
    enum Bus {
        kXModBuf0,
        kXModBuf1,
        kPanBuf0,
        kPanBuf1,
        kPanBuf2,
        kPanBuf3,
        kFilBuf0,
        kFilBuf1,
        kXModBufF0,
        kXModBufF1,
        kEffBuf0,
        kEffBuf1,
        kEffBuf2,
        kEffBuf3,
        kEffBufS,
        kPreOutBuf,
        kOutBuf,
        kBuses,
    };

    explicit Vesprain_c(vst::HostCallback audioMaster);
    ~Vesprain_c() override;

    void open() override;
    void onResume() override {}
    void setHostOutputs() override;
    void renderBlock(float** outputs, int frames) override;

    // Change reactions: the framework's run with multi loading refused
    // (a whole bank must not replace the multi from inside a reaction).
    void onParameterChanged(int layer, Part_c* part, int index) override;
    void runUserInterfaceReactions(int layer, Part_c* part, int index) override;
    void runFileImport(int mapIndex, Part_c* part, int row, int localIndex, const char* path) override;
    // Keeps the wave displays in step with the wave-ROM settings.
    void onLayerPartChanged(int layer, Part_c* part, int index) override;
    // Layers 1.. muted at -12 dB; release times of 10 s.
    void resetLayers(int first, int end) override;
    // The values every program load leaves in its layer.
    void onLayerProgramLoaded(int layer) override;
    void onLayerProgramsLoaded(int first, int end) override;
    void onProgramChangeApplied() override;
    // A new sample rate or tempo changes the mono LFOs' phase increments:
    // every layer's clock rates follow, their phases stay.
    // A new rate also re-sizes the effect slots' line blocks.
    void onTimingChanged() override;
    // The framework's idle work, then the effect line blocks follow what
    // the layers' slots use.
    void processIdleCommands() override;
    // Effect slots that played dry, and comb filters that played as
    // switched off, for want of memory.
    std::uint64_t effectMemoryShortfalls() const override {
        return effectMemory_.shortfalls() + combRings_.shortfalls();
    }
    // Sets every kind's target from the slots and services the pool, and
    // the voices' comb rings. User-interface side.
    void serviceEffectMemory();
    EffectMemoryPool_c& effectMemory() { return effectMemory_; }
    // The comb rings of a filter slot are wanted while any layer's row or
    // any walked program chooses the comb there. User-interface side.
    void serviceCombRings();
    VoiceRingPool_c& combRings() { return combRings_; }
    // Walked programs the audio side may apply: their slots' effect kinds
    // raise the kinds' targets, and their filter kinds want comb rings, so
    // that the memory is ready beforehand.
    void onWalkedProgram(int key) override;
    void onWalkedPart(int key, const ParaSet_c* set, int row, const void* block, int size,
                      const std::vector<int>& lists) override;
    void onWalkedProgramEnd(int key) override;
    bool holdEffectLines() override { return linesLock_.try_lock(); }
    void releaseEffectLines() override { linesLock_.unlock(); }
    void updateLayerLfoRates();
    // The wave table each wave-ROM object plays for the current layer. The
    // cell is published here (re-pointed on the user-interface side when the
    // layer or its wave settings change) and read by the editor's wave
    // displays at every draw, from any thread.
    // The picture of wave ROM k's wave in the current layer (the editor's wave displays).
    const std::atomic<const SamplePicture*>* currentWaveCell(int k) const { return &currentWave_[k & (kWaveRoms - 1)]; }
    // Retired part tags of earlier versions are skipped without a report.
    bool isIgnoredChunkTag(std::int32_t tag) const override;
    // A whole multi (isMultiChunk) in place of a layer program: read as a
    // bank without controller assignments and tuning, or refused while a
    // change reaction runs.
    int setLayerProgramChunk(int layer, const void* data, int size) override;

    // ---- programs and program files ----
    // The factory bank: the folder "Ambient Sounds" in "Zarvel3Banks" beside
    // the plug-in's library file.
    static constexpr const char* kBankRootFolder = "Zarvel3Banks";
    static constexpr const char* kDefaultBankFolder = "Ambient Sounds";
    void loadDefaultBank() override;
    // While a multi is saved, the layer program is the whole bank.
    int getLayerProgramChunk(int layer, void** data) override;
    // A file that held a multi points the bank lists at its folder.
    int loadProgramFile(int layer, const char* path) override;
    // Every bank the host restores re-reads the bank folders.
    vst::VstInt32 setChunk(void* data, vst::VstInt32 size, bool isPreset) override;

    // False inside a change rule on the calling thread: a multi must not
    // replace a layer from there.
    bool isMultiLoadAllowed() const;
    // A whole multi, not a layer program: at least kLayerChunkLimit bytes
    // and opening with the synth globals' block, as every bank chunk does.
    // A layer program opens with the layer-global part's block, however
    // long its texts make it.
    bool isMultiChunk(const void* data, int size) const;

    // ---- product commands, trigger pads, layer selection ----
    // Command code of the editor's randomize button: randomizes layer a
    // (-1: the current layer), which becomes the current layer; b is not read.
    static constexpr int kRandomizeCommand = 50;
    // The map indexes that randomizing a layer changes, in order, ended by -1.
    static constexpr int kRandomizeCount = 328;
    static const int kRandomizeList[kRandomizeCount + 1];
    // Codes 15 and 16 step the bank program (b = 1) or the layer's preset;
    // 50 randomizes a layer; the editor is refreshed after all but the bank
    // steps. User-interface side.
    bool handleCommand(int code, int a, int b, void* object) override;
    // The pads of map indexes 952..955 play layers 0..3: a C inside the
    // layer's key zone (middle C when the zone holds it), velocity 100,
    // without the zone test.
    static constexpr int kFirstPadIndex = 952;
    static constexpr int kPadKey = 60;
    static constexpr int kPadVelocity = 100;
    void onTriggerPad(int mapIndex, NoteC_c note) override;
    // The framework's selection, then the wave displays follow the layer.
    void selectLayer(int layer) override;

    // The dimensions the product passes to the framework.
    static SynthDimensions productDimensions();

    VesprainInst_c& layer(int i) { return layers_[i]; }
    VesprainGlo_c& layerGlobalPart() { return glo_; }
    VesprainTone_c& productVoice(int i) { return voices_[i]; }

    // The hard-sync bit arrays that every generator of every voice is
    // attached to (Generator_c::attachToVoice): Generator_c::kUnisonCopies
    // arrays of Generator_c::kSyncWords words, one bit per frame of a render
    // chunk. Shared by all voices: voices render one after another on the
    // audio thread and a sync source before its follower.
    std::uint32_t* const* syncBitArrays() { return syncBitArrays_; }
    WaveROM3C_c& waveRom(int slot) { return waveRoms_[slot & (kWaveRoms - 1)]; }
    InBuffer2_c& bus(Bus b) { return buses_[b]; }
    // The input bus of filter slot `slot` (0 or 1).
    InBuffer2_c* filterBus(int slot) { return slot == 0 ? &buses_[kFilBuf0] : slot == 1 ? &buses_[kFilBuf1] : nullptr; }
    // The per-note random numbers of the voices (audio thread).
    VoiceRandom_c& voiceRandom() { return voiceRandom_; }
    // The modulation matrix of layer `layer` as its voices compiled it last
    // (read and written only where a voice starts a note, under the voice
    // table's lock).
    Tone_c::CompiledMatrix& compiledMatrix(int layer) { return compiledMatrices_[layer & (kLayers - 1)]; }
    float* controlArray(int i) { return i >= 0 && i < kControlArrays ? controlValues_[i] : nullptr; }
    // The template instance that owns the parameters of a host table row:
    // child `slot` of voice 0, the effect instance or level and pan stage of
    // layer 0, the layer-global part, wave-ROM object `slot` or a framework
    // global part. None when the plug-in holds no such part yet, or when the
    // part found reports another type id than the row's class.
    Part_c* hostParameterOwner(HostOwner owner, int slot);

private:
    // The rate (cycles per frame) of a layer's clock k: the phase increment
    // of LFO k (per control tick of 8 frames) over 8 while its mono switch
    // is on, else 0.
    double layerLfoClockRate(int layer, int k);
    // "Multi Save" and "Multi Load" of the synth globals; user-interface
    // side, outside any parameter write.
    void runMultiFileRule(int index);
    // The table-building step of open: defines the 1,031 map entries from
    // the host parameter table, the editor dependencies, the designated map
    // indexes, the layer-global part and the layer table. Needs the map that
    // Synth::open allocates; does nothing without it.
    void buildHostParameterTable();
    // Binds the voices, registers every part of the voices and layers as a
    // module row, sets up the buses, connects their readers and adds the
    // audio routes; then attaches and selects each layer.
    void buildPatchBay();
    // Counts a change rule running on the calling thread for the scope's
    // lifetime (kept without thread-local storage: see ThreadWord.h).
    class ChangeRuleScope {
    public:
        ChangeRuleScope();
        ~ChangeRuleScope();
        ChangeRuleScope(const ChangeRuleScope&) = delete;
        ChangeRuleScope& operator=(const ChangeRuleScope&) = delete;
        static bool isActive();
    };

    InBuffer2_c buses_[kBuses];
    VesprainGlo_c glo_;
    WaveROM3C_c waveRoms_[kWaveRoms];
    EffectMemoryPool_c effectMemory_;
    float effectMemoryRate_ = 0.0f;
    // The effect kind of every layer's slots in each walked program (index
    // key + 1; key -1 an offered state; -1: the program leaves the slot
    // alone), kept on the user-interface side.
    static constexpr int kWalkedKeys = 129;
    std::unique_ptr<SlotKinds[]> walkedSlots_;
    // Held by each service of the effect lines, and by the audio side (try
    // only) while it applies a program.
    std::mutex linesLock_;
    SlotKinds walking_{};
    // Filter slots (bit per slot) of any layer that choose the comb, in
    // each walked program (index key + 1).
    std::array<std::uint8_t, kWalkedKeys> walkedCombSlots_{};
    std::uint8_t walkingCombSlots_ = 0;
    VoiceRingPool_c combRings_;
    std::unique_ptr<VesprainGlo_c> walkScratch_;  // one row the walked blocks are read into
    ParaSet_c* walkScratchSet_ = nullptr;
    std::mutex walkLock_;
    VesprainInst_c layers_[kLayers];
    VesprainTone_c voices_[kVoices];
    // Every voice's oscillator drifts, which a program load restarts.
    static constexpr int kDriftsPerVoice = 8;
    AnaDrift_c* drifts_[kVoices * kDriftsPerVoice] = {};
    bool driftsPending_ = false;  // a program change restarts them once applied
    bool driftRatesSet_ = false;  // every drift has the program drift rate
    void restartDrifts(bool leaveFreeVoices);
    std::uint32_t syncWords_[Generator_c::kUnisonCopies][Generator_c::kSyncWords] = {};
    std::uint32_t* syncBitArrays_[Generator_c::kUnisonCopies] = {};
    float controlValues_[kControlArrays][VesprainTone_c::kControlValues] = {};
    float* controlArrays_[kControlArrays] = {};
    VoiceRandom_c voiceRandom_;
    Tone_c::CompiledMatrix compiledMatrices_[kLayers];
    std::atomic<const SamplePicture*> currentWave_[kWaveRoms] = {};
};

// The line blocks each effect kind needs (counts) so that the slots can run
// `current` (the kinds whose lines the slots hold) and then switch to any
// one of the `next` programs at once (the kinds of the slots each switches
// on; -1: the slot needs no new lines, being off or left alone).
void effectLinesNeeded(const Vesprain_c::SlotKinds& current, const Vesprain_c::SlotKinds* next, int nextCount,
                       int (&counts)[VesprainInst_c::kKinds]);

