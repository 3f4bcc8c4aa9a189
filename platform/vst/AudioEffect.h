// Our own base classes of a VST 2.4 plug-in: AudioEffect owns the effect
// record and maps the host's opcodes to virtual operations; AudioEffectX adds
// the 2.x operations and the host queries. Operation names follow the kit the
// plug-in code was written against, so a plug-in class derives from
// AudioEffectX unchanged.
//
// Every entry from the host (dispatcher, process, processReplacing,
// setParameter, getParameter) catches every exception: nothing unwinds into a
// host. Non-audio opcodes run under the plug-in's UI lock and mark the calling
// thread as the user-interface side for the duration of the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/vst/vst2abi.h"

class AEffEditor;

class AudioEffect {
public:
    AudioEffect(vst::HostCallback audioMaster, vst::VstInt32 numPrograms, vst::VstInt32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The effect record handed to the host.
    vst::AEffect* getAeffect() { return &cEffect; }
    static AudioEffect* fromEffect(vst::AEffect* effect);

    // ---- operations the host drives (UI side unless noted) ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(vst::VstInt32 frames) { blockSize = frames; }

    // Audio thread.
    virtual void process(float** inputs, float** outputs, vst::VstInt32 sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames);

    // Any thread.
    virtual void setParameter(vst::VstInt32 index, float value);
    virtual float getParameter(vst::VstInt32 index);
    virtual void setParameterAutomated(vst::VstInt32 index, float value);

    virtual vst::VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(vst::VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(vst::VstInt32 index, char* label);
    virtual void getParameterDisplay(vst::VstInt32 index, char* text);
    virtual void getParameterName(vst::VstInt32 index, char* text);
    virtual vst::VstInt32 getChunk(void** data, bool isPreset = false);
    virtual vst::VstInt32 setChunk(void* data, vst::VstInt32 byteSize, bool isPreset = false);

    // The full opcode switch; overridable, called by the static dispatcher.
    virtual vst::VstIntPtr dispatcher(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                      float opt);

    // ---- record set-up ----
    void setUniqueID(vst::VstInt32 id) { cEffect.uniqueID = id; }
    // The record's channel counts. Until the record is published the host has
    // not seen them and they are what the host knows; afterwards the host
    // learns new counts only through an accepted ioChanged.
    void setNumInputs(vst::VstInt32 inputs);
    void setNumOutputs(vst::VstInt32 outputs);
    // The entry point hands the record to the host.
    void publishRecord();
    bool isRecordPublished() const { return published_.load(); }
    // Channels the host was last told of: it sized its arrays for these.
    vst::VstInt32 hostInputCount() const { return hostInputs_.load(); }
    vst::VstInt32 hostOutputCount() const { return hostOutputs_.load(); }
    void canProcessReplacing(bool state = true);
    void programsAreChunks(bool state = true);
    void setInitialDelay(vst::VstInt32 delay) { cEffect.initialDelay = delay; }
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    float getSampleRate() const { return sampleRate; }
    vst::VstInt32 getBlockSize() const { return blockSize; }

    // ---- host queries ----
    vst::VstInt32 getMasterVersion();
    vst::VstInt32 getCurrentUniqueId();
    void masterIdle();
    bool isInputConnected(vst::VstInt32 input);
    bool isOutputConnected(vst::VstInt32 output);
    vst::HostCallback hostCallback() const { return audioMaster; }

    // Serialises the user-interface side of this plug-in: non-audio opcodes,
    // timer callbacks and editor callbacks. The process calls never take it.
    std::recursive_mutex& uiLock() { return uiMutex; }
    // The lock for a host's dispatcher call: a call that finds it held is
    // counted while it waits. A host may call from its audio thread (a
    // program change between blocks), so that side must not keep the lock
    // while it waits for a block.
    std::unique_lock<std::recursive_mutex> lockForDispatch();
    // A host's dispatcher call waits for the user-interface side.
    bool hostWaitsForUserInterface() const { return dispatchWaiters_.load() > 0; }

    // Non-audio dispatcher calls in progress on the user-interface side: 1
    // inside a host's call, more when the host called in again from one of
    // the plug-in's callbacks.
    int dispatchDepth() const { return dispatchDepth_.load(); }
    class DispatchScope {
    public:
        explicit DispatchScope(AudioEffect& effect) : effect_(effect) { effect_.dispatchDepth_.fetch_add(1); }
        ~DispatchScope() { effect_.dispatchDepth_.fetch_sub(1); }
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        AudioEffect& effect_;
    };

    // Calls the host callback, shielded from a null callback.
    vst::VstIntPtr callHost(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f);

protected:
    vst::HostCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    vst::VstInt32 blockSize = 1024;
    vst::VstInt32 numPrograms;
    vst::VstInt32 numParams;
    vst::VstInt32 curProgram = 0;
    std::atomic<bool> published_{false};
    std::atomic<vst::VstInt32> hostInputs_{0};
    std::atomic<vst::VstInt32> hostOutputs_{0};
    vst::AEffect cEffect;

private:
    std::recursive_mutex uiMutex;
    std::atomic<int> dispatchDepth_{0};
    std::atomic<int> dispatchWaiters_{0};
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(vst::HostCallback audioMaster, vst::VstInt32 numPrograms, vst::VstInt32 numParams);
    ~AudioEffectX() override = default;

    vst::VstIntPtr dispatcher(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                              float opt) override;

    // Audio thread: events of the coming block.
    virtual vst::VstInt32 processEvents(vst::VstEvents* events);

    virtual bool canParameterBeAutomated(vst::VstInt32 index);
    virtual bool string2parameter(vst::VstInt32 index, char* text);
    virtual bool getProgramNameIndexed(vst::VstInt32 category, vst::VstInt32 index, char* text);
    virtual bool getInputProperties(vst::VstInt32 index, vst::VstPinProperties* properties);
    virtual bool getOutputProperties(vst::VstInt32 index, vst::VstPinProperties* properties);
    virtual vst::VstInt32 getPlugCategory();
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual vst::VstInt32 getVendorVersion();
    virtual vst::VstIntPtr vendorSpecific(vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt);
    virtual vst::VstInt32 canDo(char* text);
    virtual vst::VstInt32 getTailSize() { return 0; }
    virtual vst::VstInt32 fxIdle() { return 0; }
    virtual vst::VstInt32 getVstVersion() { return 2400; }
    virtual vst::VstInt32 getNumMidiInputChannels() { return 0; }
    virtual vst::VstInt32 getNumMidiOutputChannels() { return 0; }
    virtual vst::VstInt32 getMidiProgramName(vst::VstInt32, vst::MidiProgramName*) { return 0; }
    virtual vst::VstInt32 getCurrentMidiProgram(vst::VstInt32, vst::MidiProgramName*) { return -1; }
    virtual vst::VstInt32 startProcess() { return 0; }
    virtual vst::VstInt32 stopProcess() { return 0; }

    // ---- host queries of the 2.x interface ----
    virtual bool beginEdit(vst::VstInt32 index);
    virtual bool endEdit(vst::VstInt32 index);
    void wantEvents(vst::VstInt32 filter = 1);
    vst::VstTimeInfo* getTimeInfo(vst::VstInt32 filter);
    bool sendVstEventsToHost(vst::VstEvents* events);
    bool updateDisplay();
    // Asks the host for idle calls (effIdle); hosts that idle only when
    // asked start then.
    bool needIdle();
    // Tells the host the record's counts changed; the host knows them once it
    // answers yes.
    bool ioChanged();
    bool sizeWindow(vst::VstInt32 width, vst::VstInt32 height);
    vst::VstInt32 canHostDo(const char* text);
    bool getHostVendorString(char* text);
    bool getHostProductString(char* text);
    vst::VstInt32 getCurrentProcessLevel();
    void isSynth(bool state = true);
    void noTail(bool state = true);
};

// Copies at most size - 1 characters of source and terminates; a null
// destination or a size below 1 writes nothing.
void vstStrncpy(char* destination, const char* source, std::size_t size);
