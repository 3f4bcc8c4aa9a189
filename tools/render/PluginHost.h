// Our reference host for VST 2.4 plug-ins: loads a plug-in library, answers
// its host callback as a real host does and drives it block by block.
//
// Everything the plug-in gives back (the record, channel counts, strings,
// chunks, events it sends) is treated as untrusted: it is range-checked
// before use and a bad answer becomes an error text, not a crash.
//
// Threads: load, unload and processing run on the caller's thread (the
// processing thread). While it processes, other threads may call the
// plug-in through dispatch, setParameter and getParameter, as a host's
// user-interface and automation threads do; a channel change the plug-in
// reports is applied on the processing thread only. The host callback may
// come from any thread (plug-ins run their own timers); what it records is
// guarded, and the accessors below return copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/vst2abi.h"
#include "tools/render/MidiEvent.h"
#include "tools/render/SharedLibrary.h"
#include "tools/render/Transport.h"

namespace vsthost {

struct HostSettings {
    double sampleRate = 44100.0;
    int blockSize = 512;  // the largest block; told to the plug-in with effSetBlockSize
    double tempo = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    // Answer to audioMasterVersion, also during the entry call.
    vst::VstIntPtr hostVersion = 2400;
    // Answer "yes" to canDo "supplyIdle" and call effIdle after every block.
    bool supplyIdle = false;
    // With supplyIdle: the idle calls after blocks start only once the
    // plug-in asked for them (audioMasterNeedIdle), as in the JUCE hosting
    // code; before that the host idles only through idle().
    bool idleWhenAsked = false;
    // Process level while processing: 4 (offline) when set, else 2 (real time).
    bool offline = true;
    // Hand the plug-in the same buffers for inputs and outputs.
    bool inPlace = false;
    // Bracket processing with effStartProcess / effStopProcess.
    bool startStopProcess = false;
};

// A change reported through the host callback: Automate, BeginEdit, EndEdit.
struct AutomationRecord {
    enum class Kind { Begin, Change, End };
    Kind kind = Kind::Change;
    int index = 0;
    float value = 0.0f;

    bool operator==(const AutomationRecord&) const = default;
};

class PluginHost {
public:
    // Limits on what we accept from a plug-in.
    static constexpr int kMaxChannels = 64;
    static constexpr int kMaxBlockSize = 1 << 16;
    static constexpr std::size_t kMaxChunkBytes = std::size_t{256} << 20;
    static constexpr std::size_t kMaxRecordedEvents = std::size_t{1} << 22;

    explicit PluginHost(HostSettings settings = {});
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library, creates the plug-in through VSTPluginMain (else
    // main) and opens it the way hosts do: effOpen, effSetSampleRate,
    // effSetBlockSize, then reads the channel counts the plug-in settled on.
    // On failure returns false, leaves nothing loaded and error() says why.
    bool load(const std::string& path);
    // Suspends if needed, sends effClose (the plug-in deletes itself) and
    // closes the library. Safe to call when nothing is loaded.
    void unload();
    bool isLoaded() const { return effect_ != nullptr; }
    const std::string& error() const { return error_; }
    const HostSettings& settings() const { return settings_; }

    // effMainsChanged(1) / (0), with effStartProcess / effStopProcess when
    // the settings ask for them.
    void resume();
    void suspend();
    bool isResumed() const { return resumed_; }

    // Renders one block of `frames` (1..settings().blockSize) frames. Event
    // frames count from the block start (0 <= frame < frames). Sends the
    // events with effProcessEvents when there are any, then calls
    // processReplacing with silent inputs and zeroed outputs. Throws
    // std::logic_error when not resumed, std::invalid_argument for bad
    // frame counts, std::runtime_error when the plug-in reports unusable
    // channel counts through IOChanged.
    // `between`, when given, runs after the events are sent and before the
    // audio call (another thread of the host acting in that gap).
    void processBlock(std::span<const MidiEvent> events, int frames, const std::function<void()>& between = {});
    // The plug-in's output channel after processBlock; valid for the frames
    // of the last block and for 0 <= channel < numOutputs().
    const float* output(int channel) const;

    // Frames processed since load or the last rewind(); the song position of
    // the next block.
    std::int64_t position() const { return position_.load(); }
    void rewind() { position_ = 0; }
    // Blocks processed since load: the number of the next block.
    std::int64_t blockCount() const { return blockCount_.load(); }
    Transport& transport() { return transport_; }
    const vst::VstTimeInfo& timeInfo() const { return timeInfo_; }

    // What the plug-in sent through the host callback. MIDI frames are song
    // positions: block start + deltaFrames.
    std::vector<MidiEvent> receivedMidi() const;
    std::size_t receivedEventCount() const { return receivedEvents_.load(); }
    std::size_t sentEventCount() const { return sentEvents_; }
    std::vector<AutomationRecord> automation() const;
    std::size_t automationCount() const { return automationCount_.load(); }
    void clearReceived();

    // Record fields (the values read after open or after IOChanged).
    vst::AEffect* effect() const { return effect_; }
    int numInputs() const { return numInputs_; }
    int numOutputs() const { return numOutputs_; }
    int numParams() const;
    int numPrograms() const;
    int flags() const;
    int uniqueID() const;
    int version() const;
    int initialDelay() const;

    // Thin wrappers over the plug-in's interface, as hosts call them.
    vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f);
    std::string getParameterName(int index);
    std::string getParameterDisplay(int index);
    std::string getParameterLabel(int index);
    void setParameter(int index, float value);
    float getParameter(int index);
    // Copies the plug-in's chunk; empty when it has none or the answer is
    // unusable (null data, size out of range).
    std::vector<std::uint8_t> getChunk(bool isPreset);
    vst::VstIntPtr setChunk(std::span<const std::uint8_t> bytes, bool isPreset);
    vst::VstIntPtr canDo(const std::string& capability);
    // Programs as hosts use them: effSetProgram, effGetProgram,
    // effGetProgramName, effGetProgramNameIndexed (nullopt when the plug-in
    // answers 0), and effIdle, the idle call that lets a plug-in finish work
    // it deferred to its user-interface side.
    void setProgram(int program);
    int getProgram();
    std::string getProgramName();
    std::optional<std::string> getProgramNameIndexed(int index);
    void idle();
    // The plug-in asked for idle calls (audioMasterNeedIdle).
    bool idleAsked() const { return idleAsked_.load(); }
    std::string getEffectName();
    std::string getVendorString();
    std::string getProductString();
    vst::VstIntPtr getVendorVersion();
    vst::VstIntPtr getPlugCategory();
    std::optional<vst::VstPinProperties> getOutputProperties(int pin);

    // The host callback handed to every plug-in. Finds the instance from the
    // effect pointer; with no known instance (a null effect outside the entry
    // call) it answers only the questions that need none.
    static vst::VstIntPtr VSTCALL hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                               vst::VstIntPtr value, void* ptr, float opt);

private:
    vst::VstIntPtr answer(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                          void* ptr, float opt);
    bool fail(std::string message);
    bool readChannelCounts(std::string& problem);
    void allocateBuffers();
    void applyIoChange();
    void acceptEvents(const vst::VstEvents* events);
    std::string queryString(vst::VstInt32 opcode, vst::VstInt32 index);
    void updateTimeInfo();

    HostSettings settings_;
    std::string error_;
    SharedLibrary library_;
    vst::AEffect* effect_ = nullptr;
    bool opened_ = false;
    bool resumed_ = false;
    bool firstBlockAfterResume_ = false;
    std::string ioProblem_;  // set when an IOChanged left unusable channel counts

    int numInputs_ = 0;
    int numOutputs_ = 0;
    std::atomic<bool> ioChanged_{false};
    std::atomic<bool> idleAsked_{false};
    std::vector<std::vector<float>> inputBuffers_;
    std::vector<std::vector<float>> outputBuffers_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;

    // Event list handed to effProcessEvents: a VstEvents header with an
    // inline pointer array, and the events it points to.
    std::vector<std::byte> eventListStorage_;
    std::vector<vst::VstMidiEvent> midiEvents_;

    Transport transport_;
    vst::VstTimeInfo timeInfo_{};
    // Read by the callback, which may run on a plug-in thread.
    std::atomic<std::int64_t> position_{0};
    std::size_t sentEvents_ = 0;
    // Read by setParameter on other threads for the real-time check's reports.
    std::atomic<std::int64_t> blockCount_{0};
    std::thread::id processingThread_;

    mutable std::mutex recordMutex_;
    std::vector<MidiEvent> receivedMidi_;
    std::vector<AutomationRecord> automation_;
    std::atomic<std::size_t> receivedEvents_{0};
    std::atomic<std::size_t> automationCount_{0};
};

}  // namespace vsthost
