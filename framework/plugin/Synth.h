// The framework half of the plug-in object. Everything the host calls reaches
// Synth first; the product class derives from it, passes its dimensions to
// the constructor and extends open.
//
// Threads: the constructor, open, close, resume, suspend, setSampleRate and
// setBlockSize run on the user-interface side (the dispatcher holds the UI
// lock). processReplacing, process and processEvents run on the audio thread.
// Loaders make the audio side stand still before they change what it reads:
// they set `loading`, clear `ready` and wait until `inAudio` reaches 0; the
// audio side raises `inAudio` before it tests `ready` or `loading`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/parts/PartRow.h"
#include "framework/plugin/Epas.h"
#include "framework/tools/Lock.h"
#include "framework/tools/OsLib.h"
#include "framework/tools/Timer.h"
#include "platform/vst/AudioEffect.h"

class InBuffer2_c;
class Instrument_c;
class Part_c;
class Tone_c;
class NoteFreqTable_c;

// Dimensions of a Synth, in the order the product passes them.
struct SynthDimensions {
    int layerProgramSlots = 0;  // rows of every per-layer parameter set
    int fxProgramSlots = 0;     // rows of every fx parameter set
    int hostPrograms = 1;       // program count reported to the host
    int mapSize = 0;            // entries of the host parameter map
    int namedEntries = 0;       // map entries with a host-visible name
    int stride = 1;             // host indexes per layer block
    int layers = 0;
    int voices = 0;
    int fxParts = 0;
    int stereoOutputs = 1;
    int monoOutputs = 0;
    const char* productName = "";
    const char* acceptedIds = "";  // comma-separated four-character ids accepted in program files
    const char* versionText = "";
    const char* fileStem = "";  // prefix of the settings value names
    bool hostAutomation = true;
};

// Host product codes (the host's product string decides the code).
enum HostKind {
    kHostCubase = 0,
    kHostProTools = 1,
    kHostLogic = 2,
    kHostOrion = 4,
    kHostLive = 5,
    kHostFruity = 6,
    kHostMakingWaves = 8,
    kHostMultitrackStudio = 9,
    kHostSingerSongWriter = 10,
    kHostCakewalk = 11,
    kHostSamplitude = 12,
    kHostTracktion = 13,
    kHostGarageBand = 14,
    kHostReaper = 15,
    kHostReceptor = 16,
    kHostChainer = 17,
    kHostFxTeleport = 18,
    kHostKore = 19,
    kHostOther = 20,
};

class Synth : public AudioEffectX {
public:
    static constexpr int kMaxLayers = 440;
    static constexpr std::uint32_t kIdleTimerMs = 25;
    static constexpr std::uint32_t kAudioWaitMs = 30;

    Synth(vst::HostCallback audioMaster, const SynthDimensions& dimensions);
    ~Synth() override;

    // ---- VST operations of the lifecycle ----
    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(vst::VstInt32 frames) override;
    bool beginEdit(vst::VstInt32 index) override;
    bool endEdit(vst::VstInt32 index) override;
    vst::VstInt32 getNumMidiInputChannels() override { return 16; }
    vst::VstInt32 getNumMidiOutputChannels() override { return 16; }

    // ---- host properties and outputs ----
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    bool getVendorString(char* text) override;
    vst::VstInt32 getVendorVersion() override;
    vst::VstInt32 getPlugCategory() override;
    vst::VstInt32 canDo(char* text) override;
    bool getOutputProperties(vst::VstInt32 index, vst::VstPinProperties* properties) override;
    void processReplacing(float** inputs, float** outputs, vst::VstInt32 frames) override;
    void process(float** inputs, float** outputs, vst::VstInt32 frames) override;
    vst::VstInt32 fxIdle() override;

    // ---- framework operations ----
    virtual void releaseResources();
    virtual bool isAllocated() const;
    virtual void updateReadyState();
    virtual void processIdleCommands();
    virtual void detectHost();
    virtual void fillConstantBuffers();
    virtual void checkLayerOutput(int layer);
    virtual void probeOutputs();
    virtual void checkOutputPointers(float** outputs);
    virtual void clearOutputs(float** outputs, int frames);
    void fillOutputs(float** outputs, int frames) const;
    virtual void configureOutputs(int stereo, int mono, int inputs);
    virtual void setHostOutputs() {}
    virtual void onResume() {}
    virtual void onTimingChanged() {}
    virtual void updateDisplayIfAllowed();
    virtual void renderBlock(float** outputs, int frames);
    virtual void stopAllNotes();
    virtual void loadDefaultBank() {}
    virtual void loadBankFile(const char*) {}
    virtual void resetLayers(int first, int end);
    virtual int hostKind() const { return hostKind_; }
    virtual int blockSize() const { return maxBlockSize_; }

    // ---- part registry: one row per module slot ----
    // Iterator position over the instances of one registry row.
    struct PartIterator {
        int row = -1;
        int position = 0;
    };
    static constexpr int kMaxInputBuses = 128;

    // A row of count instances laid out stepBytes apart from the first part
    // (an array of part objects); bound at once. Answers the row or -1.
    int registerPartRow(Part_c* first, std::ptrdiff_t stepBytes, int order, int count, int kind);
    // A row whose other instances come later through setRowPart; bound at
    // once when count is 1. Answers the row or -1.
    int registerPartRowFirst(Part_c* first, int order, int count, int kind);
    // Binds the row when the column is the last one.
    bool setRowPart(int row, int column, Part_c* part);
    // Column 0 makes a row (stored into row); later columns fill it.
    void registerPart(int& row, int column, Part_c* part, int order, int count, int kind);
    // Defines the row's parameter set through its instances and attaches them.
    void bindPartRow(int row);
    // The kind of the row that owns the set; 0 when no row does.
    virtual int partKind(const ParaSet_c* set) const;
    int findPartRow(const Part_c* part) const;
    // Next instance of a registry row whose current row equals match.
    bool nextPartOfRow(int match, Part_c*& part, int registryRow, int& position) const;
    bool nextPartWithParameter(PartIterator& it, int layer, int mapIndex, Part_c*& part) const;
    bool nextPartOfObject(PartIterator& it, int layer, const Part_c* object, Part_c*& part) const;
    // Runs updateParameters(reason, layer, index) on every instance of the
    // part's module slot that plays in that layer (this part included).
    virtual void updateInstancesOfPart(int reason, int layer, Part_c* part, int index);
    void updateInstancesOfEntry(int reason, int layer, int mapIndex, int localIndex);
    // Lists a bus that parts read as input and hands it to a row's instances.
    void connectRowClient(int row, InBuffer2_c* bus, bool second);
    void connectRowClientRange(int row, int column, InBuffer2_c* bus, bool second);
    // Hands the parameter-selected audio routes of one part for one row.
    virtual void routeAudio(Part_c* part, int row);

    int registryRowCount() const { return rowCount_; }
    const PartRow& registryRow(int row) const { return rows_[row]; }
    int inputBusCount() const { return inputBusCount_; }
    InBuffer2_c* inputBus(int i) const { return i >= 0 && i < inputBusCount_ ? inputBuses_[i] : nullptr; }

    // Folder of the library file (no trailing separator).
    const std::string& moduleFolder();
    // The layer object; a negative index gives layer 0, one beyond the last the last layer.
    Instrument_c* instrument(int layer) const;
    Tone_c* voice(int index) const;

    // ---- state ----
    const SynthDimensions& dimensions() const { return dims_; }
    bool isOpened() const { return opened_.load(); }
    bool isReady() const { return ready_.load(); }
    bool isLoading() const { return loading_.load(); }
    bool isRateValid() const { return rateValid_.load(); }
    bool isIdleDriven() const { return idleDriven_.load(); }
    bool isBankLoaded() const { return bankLoaded_.load(); }
    bool areOutputsProbed() const { return outputsProbed_.load(); }
    int constructingCount() const { return constructing_.load(); }
    int hostCallsInProgress() const { return hostCallCount_.load(); }
    int audioEntries() const { return inAudio_.load(); }
    int currentLayer() const { return currentLayer_; }
    float synthSampleRate() const { return synthRate_; }
    float inverseSampleRate() const { return inverseRate_; }
    std::int64_t samplesRendered() const { return samplesRendered_.load(); }
    int numHostParameters() const { return numParams; }
    int outputChannelCount() const { return outputChannels_; }
    int stereoOutputCount() const { return stereoOut_; }
    int monoOutputCount() const { return monoOut_; }
    int inputCount() const { return inputs_; }
    Lock_c& synthLock() { return synthLock_; }
    const OsLib_c& osLib() const { return osLib_; }
    NoteFreqTable_c* tuningTable() const { return tuning_; }
    bool isIdleTimerRunning() const { return idleTimer_.isRunning(); }

    // Counts one host or editor call in progress for the lifetime of the scope.
    class HostCallScope {
    public:
        explicit HostCallScope(Synth& synth) : synth_(synth) { synth_.hostCallCount_.fetch_add(1); }
        ~HostCallScope() { synth_.hostCallCount_.fetch_sub(1); }
        HostCallScope(const HostCallScope&) = delete;
        HostCallScope& operator=(const HostCallScope&) = delete;

    private:
        Synth& synth_;
    };

    // The idle timer's callback (timer thread): drains the idle queue on the
    // user-interface side, skipping the tick while a UI-side call runs.
    static void idleTimerCallback(void* plugin);

protected:
    // Makes the audio side stand still: sets `loading`, clears `ready`, then
    // waits in 30 ms sleeps until no audio entry point runs. Answers the
    // previous `loading` value for endAudioPause.
    bool beginAudioPause();
    void endAudioPause(bool previousLoading);
    // beginAudioPause for the lifetime of the scope.
    class AudioPause {
    public:
        explicit AudioPause(Synth& synth) : synth_(synth), previous_(synth.beginAudioPause()) {}
        ~AudioPause() { synth_.endAudioPause(previous_); }
        AudioPause(const AudioPause&) = delete;
        AudioPause& operator=(const AudioPause&) = delete;

    private:
        Synth& synth_;
        bool previous_;
    };
    // Audio thread: picks this block's input channels (see SynthHost.cpp).
    void takeInputs(float** inputs, float** outputs, int frames);
    // Starts the idle timer when the audio side asked for it; UI side only.
    void serviceIdleTimerRequest();
    bool startIdleTimer();

    // Counted entry of the audio side; see the class comment.
    class AudioEntryScope {
    public:
        explicit AudioEntryScope(Synth& synth) : synth_(synth) { synth_.inAudio_.fetch_add(1); }
        ~AudioEntryScope() { synth_.inAudio_.fetch_sub(1); }
        AudioEntryScope(const AudioEntryScope&) = delete;
        AudioEntryScope& operator=(const AudioEntryScope&) = delete;

    private:
        Synth& synth_;
    };

    SynthDimensions dims_;
    std::string productName_;
    std::string acceptedIds_;
    std::string versionText_;
    std::string fileStem_;
    std::string moduleFolder_;
    bool usable_ = false;  // the constructor completed; open may allocate

    OsLib_c osLib_;
    Lock_c synthLock_;
    Timer_c idleTimer_;
    NoteFreqTable_c* tuning_ = nullptr;

    // Flags; writers and readers are named in the class comment and in each user.
    std::atomic<bool> opened_{false};
    std::atomic<int> constructing_{1};
    std::atomic<int> hostCallCount_{0};
    std::atomic<bool> rateValid_{false};
    std::atomic<bool> outputsProbed_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> loading_{false};
    std::atomic<int> inAudio_{0};
    std::atomic<bool> bankLoaded_{false};
    std::atomic<bool> idleDriven_{true};
    std::atomic<bool> idleTimerRequest_{false};
    int currentLayer_ = 0;
    std::atomic<std::int64_t> samplesRendered_{0};
    std::atomic<std::uint64_t> openTime_{0};
    std::atomic<std::uint64_t> lastIdleDrain_{0};
    int hostKind_ = kHostOther;

    float synthRate_ = -1.0f;
    float inverseRate_ = -1.0f;
    int maxBlockSize_ = 256;
    double hostTempo_ = -1.0;
    double hostBeatSeconds_ = -1.0;
    float globalTuneOffset_ = 0.0f;
    float globalTuneRatio_ = 1.0f;

    // Tables made by open and released by close.
    EPAS_c* map_ = nullptr;
    std::int16_t* linkTable_ = nullptr;
    unsigned char** layerProgramChunks_ = nullptr;
    unsigned char** fxProgramChunks_ = nullptr;
    Tone_c** voiceTable_ = nullptr;
    Instrument_c** layerTable_ = nullptr;
    Part_c** fxPartTable_ = nullptr;

    // Tables made by the constructor.
    std::vector<int> soloState_;

    // Part registry; rows are made while opening and emptied by close.
    void clearRegistry();
    PartRow rows_[PartRow::kMaxRows];
    int rowCount_ = 0;
    InBuffer2_c* inputBuses_[kMaxInputBuses] = {};
    int inputBusCount_ = 0;

    // Output configuration; the arrays are touched by the audio thread only
    // after open (see configureOutputs).
    // Counts are atomics: the audio thread may shrink them (probeOutputs)
    // while the host asks for pin properties.
    std::atomic<int> stereoOut_{0};
    std::atomic<int> monoOut_{0};
    std::atomic<int> outputChannels_{0};
    std::atomic<int> outputBuses_{0};
    std::atomic<int> inputs_{0};
    int outputCapacity_ = 0;  // elements allocated in the two output arrays
    float** outputPointers_ = nullptr;
    unsigned char* outputUnchanged_ = nullptr;
    float* inputPointers_[2] = {nullptr, nullptr};
    float* privateInputs_[2] = {nullptr, nullptr};
    int privateInputFrames_ = 0;
};
