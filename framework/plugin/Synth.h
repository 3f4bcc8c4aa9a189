// The framework half of the plug-in object. Everything the host calls reaches
// Synth first; the product class derives from it, passes its dimensions to
// the constructor and extends open.
//
// Threads: the constructor, open, close, resume, suspend, setSampleRate and
// setBlockSize run on the user-interface side (the dispatcher holds the UI
// lock). processReplacing, process and processEvents run on the audio thread.
// Loaders make the audio side stand still before they change what it reads:
// they count a pause (`loading` while any is held), clear `ready` and wait
// until `inAudio` reaches 0; the audio side raises `inAudio` before it tests
// `ready` or `loading`.
//
// What the render reads (the parts' instances, voices, routes, the layers'
// state) changes only where no block can run beside the change: inside a
// block, on the thread that renders between its blocks, or while the audio
// side stands still (RenderAccess). A parameter write from anywhere else (a
// host's automation or user-interface thread while the host renders)
// stores its value at once and hands the rest of the write to the next
// block (ParameterWrites.h). The host's state-changing callbacks go out only
// inside calls the host makes (HostNotices.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/audio/AudioPatchBay.h"
#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/layer/LayerHost.h"
#include "framework/midi/Note.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/midi/Nrpn.h"
#include "framework/parts/PartRow.h"
#include "framework/plugin/ECS2.h"
#include "framework/plugin/EditorServices.h"
#include "framework/plugin/Epas.h"
#include "framework/plugin/FileDialog.h"
#include "framework/plugin/HostNotices.h"
#include "framework/plugin/ModuleManager.h"
#include "framework/plugin/PartBlockPool.h"
#include "framework/plugin/ProgramSwitch.h"
#include "framework/plugin/ParameterWrites.h"
#include "framework/tools/CmdBuffer.h"
#include "framework/tools/CommandCodes.h"
#include "framework/tools/Disk.h"
#include "framework/tools/FileList.h"
#include "framework/tools/Lock.h"
#include "framework/tools/OsLib.h"
#include "framework/tools/PathTools.h"
#include "framework/tools/Timer.h"
#include "framework/voice/PolyNoteTable.h"
#include "framework/voice/VoiceHost.h"
#include "platform/vst/AudioEffect.h"
#include "platform/vst/VendorQueries.h"

class GlobalPart_c;
class InBuffer2_c;
class Instrument_c;
class MemC_c;
class ParaSet_c;
class Parameter_c;
class Part_c;
class Tone_c;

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

// Parts, layers and voices see the plug-in only through the service
// interfaces it implements (PartHost_i, LayerHost_i, VoiceHost_i).
class Synth : public AudioEffectX, public LayerHost_i, public VoiceHost_i, protected HostNotices::Host_i,
              private AudioClock_i {
public:
    static constexpr int kMaxLayers = 440;
    static constexpr std::uint32_t kIdleTimerMs = 25;
    // A loader looks for the audio side to have left this often: every block
    // that starts meanwhile is silent, so the wait stays short.
    static constexpr std::uint32_t kAudioWaitMs = 1;
    static constexpr int kQueueCapacity = 640;
    static constexpr int kPatchBayRoutes = 700;

    Synth(vst::HostCallback audioMaster, const SynthDimensions& dimensions);
    ~Synth() override;

    // ---- VST operations of the lifecycle ----
    void open() override;
    void close() override;
    void suspend() override;
    void resume() override;
    // The highest sample rate the plug-in runs at, in Hz. setSampleRate
    // refuses a higher one (infinity included) and keeps its last rate; a
    // rate of 1000 Hz or less, or not a number, is kept but never renders.
    static constexpr float kMaxSampleRate = 384000.0f;
    // At this rate or below the generators and filters render nothing: the
    // instrument is silent, and setSampleRate tells the musician so.
    static constexpr float kLowestSilentRate = 22000.0f;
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
    // The host's mouse wheel ('stCA' / 'Whee') for the editor; 0 otherwise.
    vst::VstIntPtr vendorSpecific(vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) override;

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
    void renderLayers(int frames);
    // After a block of `frames` that started no voice, once every 256
    // frames of audio: asks the cache for the start memory of one of the
    // voices the next notes are likeliest to take (see warmForStart), in
    // turn over as many as the last block with starts started, so that a
    // note start finds them warm; with it the parameter rows a start reads
    // of one of the layers that last started voices.
    void warmNextVoices(int frames);
    void fillOutputs(float** outputs, int frames) const;
    virtual void configureOutputs(int stereo, int mono, int inputs);
    // Tells the host the record's channel counts changed (user-interface side).
    virtual void announceIoChange();
    int writableOutputs() const;
    virtual void setHostOutputs() {}
    virtual void onResume() {}
    virtual void onTimingChanged() {}
    virtual void updateDisplayIfAllowed();
    virtual void renderBlock(float** outputs, int frames);
    virtual void stopAllNotes();
    virtual void loadDefaultBank();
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
    // Column 0 makes a row (stored into row; -1 when it cannot be made, which
    // every later use of the row number refuses); later columns fill it.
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
    void updateInstancesOfPart(int reason, int layer, Part_c* part, int index) override;
    void updateInstancesOfEntry(int reason, int layer, int mapIndex, int localIndex);
    // Lists a bus that parts read as input and hands it to a row's instances.
    void connectRowClient(int row, InBuffer2_c* bus, bool second);
    void connectRowClientRange(int row, int column, InBuffer2_c* bus, bool second);
    // Hands the parameter-selected audio routes of one part for one row.
    void routeAudio(Part_c* part, int row) override;
    unsigned recomputePass() const override { return recomputePass_; }
    bool recomputedAsItStands(const Part_c& part, int row) const override;
    void rowRecomputed(const Part_c& part, int row, bool withoutWrites) override;
    // Every part recomputes its rows again at the next program apply.
    void forgetRecomputedRows();

    int registryRowCount() const { return rowCount_; }
    const PartRow& registryRow(int row) const { return rows_[row]; }
    int inputBusCount() const override { return inputBusCount_; }
    InBuffer2_c* inputBus(int i) const override { return i >= 0 && i < inputBusCount_ ? inputBuses_[i] : nullptr; }

    // Folder of the library file (no trailing separator).
    const std::string& moduleFolder();
    // The layer object; a negative index gives layer 0, one beyond the last the last layer.
    Instrument_c* instrument(int layer) const override;
    Tone_c* voice(int index) const override;

    // ---- host parameter map ----
    // A host index splits into the layer block (index / stride, clamped to
    // the last layer on writes) and the map index (index % stride).
    static constexpr int kLinksPerEntry = 16;
    static constexpr int kMaxPairs = 256;
    static constexpr int kMaxNamedRanges = 2;
    static constexpr int kSelectors = 8;

    void getParameterName(vst::VstInt32 index, char* text) override;
    void getParameterLabel(vst::VstInt32 index, char* text) override;
    void getParameterDisplay(vst::VstInt32 index, char* text) override;
    float getParameter(vst::VstInt32 index) override;
    void setParameter(vst::VstInt32 index, float value) override;
    void setParameterAutomated(vst::VstInt32 mapIndex, float value) override;
    void setProgramName(char* name) override;

    // Owner part, local index and row of a map entry; local index -1 when it
    // does not resolve (callers preset it).
    void resolveParameter(int mapIndex, Part_c*& part, int& localIndex, int& row) const;
    void resolveParameterEx(int mapIndex, Part_c*& part, int& localIndex, int& row, bool& rename) const;
    virtual void lookupParameter(int mapIndex, Part_c*& part, int& localIndex, int& row) const;
    virtual int parameterGroup(int mapIndex) const;
    int parameterIntValue(int mapIndex) const;
    virtual float getParameterValue(int mapIndex);
    float parameterDefaultNormalized(int mapIndex) const;
    Parameter_c* parameterObject(int mapIndex) const;
    int parameterMinimum(int mapIndex) const;
    int parameterMaximum(int mapIndex) const;
    int parameterDefault(int mapIndex) const;
    float parameterCurve(int mapIndex) const;
    int parameterWidth(int mapIndex) const;
    // A list's cells as shown (see Parameter_c::shownTable).
    const char* parameterTextTable(int mapIndex) const;
    int parameterType(int mapIndex) const;
    void setParameterInt(int mapIndex, int value);
    virtual void getParameterText(int mapIndex, char* buffer, int size);
    virtual void getParameterString(int mapIndex, std::string& text);
    // The display text of an entry (the editor's: an entry that follows the
    // current layer shows that layer's value). With ownBlock (the host's
    // effGetParamDisplay) a host index shows the value getParameter answers
    // for it: that of the layer of its own block.
    void parameterDisplay(int hostIndex, char* buffer, int length, bool ownBlock = false);
    virtual void setParameterFromHost(int hostIndex, float value);
    // The value alone, without the entry's callback (a pair's target); see runWrite.
    void writeParameter(int mapIndex, Part_c* part, int row, int localIndex, float value);
    virtual void setParameterFromController(int mapIndex, Part_c* part, int row, int localIndex, float value);
    virtual void setParameterText(int mapIndex, const char* text);
    float parameterStep(int mapIndex, int direction);
    virtual void stepParameter(int mapIndex, int direction);
    void propagateParameterLinks(int hostIndex, float value);
    virtual void addParameterLink(int mapIndex, int dependant);
    virtual void linkMatchingParameters(Part_c* part, int localIndex, int layer, int mapIndex);
    virtual void addParameterPair(int source, int target, bool bothWays);
    virtual void notifyPartParameter(Part_c* part, int localIndex, int row, bool immediate);
    virtual void refreshParameterControl(int mapIndex, bool immediate);
    virtual void refreshEditor();
    void refreshStepParameter() override;
    virtual void selectLayer(int layer);
    void setLayerProgramName(int layer, const char* text);
    void randomizeLayer(int layer, const int* mapIndexes);
    virtual bool handlePresetKey(int key);
    virtual float noteFrequency(float key) const;
    virtual void addNamedRange(int target, int firstRow, int endRow, int perRow, int mode);
    virtual void renameRange(int range, int mapIndex);
    virtual void renameRangesOf(int mapIndex);
    virtual void composeRangeName(int range, int mapIndex);
    virtual void composeRangeNames(int range, int mapIndex);
    std::string composeRangeText(int mapIndex, Part_c& part, int localIndex, int row, int mode);
    // Filled by the product's open.
    EPAS_c* mapEntry(int mapIndex) const;
    void setSelector(int selector, int mapIndex, int stride);
    void setProgramFileIndex(int mapIndex) { programFileIndex_ = mapIndex; }
    void setVoiceCountEntry(int mapIndex, int distance);
    void setStepParameterIndex(int mapIndex) { stepParameterIndex_ = mapIndex; }
    // The two map entries that controller learning passes over (the
    // assignment table's own switches); -1 for none.
    void setLearnPair(int first, int second);
    bool isLearnPairEntry(int mapIndex) const;
    // The map entry whose controller assignments command 62 clears in the
    // current layer; -1 for none.
    void setControllerClearIndex(int mapIndex) { controllerClearIndex_ = mapIndex; }
    int controllerClearIndex() const { return controllerClearIndex_; }
    void setExcludedWriteRange(int first, int end);
    int linkedParameter(int mapIndex, int slot) const;

    // ---- change reactions ----
    virtual void onParameterChanged(int layer, Part_c* part, int index);
    // The reactions of onParameterChanged that must run on the
    // user-interface side (posted as kDeferredReaction when they arise elsewhere).
    virtual void runUserInterfaceReactions(int layer, Part_c* part, int index);
    static constexpr char kDeferredReaction = cmd::kDeferredReaction;
    // ---- host notices (HostNotices.h) ----
    enum HostNotice {
        kNoticeUpdateDisplay = HostNotices::kUpdateDisplay,
        kNoticeIoChanged = HostNotices::kIoChanged,
        kNoticeBeginEdit = HostNotices::kBeginEdit,
        kNoticeEndEdit = HostNotices::kEndEdit,
        kNoticeAutomate = HostNotices::kAutomate,      // host index, value 0..1
        kNoticeSizeWindow = HostNotices::kSizeWindow,  // width as the index, height as the value
    };
    // Any thread: the notice now where this thread may make it, else at the
    // next call the host makes on its user-interface side. False when it
    // could not be kept (counted).
    bool announceToHost(int notice, int index = 0, float value = 0.0f) { return notices_.post(notice, index, value); }
    // True while the host sets the plug-in up: inside a set-up call, or
    // before the host first idled or processed audio.
    bool isHostSettingUp() const { return notices_.isHostSettingUp(); }
    // The host's idle (effIdle, the editor's idle), user-interface side:
    // drains the idle queue and, unless it was called from inside another
    // host call, ends the set-up and makes the notices kept.
    void hostIdle();
    // Every dispatcher call; an outermost one on the user-interface side
    // that sets nothing up makes the notices kept before it returns.
    vst::VstIntPtr dispatcher(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                              float opt) override;
    // Layer program files; answers above 0 for success.
    virtual int saveProgramFile(int layer, const char* path);
    virtual int loadProgramFile(int layer, const char* path);
    void setFollowsColorScheme(bool on) { followsColorScheme_ = on; }
    virtual void onFxParameterChanged(int, Part_c*, int) {}
    virtual void onLayerPartChanged(int, Part_c*, int) {}
    float globalTuneOffset() const { return globalTuneOffset_; }
    float globalTuneRatio() const { return globalTuneRatio_; }
    int lastCcMode() const { return lastCcMode_.load(); }

    // ---- registry-wide resets ----
    virtual void resetPart(int row, int kind);
    virtual void initLayer(int layer);
    // Tests: off, a bank read applies every layer program in full, also one
    // that stands as its last apply left it (on by default).
    void setKeepsStandingLayers(bool on) { keepsStandingLayers_ = on; }
    // Layer programs a bank read found standing and left as they were, so far.
    std::uint64_t standingLayersKept() const { return standingLayersKept_.load(std::memory_order_relaxed); }
    virtual void initFxPart(int fx);
    virtual void resetPartsToDefaults();
    // Every program slot rebuilt from the defaults (no caller in this product).
    virtual void rebuildPrograms();
    virtual void resetFxParts(int first, int end);
    // Programs were stored or loaded into the layers [first, end).
    virtual void onLayerProgramsLoaded(int first, int end);
    // A program change on the audio side has applied its program (or been
    // refused on the way), its voices stopped, before anything renders again.
    virtual void onProgramChangeApplied() {}
    // Within the apply of a program change on the audio side.
    bool inProgramChangeApply() const { return inProgramChangeApply_; }
    // The part whose route parameters select the patch bay's conditional
    // routes (the product's layer-global part); set by the product's open.
    void setRouteOwner(Part_c* part) { routeOwner_ = part; }
    Part_c* routeOwner() const { return routeOwner_; }

    // ---- command queues ----
    bool postIdleCommand(char type, int a, int b, void* pointer1 = nullptr, void* pointer2 = nullptr,
                         int mode = CmdBuffer_c::kAppend) override;
    bool postAudioCommand(char type, int a, int b, void* pointer1 = nullptr, void* pointer2 = nullptr,
                          int mode = CmdBuffer_c::kAppend) override;
    // An error box posted to the user-interface side; the text is copied.
    bool postErrorBox(const char* title, const char* text);
    // A note of the editor's keys or pads for the layer's next block; false
    // when the audio queue refused it (counted): a refused note-on never
    // sounds, a refused note-off still ends its note (all notes off on its
    // channel at the next block).
    virtual bool postEditorNote(int layer, NoteC_c note, bool on);
    virtual void executeAudioCommand(const BufferedCommand& command);
    void drainAudioQueue();
    // MIDI feedback (audio command executor): the controllers assigned to
    // map index m in a layer, or every assigned controller. Sent only after
    // open and while "MIDI CC Mode" is "receive+send".
    virtual void sendControllerFeedback(int layer, int mapIndex);
    virtual void sendAllControllerFeedback();
    // Framework answer: false. A product whose control shows a parameter
    // upside down answers true, and feedback sends 1 - value.
    virtual bool isParameterInverted(int) { return false; }
    virtual void executeIdleCommand(BufferedCommand& command);
    virtual bool handleCommand(int code, int a, int b, void* object);
    void setPartParameterFromIdle(Part_c* part, int row, int index, const float* value);
    virtual void broadcastToGlobalParts(Part_c* sender, char message);
    virtual void onTriggerPad(int, NoteC_c) {}
    virtual void selectLayerPreset(int layer, int index);
    virtual void selectLayerFolder(int layer, int folder);
    virtual void selectBankProgram(int index);
    virtual void selectBankFolder(int folder);
    // A bank select of another folder, which the audio side took at its
    // frame: the folder's programs are read and prepared here, and the audio
    // side applies its first program (see ProgramSwitch.h).
    void selectBankFolderFromMidi(int folder);
    bool preparedSlotHolds(int program, const std::string& path);
    virtual void onHostProgramChange(int program);
    virtual void stepLayerPreset(int layer, bool up);
    // Removes the controller assignments of a map entry in one layer
    // (user-interface side; only while the table is switched on).
    virtual void removeControllerAssignments(int layer, int mapIndex);

    // Work refused since the plug-in was made, counted where it was refused:
    // idle and audio commands the full queues refused, MIDI messages the
    // layers refused (see Instrument_c::queueMidi), writes and host notices
    // that found no room, and threads that found no slot for their role in
    // the process's thread table (os::ThreadWord). Any thread.
    vst::RefusalCounts refusals() const;
    // Effect slots that played dry because no line block was ready.
    virtual std::uint64_t effectMemoryShortfalls() const { return 0; }
    // The effect lines' service stands still while a program is applied: it
    // reads the slots and counts the blocks as one. Audio thread, try only.
    virtual bool holdEffectLines() { return true; }
    virtual void releaseEffectLines() {}
    // A program the audio side may apply was walked (key: its bank program
    // slot, -1: a state offered to the audio side): onWalkedProgram, then
    // every part block it holds, then onWalkedProgramEnd. Never on the audio
    // thread.
    virtual void onWalkedProgram(int) {}
    virtual void onWalkedPart(int, const ParaSet_c*, int, const void*, int, const std::vector<int>&) {}
    virtual void onWalkedProgramEnd(int) {}

    // ---- render driver and host timing ----
    void readHostTiming();
    vst::VstTimeInfo* queryTimeInfo(vst::VstInt32 requestFlags);
    vst::VstTimeInfo* lastTimeInfo() const { return lastTimeInfo_; }
    // Bar length and position within the bar in samples; true while the
    // transport plays.
    bool songPosition(int& barLength, int& offset) override;
    virtual void setTempo(float bpm);
    virtual void onTransportStart();
    virtual void onTransportStop();
    float otherLayerPhaseOffset(int askingLayer, float argument) override;
    unsigned timelineChanges() const override { return timelineChanges_.load(std::memory_order_relaxed); }
    std::int64_t blockStartFrame() const override { return samplesRendered_.load(); }
    // The frame of audio time being rendered: the block's start, and within
    // a layer's part of the block the frames that layer has reached.
    std::int64_t audioFrame() const override;
    double hostTempo() const { return hostTempo_; }
    double hostBeatSeconds() const { return hostBeatSeconds_; }
    // The host's first output pair write positions, advanced by the layers.
    float* outputCursor(int channel) const;
    void advanceOutputCursors(int frames) override;
    void rewindOutputCursors(int frames) override;
    float* inputChannel(int channel) const { return channel == 0 || channel == 1 ? inputPointers_[channel] : nullptr; }
    // The pair of host input read positions (first, second input channel):
    // at each block start the block's input channels (null when absent),
    // then advanced and rewound exactly as the output cursors are, so that
    // inside a layer's piece they point at that piece's first input frame.
    // The address stays valid for the plug-in's life (the audio-input
    // generator keeps it). Audio thread.
    float* const* inputCursors() const { return inputCursors_; }

    // ---- optional global parts ----
    static constexpr int kMaxGlobalParts = 8;
    // Before open (the product's constructor): adds a global part; open binds
    // it with order = its place. False when eight exist or part is null.
    bool addGlobalPart(GlobalPart_c* part);
    int globalPartCount() const { return globalPartCount_; }
    GlobalPart_c* globalPart(int i) const {
        return i >= 0 && i < globalPartCount_ ? globalParts_[i] : nullptr;
    }
    // Audio thread: the block being rendered is a piece of a longer host
    // block, so the layers keep MIDI events that lie beyond it.
    bool hostBlockContinues() const override { return hostBlockContinues_; }

    // ---- MIDI input ----
    vst::VstInt32 processEvents(vst::VstEvents* events) override;
    virtual void dispatchMidiEvent(int frameOffset, const unsigned char message[4]);
    virtual bool isLayerChannel(int channel, int layer) const;
    void handleSystemMessage(const unsigned char message[4]) override;
    virtual void sendNote(NoteC_c note, bool on);
    // NRPN decoding and controller assignment of the first layer's
    // controllers (audio thread, inside the first layer's block).
    void handleControlChange(const unsigned char message[3]) override;
    virtual int noteChannel(NoteC_c note) const { return note.channel; }
    // Writes every assignment that the message addresses, in slot order, at
    // once. When the assignment table is busy on the other side the message
    // waits for the next block (the audio side never waits for it).
    virtual void applyController(int channel, int controller, int value);
    // The editor asks to learn the next controller for map index m (a click
    // on its control); in clear mode the control's assignments go instead.
    virtual void learnController(int mapIndex);
    virtual void sendControlChange(int channel, int controller, int value);
    // One MIDI message to the host through its event callback.
    void sendMidiToHost(unsigned char status, unsigned char data1, unsigned char data2);

    // ---- voice allocation, zones, solo and mute ----
    bool isNoteInZone(int layer, NoteC_c note) override;
    int noteOn(int layer, NoteC_c note, NoteC_c zoneNote) override;
    virtual void startVoice(int layer, int voice, bool retrigger, NoteC_c zoneNote);
    virtual float layerZoneGain(int layer, NoteC_c note);
    virtual float zoneFade(int layer, NoteC_c note, int keyLow, int keyHigh, int velocityLow, int velocityHigh);
    virtual int zoneKeyLowLimit(int layer, int bound);
    virtual int zoneKeyHighLimit(int layer, int bound);
    virtual int zoneVelocityLowLimit(int layer, int bound);
    virtual int zoneVelocityHighLimit(int layer, int bound);
    void noteOff(int layer, NoteC_c note) override;
    void releaseLayerVoices(int layer) override;
    virtual void releaseAllVoices();
    void killLayerNotes(int layer) override;
    virtual void killVoice(int voice);
    void freeVoice(int voice) override;
    void stopLayerVoices(int layer) override;
    virtual void refreshLayerVoiceCount(int layer);
    // Stores a per-layer setting under the layer's lock, without change rules.
    void storeLayerSetting(int layer, int index, int value) override;
    virtual int isSoloed(int layer, bool fx);
    virtual int isMuted(int layer, bool fx);
    virtual void setSoloed(int layer, bool fx, int value);
    virtual void setMuted(int layer, bool fx, int value);
    virtual int isFxSoloed(int) { return 0; }
    virtual int isFxMuted(int) { return 0; }
    virtual void setFxSoloed(int, int) {}
    virtual void setFxMuted(int, int) {}
    virtual void applySoloMute(int layer, bool soloChanged, int first, int last, bool fx);
    void routeNoteByLayerMode(int layer, NoteC_c note, NoteC_c zoneNote) override;
    virtual bool isLayerBlocked(int) { return false; }

    // ---- banks and layer programs as chunks ----
    // The largest state chunk written or read (bytes); the buffer of the
    // chunk written last is sized to that chunk.
    static constexpr int kChunkBufferBytes = 4000000;
    // A layer program chunk this size or larger is a whole bank.
    static constexpr int kLayerChunkLimit = 16385;
    vst::VstInt32 getChunk(void** data, bool isPreset) override;
    vst::VstInt32 setChunk(void* data, vst::VstInt32 size, bool isPreset) override;
    // Bytes written into the chunk buffer (its address in data), or 0. The
    // buffer is made to the chunk's size here (user-interface side) and
    // kept until the next chunk is written.
    virtual int buildBankChunk(void** data, int firstLayer, int lastLayer, int firstFx, int lastFx,
                               bool withSynthGlobals, bool withGlobalParts, bool withTuning);
    // Reads a bank; answers size, or -1 when it was refused (nothing changed:
    // the whole bank is walked and checked before any block is read).
    virtual int parseBankChunk(const void* data, int size, int layerBase, int fxBase, bool withoutGlobals);
    virtual void buildPartChunk(int slot, int kind);
    // Applies the slot's stored program. False, with nothing changed, when
    // a block matched no row or was damaged (an error is posted).
    virtual bool parsePartChunk(int slot, int kind);
    virtual bool loadLayerProgram(int layer);
    virtual bool loadFxProgram(int slot);
    virtual void buildLayerProgram(int layer);
    virtual void buildFxProgram(int slot);
    // -1 outside the program slots, -2 without an out pointer, else the size
    // of the rebuilt program (0 when none could be built).
    virtual int getLayerProgramChunk(int layer, void** data);
    // The size stored, -1 without data, outside the slots or when the
    // program was refused (nothing changed).
    virtual int storeProgramChunk(int slot, int kind, const void* data, int size);
    virtual int setLayerProgramChunk(int layer, const void* data, int size);
    virtual int setFxProgramChunk(int slot, const void* data, int size);
    virtual bool isIgnoredChunkTag(std::int32_t) const { return false; }
    virtual bool hasLayerProgram(int) const { return true; }
    virtual void onLayerProgramLoaded(int) {}
    virtual void onFxProgramLoaded(int) {}
    MemC_c* storedProgram(int slot, int kind) const;
    // Bytes held by the buffer of the bank chunk written last (0 before the first).
    std::size_t chunkBufferBytes() const { return chunkBufferBytes_; }

    // ---- owned parts and tools ----
    SysGlo_c& systemSettings() { return sysGlo_; }
    SynGlo_c& synthGlobals() override { return synGlo_; }
    SynGloIns_c& layerGlobals() override { return synGloIns_; }
    NoteFreqTable_c& tuning() override { return tuningPart_; }
    PolyNoteTable_c& noteTable() override { return noteTable_; }
    CmdBuffer_c& audioQueue() { return audioQueue_; }
    CmdBuffer_c& idleQueue() { return idleQueue_; }
    AudioPatchBay_c& patchBay() { return patchBay_; }
    NRPN_c& nrpnDecoder() { return nrpn_; }
    ECS2_c& controllerAssignment() { return controllerTable_; }
    // The lock that guards a global part's values beside the layer locks
    // (the assignment table's); null for every other part.
    virtual Lock_c* valuesLockOf(const Part_c* part);
    // The editor behind the framework; a do-nothing twin until one is installed.
    SynthEditorServices_i& editorServices() const { return *editorServices_; }
    void setEditorServices(SynthEditorServices_i* services);
    bool hasEditor() const { return editorServices_ != &NullEditorServices::instance(); }
    // Bank lists of the preset browser (made by the product).
    bool hasBankProgramList() const { return hasBankProgramList_; }
    bool hasBankFolderList() const { return hasBankFolderList_; }
    // Routes of the patch bay, as the product registers them.
    int addAudioRoute(const char* name, int moduleSlot, InBuffer2_c* busA, InBuffer2_c* busB, Part_c* owner,
                      int parameterIndex, int requiredValue);
    void applyAudioRoutes(int row);

    // ---- state ----
    const SynthDimensions& dimensions() const { return dims_; }
    bool isOpened() const { return opened_.load(); }
    bool isReady() const { return ready_.load(); }
    bool isLoading() const { return pauses_.load() > 0; }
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
    NoteFreqTable_c* tuningTable() { return &tuningPart_; }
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

    // ---- programs, preset folders, program files and module files ----
    // (SynthPrograms.cpp, SynthFiles.cpp.) User-interface side: the host's
    // program calls, the idle drain, the editor. Nothing here runs on the
    // audio thread or under a layer's parameter lock: selections and the
    // reactions that load or save arrive as idle commands, and a file load or
    // save asked for anywhere else answers 0 and does nothing.
    //
    // The host's setProgram: applied at once on the user-interface side (see
    // SynthPrograms.cpp), else posted to the idle queue ('I', newest wins).
    void setProgram(vst::VstInt32 program) override;
    // The program that plays, or the one the host asked for that the next
    // block applies.
    vst::VstInt32 getProgram() override;
    // Blocks answered with silence while a loader held the audio side, and
    // MIDI events that could not be kept (any thread).
    std::uint64_t silencedBlocks() const { return programSwitch_.silencedBlocks(); }
    std::uint64_t droppedEvents() const { return programSwitch_.droppedEvents(); }
    // The current program's name: bank program in bank mode, else the
    // current layer's preset.
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(vst::VstInt32 category, vst::VstInt32 index, char* text) override;
    static constexpr std::uint64_t kProgramChangeAfterChunkMs = 1000;
    static constexpr std::uint64_t kProgramChangeAfterOpenMs = 1500;  // the host detected as Fruity
    static constexpr int kMaxFolderIndex = 126;
    virtual void stepBankProgram(bool up);
    // Loads a multi file into the whole plug-in: the loader's result (above
    // 0 on success). A file that cannot be loaded leaves the multi as it was.
    virtual int loadBankProgramFile(const char* path);
    // Opens a folder of programs (relative to the plug-in's folder unless
    // absolute): the bank folder in bank mode, else every layer's presets.
    virtual int openPresetFolder(const char* folder, bool useStored);
    virtual int openBankFolder(const char* folder, bool useStored);
    virtual int openLayerFolders(const char* folder, bool useStored);
    virtual int openBankFileByName(const char* name, bool useStored);
    // Re-read the lists around a program file and point the selections at it.
    virtual void rescanLayerFolders(int layer, const char* path);
    virtual void rescanBankFolders(const char* path);
    // The bank folder and program of a file in the bank lists (scans the
    // disk; false without the lists or a path), and storing them as the
    // selection: the two halves of rescanBankFolders.
    bool locateBankFile(const char* path, int& folder, int& program);
    void storeBankSelection(int folder, int program);
    virtual void onFxProgramsLoaded(int first, int end);
    // Drops a stored program and resets the slot's parts to their defaults.
    virtual void clearProgramChunk(int slot, int kind);
    virtual int getFxProgramChunk(int slot, void** data);
    // One of the accepted plug-in ids, in either byte order.
    virtual bool isAcceptedPresetId(std::int32_t id) const;
    void setCurrentProgramIndex(int index, bool bankMode);
    int currentProgramIndex(bool bankMode) const;
    int layerPresetIndex(int layer) const;
    void setBankPath(const char* path);
    const char* bankPath();
    void setLayerPresetPath(int layer, const char* path);
    const char* layerPresetPath(int layer);
    // Remembers a preset file as "Default Preset Path"; its grandparent
    // folder becomes the preset root.
    void setLastFolder(const char* path);
    // The remembered file when useStored is set and one is remembered (and
    // still there), else path, which is remembered first; none without either.
    const char* lastFolder(const char* path, bool useStored);
    // root + the name of the file's folder + the file name; unchanged while
    // the root is empty or when the result would not fit.
    void rebaseOnPresetRoot(std::string& path) const;
    const std::string& presetRoot() const { return presetRoot_; }
    paths::PathObject makePath(const char* text) const;
    // Remembers the default folder of a module kind in the settings store
    // (only when no folder is remembered yet).
    void storeModuleFolder(const char* moduleName);
    // Creates the bank lists and sets up every list (the product, when its
    // editor object exists): names of 320 bytes, empty slots "empty",
    // program lists of "FXP" files, layer folder lists with "Layer".
    void setUpFileLists();
    FileList_c* bankProgramList() const { return bankProgramList_.get(); }
    FileList_c* bankFolderList() const { return bankFolderList_.get(); }
    FileList_c* layerPresetList(int layer) const;
    FileList_c* layerFolderList(int layer) const;
    int currentFolderIndex() const { return currentFolderIndex_; }
    bool isRefreshEnabled() const { return refreshEnabled_; }
    ModuleManager_c& moduleManager() { return moduleManager_; }
    FileDialog_c& fileDialog() { return fileDialog_; }
    Disk_c& disk() { return disk_; }
    // The editor's imports: a path written into "Multi Load", a layer's
    // "Preset Load Path" or the tuning's "Load Command " asks for that file,
    // which loads on the user-interface side at the next idle. The text takes
    // the path only when the file was taken; a refused file changes nothing
    // and is reported. False (nothing posted) for any other text.
    bool requestFileImport(int mapIndex, Part_c* part, int row, int localIndex, const char* path);
    virtual void runFileImport(int mapIndex, Part_c* part, int row, int localIndex, const char* path);
    // Runs a module command from the idle queue (a = row, b = command,
    // pointer1 = the module name, owned, pointer2 = the part).
    static constexpr char kModuleCommand = 'D';
    bool postModuleCommand(Part_c* part, int row, int command, char* ownedName);
    // True where blocking work may run at once: the user-interface side,
    // outside any parameter write.
    static bool isUserInterfaceSideUnlocked() { return onUserInterfaceSideUnlocked(); }
    static constexpr int kFileListNameBytes = 320;

    // Whether the calling thread may change what the render reads, for the
    // scope's lifetime: inside a block on the block's thread; on the thread
    // that rendered the last block while no block runs elsewhere; on a
    // thread that holds the audio side still; and, while the host renders
    // nothing (no block for kRenderIdleMs), on any thread that can hold the
    // audio side still at once (no other thread holds it, no audio entry
    // runs). Never waits. Where it is refused, the caller hands its work to
    // the next block (which the idle drain runs while the host renders
    // nothing).
    class RenderAccess {
    public:
        explicit RenderAccess(Synth& synth);
        ~RenderAccess();
        RenderAccess(const RenderAccess&) = delete;
        RenderAccess& operator=(const RenderAccess&) = delete;
        explicit operator bool() const { return mode_ != Mode::kRefused; }

    private:
        enum class Mode { kRefused, kHeld, kBetweenBlocks, kPaused };
        Synth& synth_;
        Mode mode_ = Mode::kRefused;
    };
    static constexpr std::uint64_t kRenderIdleMs = 200;
    // A state load into one layer's rows (-1: every row) for the scope's
    // lifetime: the audio side stands still, and the writes handed to the
    // next block before the load no longer apply (user-interface side).
    class StateLoad {
    public:
        StateLoad(Synth& synth, int layer) : synth_(synth) {
            synth_.beginAudioPause();
            synth_.writes_.supersede(layer);
        }
        ~StateLoad() { synth_.endAudioPause(); }
        StateLoad(const StateLoad&) = delete;
        StateLoad& operator=(const StateLoad&) = delete;

    private:
        Synth& synth_;
    };
    // True while the host renders nothing: no block yet, or none for kRenderIdleMs.
    bool isRenderIdle() const;

    // The audio side stands still for the lifetime of the scope
    // (beginAudioPause; user-interface side).
    class AudioPause {
    public:
        explicit AudioPause(Synth& synth) : synth_(synth) { synth.beginAudioPause(); }
        ~AudioPause() { synth_.endAudioPause(); }
        AudioPause(const AudioPause&) = delete;
        AudioPause& operator=(const AudioPause&) = delete;

    private:
        Synth& synth_;
    };

protected:
    // Makes the audio side stand still: waits until no other thread holds
    // it still, counts a pause (`loading` while any is held), clears
    // `ready`, then waits in kAudioWaitMs sleeps until no audio entry point runs
    // (on the audio side itself it does not wait for that).
    void beginAudioPause();
    void endAudioPause();
    // The same without waiting: false, and nothing held, when another
    // thread holds the audio side still or an audio entry point runs.
    bool tryBeginAudioPause();
    bool takePauseOwnership();
    void releasePauseOwnership();
    // The calling thread holds the audio side still.
    bool holdsAudioPause() const;
    static constexpr std::uint32_t kPauseOwnerWaitMs = 1;
    // Audio thread: picks this block's input channels (see SynthHost.cpp).
    void takeInputs(float** inputs, float** outputs, int frames);
    void renderInPieces(float** inputs, float** outputs, int frames, bool replacing);
    void makePrivateInputs(int frames);
    // Starts the idle timer when the audio side asked for it; UI side only.
    void serviceIdleTimerRequest();
    // Marks a set-up call (open, close, resume, suspend, sample rate, block
    // size) for its lifetime; host notices arising inside are kept.
    class SetUpScope : public HostNotices::SetUpScope {
    public:
        explicit SetUpScope(Synth& synth) : HostNotices::SetUpScope(synth.notices_) {}
    };
    // HostNotices::Host_i: the callbacks themselves.
    void makeHostNotice(int notice, int index, float value) override;
    void askHostForIdle() override { needIdle(); }
    // Work that blocks (files, message boxes, the editor, the settings store,
    // layer selection) runs only here; elsewhere it is posted to the idle queue.
    static bool onUserInterfaceSideUnlocked();
    Lock_c* fxLock(int fx) const;
    // The one path of a value write (ParameterWrites.h). runWrite, on the
    // writing thread: takes the write's serial and runs its step there when
    // the render may change there (RenderAccess); otherwise it stores the
    // value alone where nothing stands against it (the row's lock is free,
    // no loader works, no newer write came), so that the host reads it back,
    // and hands the write to the next block. runWriteStep, where the render
    // may change: the store under the row's lock and the origin's follow-ups;
    // when the lock is busy and this thread must not wait, nothing has
    // happened and the write is handed to the next block (answers true).
    // runHandedWrite, in the block: the step of a handed write.
    using WriteOrigin = ParameterWrites::Origin;
    enum class StoreResult { kIgnored, kLockBusy, kStored };
    void runWrite(WriteOrigin origin, int hostIndex, int mapIndex, Part_c* part, int row, int localIndex, float value);
    bool runWriteStep(WriteOrigin origin, int hostIndex, int mapIndex, Part_c* part, int row, int localIndex,
                      float value, std::uint32_t serial);
    void runHandedWrite(const ParameterWrites::Record& record);
    void storeValueOnly(int mapIndex, Part_c* part, int row, int localIndex, float value, std::uint32_t serial);
    // Answers the write's serial.
    std::uint32_t storeTextOnly(int mapIndex, Part_c* part, int row, int localIndex, const char* text);
    StoreResult beginRowWrite(const Part_c* part, int row);
    void endRowWrite();
    // The row's lock while a text parameter is read (nothing for others);
    // false when it was busy off the user-interface side.
    class TextReadLock {
    public:
        TextReadLock(Synth& synth, const Part_c* part, int row, int localIndex);
        ~TextReadLock();
        TextReadLock(const TextReadLock&) = delete;
        TextReadLock& operator=(const TextReadLock&) = delete;
        explicit operator bool() const { return readable_; }

    private:
        Lock_c* lock_ = nullptr;
        bool readable_ = true;
    };
    // The lock that guards a row's values: the layer's or fx part's
    // parameter lock; null for every other part and row.
    Lock_c* rowLock(const Part_c* part, int row) const;
    // A text write handed to the next block (the text copied).
    void handTextToBlock(int mapIndex, int row, const char* text, std::uint32_t serial);
    // Stores a text under the row's lock, then instances, change rules and
    // the editor; false, with nothing done, when the lock is busy. A serial
    // other than 0: only while that write is still the entry's newest.
    bool storeParameterText(int mapIndex, Part_c* part, int row, int localIndex, const char* text,
                            std::uint32_t serial);
    void runDeferredText(const BufferedCommand& command);
    // Set by runDeferredText when its command went back to the queue, text
    // and all (the drain then leaves the text alone); whoever drains the
    // audio queue.
    bool textRequeued_ = false;
    // Lock, store, instances, change rules, unlock and editor refresh; nothing
    // at all when the lock is busy, or when serial (not 0) is no longer the
    // entry's newest write.
    StoreResult storeParameter(int mapIndex, Part_c* part, int row, int localIndex, float value, bool refreshImmediate,
                               std::uint32_t serial);
    static bool acquireParameterLock(Lock_c& lock);
    void switchToEntryLayer(int mapIndex, const Part_c* part);
    void runEntryCallback(int mapIndex, Part_c* part, int localIndex);
    // Reads a bank from outside, from the defaults when resetFirst is set
    // (the reset runs once the bank's walk has succeeded). Answers size, or
    // -1 when refused (nothing changed).
    int loadBank(const void* data, int size, bool withoutGlobals, bool resetFirst);
    // The chunk readers (SynthChunks.cpp): one walk over a chunk checks every
    // block and collects what it would read; applying that cannot fail.
    struct ProgramRead;
    struct BankRead;
    bool readBankChunk(const void* data, int size, int layerBase, int fxBase, bool withoutGlobals, BankRead& read,
                       bool copyPrograms = true);
    bool readProgramChunk(int slot, int kind, const void* data, int size, ProgramRead& read, bool copyProgram = true);
    bool walkProgram(int slot, int kind, const std::uint8_t* bytes, int size, PartBlockList& parts);
    void applyProgram(int slot, int kind, const PartBlockList& parts);
    // Counts program applies: each notes the rows it reads on them (ParaSet_c::applyNote).
    std::atomic<std::uint32_t> applyNotes_{0};
    int commitProgram(ProgramRead& read, bool standing = false);
    // Whether a voice of the note table plays (or releases) the layer.
    bool layerHoldsVoices(int layer);
    Instrument_c* programObject(int slot, int kind) const;
    // A reset of every part that the next bank or program reader runs once
    // its walk has succeeded, just before it changes anything: a refused
    // chunk is never met by a reset state. Armed for the lifetime of a
    // PendingReset; keepSelection writes the bank program and folder back.
    struct ResetRequest {
        bool armed = false;
        bool ran = false;
        bool keepSelection = false;
        int program = 0;
        int bank = 0;
    };
    class PendingReset {
    public:
        PendingReset(Synth& synth, bool keepSelection, int program, int bank);
        ~PendingReset();
        PendingReset(const PendingReset&) = delete;
        PendingReset& operator=(const PendingReset&) = delete;
        bool ran() const;

    private:
        Synth& synth_;
    };
    // Runs the armed reset once; true when it ran now.
    bool runPendingReset();
    void replaceStoredProgram(int slot, int kind, MemC_c* program);
    int bankPartRow(std::int32_t tag, int order) const;
    int programPartRow(int kind, std::int32_t tag, int order) const;
    void postFormatMismatch(std::int32_t tag, int order);
    void bankLoadError(std::int32_t tag, int order, int size);
    // Per-layer settings of the voice operations (rows of the per-layer globals).
    int clampLayer(int layer) const;
    int layerSetting(int layer, int index) const;
    void publishVoiceCount(int layer);
    // Copies the voice counts the audio side published into "NotesOn"
    // (user-interface side).
    void publishVoiceCounts();
    static constexpr char kDeferredSetting = cmd::kDeferredSetting;
    // Every layer's program lock and then every parameter lock for the
    // lifetime of the scope, in layer order (user-interface side: the audio
    // side only ever tries them). Layers render nothing while it is held.
    class ParameterLocksScope {
    public:
        explicit ParameterLocksScope(Synth& synth);
        ~ParameterLocksScope();
        ParameterLocksScope(const ParameterLocksScope&) = delete;
        ParameterLocksScope& operator=(const ParameterLocksScope&) = delete;

    private:
        Synth& synth_;
    };
    // Every layer's parameter lock for the lifetime of the scope (a save:
    // no write lands while the sets are read; the layers render on).
    class ParameterValuesScope {
    public:
        explicit ParameterValuesScope(Synth& synth);
        ~ParameterValuesScope();
        ParameterValuesScope(const ParameterValuesScope&) = delete;
        ParameterValuesScope& operator=(const ParameterValuesScope&) = delete;

    private:
        Synth& synth_;
    };
    // Before a save (user-interface side): the writes handed to the block
    // run first (see SynthParameters.cpp), waiting at most kSettleWaitMs.
    void settleHandedWrites();
    static constexpr std::uint32_t kSettleWaitMs = 250;
    int zoneLimit(int layer, int bound, bool velocity, bool lowEdge);
    // Calls fn on every voice, layer and fx part that exists.
    template <typename Fn>
    void forEachVoice(Fn&& fn) {
        for (int v = 0; voiceTable_ && v < dims_.voices; ++v)
            if (voiceTable_[v]) fn(*voiceTable_[v]);
    }
    template <typename Fn>
    void forEachLayer(Fn&& fn) {
        for (int l = 0; layerTable_ && l < dims_.layers; ++l)
            if (layerTable_[l]) fn(*layerTable_[l]);
    }
    template <typename Fn>
    void forEachFxPart(Fn&& fn) {
        for (int f = 0; fxPartTable_ && f < dims_.fxParts; ++f)
            if (fxPartTable_[f]) fn(*fxPartTable_[f]);
    }
    // Every instance of every registry row.
    template <typename Fn>
    void forEachRegisteredPart(Fn&& fn) {
        for (int r = 0; r < rowCount_; ++r)
            for (int i = 0; i < rows_[r].count; ++i)
                if (Part_c* part = rows_[r].part(i)) fn(*part);
    }
    // Defines a single-row global part into a set of its own and attaches it.
    void bindGlobalPart(Part_c& part, ParaSet_c*& set);
    // Hands the system settings the lock that guards their values.
    void bindSettingsValuesLock();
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

    // Members in construction order (destroyed in reverse).
    SysGlo_c sysGlo_;
    SynGlo_c synGlo_;
    SynGloIns_c synGloIns_;
    ECS2_c controllerTable_;
    NoteFreqTable_c tuningPart_;
    OsLib_c osLib_;
    CmdBuffer_c audioQueue_;
    CmdBuffer_c idleQueue_;
    PolyNoteTable_c noteTable_;
    // The turn of warmNextVoices, the voices the block started so far, and
    // how many voices it warms in turn; the layers the block started voices
    // on so far, and those whose rows it warms in turn (audio thread).
    unsigned warmTurn_ = 0;
    int warmFramesDue_ = 0;  // frames rendered since the last voice warmed
    int voicesStartedInBlock_ = 0;
    int warmCount_ = 1;
    unsigned layersStartedInBlock_ = 0;
    unsigned warmLayers_ = 0;
    // The layer whose part of the block is being rendered (audio thread).
    const Instrument_c* renderingLayer_ = nullptr;
    AudioPatchBay_c patchBay_;
    Lock_c synthLock_;
    Timer_c idleTimer_;
    NRPN_c nrpn_;
    ParaSet_c* sysGloSet_ = nullptr;
    ParaSet_c* tuningSet_ = nullptr;
    ParaSet_c* controllerTableSet_ = nullptr;
    SynthEditorServices_i* editorServices_ = &NullEditorServices::instance();
    Part_c* routeOwner_ = nullptr;
    std::unique_ptr<unsigned char[]> chunkBuffer_;  // the bank chunk written last (buildBankChunk)
    std::size_t chunkBufferBytes_ = 0;
    bool refreshEnabled_ = true;
    std::atomic<std::uint64_t> lastSetChunkTime_{0};
    bool hasBankProgramList_ = false;
    bool hasBankFolderList_ = false;

    // Flags; writers and readers are named in the class comment and in each user.
    std::atomic<bool> opened_{false};
    std::atomic<int> constructing_{1};
    std::atomic<int> hostCallCount_{0};
    std::atomic<bool> rateValid_{false};
    std::atomic<bool> outputsProbed_{false};
    std::atomic<bool> ready_{false};
    // Pauses held (beginAudioPause); the audio side is `loading` while any
    // is. The thread that holds them (0: none).
    std::atomic<int> pauses_{0};
    std::atomic<std::uintptr_t> pauseOwner_{0};
    int pauseDepth_ = 0;  // the owner's nested holds (the owner only)
    std::atomic<int> inAudio_{0};
    // The render's owner (see RenderAccess): the thread inside a block (0
    // between blocks), the thread that started the last block, the writes
    // running on that thread between its blocks, and when the last block
    // started (monotonic ms) and how many have.
    std::atomic<std::uintptr_t> blockThread_{0};
    std::atomic<std::uintptr_t> renderThread_{0};
    std::atomic<int> betweenBlockWriters_{0};
    std::atomic<std::uint64_t> lastBlockStartMs_{0};
    std::atomic<std::uint64_t> blocksStarted_{0};
    std::atomic<bool> bankLoaded_{false};
    std::atomic<bool> idleDriven_{true};
    std::atomic<bool> idleTimerRequest_{false};
    HostNotices notices_{*this};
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
    // Written by the change rules on any thread, read by the feedback.
    std::atomic<int> lastCcMode_{0};
    bool followsColorScheme_ = false;
    bool transportPlaying_ = false;
    bool hostBlockContinues_ = false;  // audio thread only
    vst::VstTimeInfo* lastTimeInfo_ = nullptr;
    // Song-position follower (audio thread): the host's position in quarter
    // notes at the start of its current block, the frames of that block
    // already rendered in earlier pieces, and where the next block should
    // start when the transport runs on without a jump.
    std::atomic<unsigned> timelineChanges_{0};
    double hostBlockPpq_ = 0.0;
    bool hostBlockPpqValid_ = false;
    int framesIntoHostBlock_ = 0;
    bool nextPieceContinues_ = false;
    double expectedPpq_ = 0.0;
    bool expectedPpqValid_ = false;

    // Controller assignment, audio thread only: the matches of one message,
    // copied out of the table before their parameters are written, and the
    // feedback messages of one target.
    struct ControllerMatch {
        EcsAssignment record;
        int mapIndex = -1;
        int kind = 0;
        float acceleration = 0.0f;
    };
    struct FeedbackMessage {
        int channel = 0;
        int controller = 0;
        int value = 0;
    };
    // Learning (when allowed) and the matches, under the table's lock; false
    // when the lock was busy (nothing happened then).
    bool collectControllerMatches(int channel, int controller, int value, bool learn, int& count);
    void writeControllerMatches(int count, int value);
    void runController(int channel, int controller, int value, bool learn);
    void runDeferredController(const BufferedCommand& command);
    // serial: the message's number among its controller's (0 for the
    // controllers whose every message counts).
    void deferController(int channel, int controller, int value, bool learn, std::uint32_t serial);
    static bool isAbsoluteController(int controller);
    static int controllerSlot(int channel, int controller);
    std::uint32_t nextControllerSerial(int channel, int controller);
    // Audio side only: the serial of each channel's controllers' newest
    // message, and the messages waiting in the audio queue.
    static constexpr int kMidiChannels = 16;
    static constexpr int kControllerNumbers = 128;
    std::uint32_t controllerSerials_[kMidiChannels * kControllerNumbers] = {};
    int controllersWaiting_ = 0;
    // The current value of a map entry in the given layer's row (entries that
    // follow the current layer read that layer).
    float controllerTargetValue(int layer, int mapIndex);
    void sendFeedbackMessages(int count);
    ControllerMatch controllerMatches_[ECS2_c::kSlots];
    FeedbackMessage feedbackMessages_[ECS2_c::kSlots];

    // Host parameter map bookkeeping.
    struct Pair {
        int source = -1;
        int target = -1;
    };
    struct NamedRange {
        int target = -1;
        int firstRow = 0;
        int endRow = 0;
        int perRow = 0;
        int mode = 3;
    };
    Pair pairs_[kMaxPairs];
    int pairCount_ = 0;
    NamedRange namedRanges_[kMaxNamedRanges];
    int namedRangeCount_ = 0;
    int selectorParameter_[kSelectors + 1];
    int selectorStride_[kSelectors + 1];
    int programFileIndex_ = -1;
    int voiceCountEntry_ = -1;
    int voiceCountDistance_ = -1;
    int stepParameterIndex_ = -1;
    int excludedFirst_ = -1;
    int excludedEnd_ = -2;
    int learnPair_[2] = {-1, -1};
    int controllerClearIndex_ = -1;
    std::atomic<bool> propagatingLinks_{false};
    // Solo bookkeeping.
    int soloedCount_ = 0;
    bool voiceReuse_ = false;
    // Output write positions of the host's first pair.
    float* outputCursors_[2] = {nullptr, nullptr};
    // Read positions of the host's input pair; see inputCursors.
    float* inputCursors_[2] = {nullptr, nullptr};
    // Optional global parts and their parameter sets (owned by the parts).
    GlobalPart_c* globalParts_[kMaxGlobalParts] = {};
    ParaSet_c* globalPartSets_[kMaxGlobalParts] = {};
    int globalPartCount_ = 0;

    // Tables made by open and released by close.
    EPAS_c* map_ = nullptr;
    // Which entries of map_ have a change callback, a bit each (EPAS_c),
    // in callbackWords() words.
    std::uint64_t* callbackBits_ = nullptr;
    int callbackWords() const { return (std::max(dims_.mapSize, 1) + 63) / 64; }
    ParameterWrites writes_;
    std::int16_t* linkTable_ = nullptr;
    MemC_c** layerProgramChunks_ = nullptr;
    MemC_c** fxProgramChunks_ = nullptr;
    Tone_c** voiceTable_ = nullptr;
    Instrument_c** layerTable_ = nullptr;
    Part_c** fxPartTable_ = nullptr;

    // Tables made by the constructor.
    std::vector<int> savedMutes_;
    std::unique_ptr<std::atomic<int>[]> publishedVoiceCounts_;  // written by the audio side

    // Part registry; rows are made while opening and emptied by close.
    void clearRegistry();
    Part_c** newRow(Part_c* first, int order, int count, int kind);
    PartRow rows_[PartRow::kMaxRows];
    int rowCount_ = 0;
    // The registry's copies of its instances' current rows, side by side
    // for each row, and the part each copy is written by. A row reads its
    // copies (PartRow::copies) only when each of its instances writes its
    // own copy and no other part does; they live as long as the synth.
    struct RowCopies {
        int capacity = 0;
        std::unique_ptr<std::int16_t[]> rows;
        std::unique_ptr<const Part_c*[]> writers;
    };
    std::unique_ptr<RowCopies[]> rowCopies_;
    void bindRowMirrors(int row);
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
    float** pieceOutputs_ = nullptr;  // host outputs at the current piece of a long block
    unsigned char* outputUnchanged_ = nullptr;
    float* inputPointers_[2] = {nullptr, nullptr};
    float* privateInputs_[2] = {nullptr, nullptr};
    int privateInputFrames_ = 0;

    // ---- programs, preset folders and files: state (see the public block) ----
    // One preset list and one folder list per layer, not set up.
    void makeLayerFileLists();
    // Writes a per-layer or synth-global setting under the layer's lock
    // without change reactions (user-interface side).
    void storeGlobalSetting(Part_c& part, int row, int index, int value);
    void storeGlobalText(Part_c& part, int row, int index, const char* text);
    // The header bytes' id written into program files.
    std::int32_t programFileId() const;
    // Tells the host the program-file index changed (after a save or load).
    void announceProgramFile();
    std::unique_ptr<FileList_c> bankProgramList_;
    std::unique_ptr<FileList_c> bankFolderList_;
    std::vector<std::unique_ptr<FileList_c>> layerPresetLists_;
    std::vector<std::unique_ptr<FileList_c>> layerFolderLists_;
    ModuleManager_c moduleManager_{this};
    FileDialog_c fileDialog_{this};
    Disk_c disk_;
    bool inProgramChangeApply_ = false;
    bool bankLoadFlag_ = false;     // a bank or multi file is being loaded: rescans follow the bank lists
    bool multiIntoLayer_ = false;   // a layer program turned out to be a whole multi
    bool multiSave_ = false;        // the layer program asked for is the whole bank
    bool updatingDisplay_ = false;  // re-entry guard of the program-change display update
    bool applyingHostProgram_ = false;  // the host's setProgram is being applied
    ResetRequest resetRequest_;         // the reset the next chunk reader runs after its walk
    // A layer's or fx part's re-initialisation: each part recomputes once
    // (Part_c::recomputeAll); while resetPart runs, its loop updates the
    // instances of the kind's rows, so the first parts' own walks are left out.
    class RecomputePass;
    unsigned recomputePass_ = 0;
    unsigned recomputeSerial_ = 0;
    int resettingKind_ = -1;
    // The thread whose commitProgram re-initialises a slot (none: no thread).
    std::atomic<std::thread::id> applyingProgramBy_{};
    void setApplyingProgram(bool on);
    // The layer whose re-initialisation routes its audio once, at its end
    // (-1: none), and the thread that runs it: the calls of other threads
    // route as they always do.
    std::atomic<int> routingDeferredLayer_{-1};
    std::atomic<std::size_t> routingDeferredBy_{0};
    // Layers (bits 0..63) a bank read about to run applies a program to: the
    // program resets their layer rows itself, so the reset before it leaves them.
    std::uint64_t layersResetByPrograms_ = 0;
    // A layer program that a bank read (with its reset) applied in full, and
    // what that apply started from: the program's blocks in order and the
    // layer's settings (its row of the per-layer globals) as the bank left
    // them. The rows' marks after the apply are kept in the registry
    // (PartRow::RowRecord). Another bank read of the same blocks over the
    // same settings, while no voice holds the layer and every row keeps its
    // mark, would work out the same rows and parts again: it leaves them.
    struct StandingLayer {
        bool valid = false;
        std::uint64_t blocks = 0;
        std::uint64_t settings = 0;
    };
    static constexpr int kStandingLayers = 64;
    StandingLayer standing_[kStandingLayers];
    // The layer rows from row 2 on that have a set, in registry order: the
    // rows whose marks a standing layer keeps. Gathered as rows are bound.
    struct MarkedLayerRow {
        ParaSet_c* set = nullptr;
        PartRow::RowRecord* records = nullptr;
        int recordedRows = 0;
    };
    std::unique_ptr<MarkedLayerRow[]> markedLayerRows_;
    int markedLayerRowCount_ = 0;
    void gatherMarkedLayerRows();
    bool keepsStandingLayers_ = true;
    std::atomic<std::uint64_t> standingLayersKept_{0};
    static std::uint64_t blocksPrint(const PartBlockList& parts);
    std::uint64_t layerSettingsPrint(int layer);
    bool layerStands(const ProgramRead& read, std::uint64_t settings);
    void recordStanding(int layer, std::uint64_t blocks, std::uint64_t settings);
    void reinitLayer(int layer, bool standing);
    void resetRowInstances(int row, int kind, bool recompute);
    std::atomic<bool> chunkSetOnce_{false};
    std::atomic<int> currentFolderIndex_{0};  // written on the user-interface side; read by MIDI stepping
    std::string presetRoot_;
    std::string bankPathBuffer_;
    std::string layerPathBuffer_;
    std::string lastFolderBuffer_;

    // ---- program changes at their frame (SynthProgramChange.cpp) ----
    struct PreparedProgram;
    struct PreparedSlot;
    static constexpr int kPreparedSlots = 128;
    static constexpr int kOfflineRetries = 5000;  // 1 ms apart
    // Audio thread: the block with its kept events, requests and tail.
    void renderProgramChanges(float** inputs, float** outputs, int frames, bool replacing);
    void renderSwitchPiece(float** inputs, float** outputs, int offset, int frames, bool continues, bool replacing);
    // reload: made even when the program plays (a bank select of its folder).
    bool applyProgramChange(int program, float** inputs, float** outputs, int offset, bool replacing,
                            bool reload = false);
    // A bank select of another folder at its frame; false: it waits, with
    // the events behind it, for the next block.
    bool selectFolderAt(int folder, float** inputs, float** outputs, int offset, bool replacing);
    bool folderSelectPosted_ = false;  // audio thread: the select at the head of the kept events is posted
    // User-interface side: the bank program list pointed at a folder (null: none).
    FileList_c* listBankFolder(int folder);
    // User-interface side: the bank list's program `listed` loaded from
    // `file`, the musician told why when it is refused (the load's result),
    // and the selection shown again after a refusal.
    int loadListedBankProgram(int listed, const std::string& file);
    void showPlayingBankSelection(int folderBefore, int programBefore);
    // User-interface side: the layer's "Preset Load Path" loaded through its
    // reaction (false: refused), and the result of the last load the
    // reaction ran (kPresetPathNotLoaded: none ran).
    bool presetPathLoads(int layer);
    static constexpr int kPresetPathNotLoaded = -1000;
    int presetPathLoad_ = kPresetPathNotLoaded;
    void renderTail(float** inputs, int offset, bool replacing);
    bool holdAudioSideForProgram();
    void releaseAudioSideForProgram();
    void keepOrDispatch(const vst::VstEvents* events);
    void noteSilencedBlock(int frames);
    // User-interface side: prepares the bank's programs, finishes an applied
    // one, tells why one was refused.
    void preparePrograms();
    void prepareSlot(PreparedSlot& slot, const char* path, std::uint64_t stamp);
    // Bank files written by another program are noticed within this many
    // idle turns (about a second); this plug-in's saves at the next one.
    static constexpr int kStampCheckIdles = 20;
    int idlesSinceStampCheck_ = 0;
    bool stampCheckDue_ = false;
    PreparedProgram* makePrepared(bool withoutGlobals = true);
    static void destroyPrepared(PreparedProgram* prepared);
    bool walkPrepared(PreparedProgram& prepared, const std::uint8_t* data, int size);
    void announceWalked(int key, const PreparedProgram& prepared);
    // The programs (slot, kind) a prepared program reads, at most capacity.
    static int preparedProgramSlots(const PreparedProgram& prepared, std::pair<int, int>* slots, int capacity);
    int applyPrepared(PreparedProgram& prepared);
    bool routeProgramToAudio(int program);
    void finishAppliedProgram(int program);
    void reportProgramRefusal(int program, const std::string& reason);
    void reportPreparedRefusal(int program);
    std::string fileRefusalReason(const char* path);
    int commitBankRead(BankRead& read, int size, bool audioSide);
    // A state the host loads while blocks run: walked here, applied by the
    // audio thread at a block's start (kStateNotTaken: load it as before).
    static constexpr int kStateNotTaken = -2;
    bool blocksCanTakeState() const;
    int loadStateThroughAudio(const unsigned char* data, int size);
    int loadLayerProgramThroughAudio(int layer, const unsigned char* data, int size);
    int offerToAudio(PreparedProgram& state);
    bool applyOfferedState(float** inputs, bool replacing);
    int applyOfferedPrepared(PreparedProgram& state);
    void followLoadedState(int layer);
    std::atomic<PreparedProgram*> offeredState_{nullptr};
    ProgramSwitch_c programSwitch_;
    // The part blocks every walk holds (before the prepared slots, which
    // give theirs back when they go).
    PartBlockPool_c partBlocks_;
    struct PreparedSlotsDelete {
        void operator()(PreparedSlot* slots) const;
    };
    std::unique_ptr<PreparedSlot[], PreparedSlotsDelete> preparedSlots_;
    bool inProgramPieces_ = false;
    // The program the audio side applied, until the user-interface side
    // has made it the current one (-1: none waiting).
    std::atomic<int> appliedProgram_{-1};
    // Where the chunk readers' messages go while programs are prepared
    // (null: shown or posted as usual).
    std::string* refusalSink_ = nullptr;
    static constexpr int kMaxSwitchChannels = 32;
    float* switchOutputs_[kMaxSwitchChannels] = {};
    float* switchInputs_[2] = {};
};
