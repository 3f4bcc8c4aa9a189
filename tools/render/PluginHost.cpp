/*
 * Drives one VST 2.4 plug-in through its life: load() gets the effect record from the library and
 * opens it, resume() switches it on, processBlock() sends events and renders audio, and unload()
 * closes it. Calls back from the plug-in enter at hostCallback(), which finds the owning host in a
 * registry shared by the instances and hands over to answer(). That side mostly sets flags or adds
 * to guarded lists. A reported channel change is such a flag: applyIoChange() picks it up later on
 * the processing thread, outside the audio calls, because it rebuilds the buffers the plug-in is
 * using.
 */
#include "tools/render/PluginHost.h"

#include "tools/render/RealtimeCheck.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vsthost {

namespace {

// Told to a caller for which no host is found; a known host answers with the version from its
// settings.
constexpr vst::VstIntPtr kDefaultHostVersion = 2400;
constexpr const char* kVendorString = "Zarvel Tools";
constexpr const char* kProductString = "ZarvelRender";
constexpr vst::VstIntPtr kVendorVersion = 1;
// A plug-in that claims more events than this in one call is not believed.
constexpr vst::VstInt32 kMaxEventsPerCall = 1 << 20;

// Every live instance by its effect record. The callback receives only the
// record pointer, and the record belongs to the plug-in, so the host keeps
// its own map instead of storing anything in the record.
std::mutex registryMutex;
std::vector<std::pair<const vst::AEffect*, PluginHost*>> registry;

// The host whose plug-in entry point is running on this thread: the plug-in
// may call back before its record exists (null effect) or before load()
// knows the record's address.
thread_local PluginHost* loadingHost = nullptr;
// Set on the thread that is inside effProcessEvents / processReplacing.
thread_local bool inProcessCall = false;

// Names the host that is inside an entry call on this thread. The earlier value is put back at the
// end, so a load started from within another load does not lose the outer host.
struct LoadingScope {
    explicit LoadingScope(PluginHost* host) : previous(loadingHost) { loadingHost = host; }
    ~LoadingScope() { loadingHost = previous; }
    PluginHost* previous;
};

// Marks this thread as busy with a block. dispatch() then leaves channel changes alone, and the
// process level answer changes. The destructor clears the mark even when a call inside the scope
// throws.
struct ProcessScope {
    ProcessScope() { inProcessCall = true; }
    ~ProcessScope() { inProcessCall = false; }
};

void registerInstance(const vst::AEffect* effect, PluginHost* host) {
    std::lock_guard lock(registryMutex);
    registry.emplace_back(effect, host);
}

// Drops the entries for this record. The address may be reused by a later plug-in, and a stale
// entry, found first, would send that plug-in's callbacks to the wrong host.
void unregisterInstance(const vst::AEffect* effect) {
    std::lock_guard lock(registryMutex);
    std::erase_if(registry, [effect](const auto& entry) { return entry.first == effect; });
}

// A registered record wins over the loading host. A null or unknown record falls back to the host
// whose entry call runs on this thread, and outside such a call the result is null.
PluginHost* findInstance(const vst::AEffect* effect) {
    if (effect != nullptr) {
        std::lock_guard lock(registryMutex);
        for (const auto& [known, host] : registry)
            if (known == effect) return host;
    }
    return loadingHost;
}

// Host strings go into the plug-in's 64-byte buffer: at most 63 characters
// and the terminator.
vst::VstIntPtr copyHostString(void* destination, const char* text) {
    if (destination == nullptr) return 0;
    // With the 64-byte limit, a text of 70 characters is cut to 63 and its terminator lands in
    // byte 63, the last one. A shorter text is copied whole.
    const std::size_t length = std::min<std::size_t>(std::strlen(text), vst::kVstMaxVendorStrLen - 1);
    std::memcpy(destination, text, length);
    static_cast<char*>(destination)[length] = '\0';
    return 1;
}

// Reads at most 256 characters, so a text without a terminator does not lead the host further
// through the plug-in's memory. Null becomes an empty string, which matches no capability.
std::string capabilityText(const void* ptr) {
    if (ptr == nullptr) return {};
    const char* text = static_cast<const char*>(ptr);
    return std::string(text, strnlen(text, 256));
}

// Answers that need no instance; `settings` is null when none is known.
vst::VstIntPtr commonAnswer(const HostSettings* settings, vst::VstInt32 opcode, void* ptr) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return settings != nullptr ? settings->hostVersion : kDefaultHostVersion;
        case vst::audioMasterCurrentId:
            return 0;
        case vst::audioMasterPinConnected:
            return 1;  // no record, no pins
        case vst::audioMasterGetVendorString:
            return copyHostString(ptr, kVendorString);
        case vst::audioMasterGetProductString:
            return copyHostString(ptr, kProductString);
        case vst::audioMasterGetVendorVersion:
            return kVendorVersion;
        // The comparison is exact, case included. The two capabilities that depend on the settings
        // get 0 when no host is known, and so does a name that is not listed.
        case vst::audioMasterCanDo: {
            const std::string capability = capabilityText(ptr);
            static constexpr const char* kYes[] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                                   "receiveVstEvents", "receiveVstMidiEvent", "acceptIOChanges"};
            for (const char* yes : kYes)
                if (capability == yes) return 1;
            if (capability == "supplyIdle") return settings != nullptr && settings->supplyIdle ? 1 : 0;
            if (capability == "startStopProcess") return settings != nullptr && settings->startStopProcess ? 1 : 0;
            return 0;
        }
        default:
            return 0;
    }
}

// The cast to unsigned shows a negative value as its bit pattern: -1 gives 0xFFFFFFFF. The ten
// characters and the terminator fit the 16-byte buffer.
std::string hex32(vst::VstInt32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

PluginHost::PluginHost(HostSettings settings) : settings_(std::move(settings)) {}

// effClose may call back into this host, so the plug-in is closed here, while the members the
// callback uses still exist.
PluginHost::~PluginHost() { unload(); }

// Returns false so that a failing step can end with `return fail(...)`. In load() it comes after
// unload(), which leaves error_ untouched.
bool PluginHost::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

// The settings are checked before the library is opened, so bad settings never run plug-in code.
// The calling thread becomes the processing thread, the one on which channel changes are applied.
// A plug-in loaded earlier is closed first, even if this load then fails.
bool PluginHost::load(const std::string& path) {
    unload();
    processingThread_ = std::this_thread::get_id();
    error_.clear();
    ioProblem_.clear();

    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(settings_.sampleRate >= 1.0 && settings_.sampleRate <= 10'000'000.0))
        return fail("invalid sample rate " + std::to_string(settings_.sampleRate));
    if (settings_.blockSize < 1 || settings_.blockSize > kMaxBlockSize)
        return fail("invalid block size " + std::to_string(settings_.blockSize) + " (1 to " +
                    std::to_string(kMaxBlockSize) + ")");
    try {
        transport_.setSampleRate(settings_.sampleRate);
        transport_.setTempo(settings_.tempo);
        transport_.setTimeSignature(settings_.timeSigNumerator, settings_.timeSigDenominator);
    } catch (const std::invalid_argument& e) {
        return fail(std::string("invalid host settings: ") + e.what());
    }

    if (!library_.open(path, error_)) return false;
    // Cleared before the entry call, so a request for idle calls made as early as the entry
    // function still counts.
    idleAsked_ = false;

    void* symbol = library_.symbol("VSTPluginMain");
    if (symbol == nullptr) symbol = library_.symbol("main");
    if (symbol == nullptr) {
        unload();
        return fail("no VST entry point (VSTPluginMain or main) in " + path);
    }

    using EntryPoint = vst::AEffect*(VSTCALL*)(vst::HostCallback);
    const auto entry = reinterpret_cast<EntryPoint>(symbol);
    vst::AEffect* created = nullptr;
    {
        // The record is not registered yet, so callbacks made during the entry call reach this
        // host, and its settings, through the loading scope.
        LoadingScope scope(this);
        created = entry(&PluginHost::hostCallback);
    }
    if (created == nullptr) {
        unload();
        return fail("the plug-in returned no effect record (host version " + std::to_string(settings_.hostVersion) +
                    ")");
    }
    // effect_ is still null here, so unload() closes the library without sending effClose. The
    // magic value is copied first because the record may vanish with the library.
    if (created->magic != vst::kEffectMagic) {
        // The record cannot be trusted, not even with effClose.
        const vst::VstInt32 magic = created->magic;
        unload();
        return fail("bad magic " + hex32(magic) + " in the effect record (expected 'VstP' " + hex32(vst::kEffectMagic) +
                    ")");
    }
    if (created->dispatcher == nullptr) {
        unload();
        return fail("the effect record has no dispatcher");
    }

    effect_ = created;
    // Registered before effOpen, because the loading scope has ended and callbacks from effOpen
    // must find this host by the record.
    registerInstance(effect_, this);

    dispatch(vst::effOpen);
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings_.sampleRate));
    dispatch(vst::effSetBlockSize, 0, settings_.blockSize);

    // The plug-in may change its channel counts in open: read them now.
    ioChanged_ = false;
    std::string problem;
    if (!readChannelCounts(problem)) {
        unload();
        return fail(problem);
    }
    if (effect_->processReplacing == nullptr && effect_->process == nullptr) {
        unload();
        return fail("the effect record has no process function");
    }
    allocateBuffers();
    position_ = 0;
    updateTimeInfo();
    // Until this is set, applyIoChange() does nothing, which keeps the dispatches above from
    // building buffers in the middle of opening.
    opened_ = true;
    return true;
}

// The order matters: suspend while the plug-in is alive, send effClose, drop the registry entry,
// then close the library that holds the plug-in's code. The entry stays until effClose returns so
// that callbacks made during closing still find the host.
void PluginHost::unload() {
    if (effect_ != nullptr) {
        if (resumed_) suspend();
        opened_ = false;
        vst::AEffect* closing = effect_;
        // The plug-in deletes itself here; the record is dead afterwards.
        closing->dispatcher(closing, vst::effClose, 0, 0, nullptr, 0.0f);
        unregisterInstance(closing);
        effect_ = nullptr;
    }
    library_.close();
    resumed_ = false;
    numInputs_ = 0;
    numOutputs_ = 0;
    inputBuffers_.clear();
    outputBuffers_.clear();
    inputPointers_.clear();
    outputPointers_.clear();
}

// Stores the counts only when both are in range. With a limit of 64, a report of 65 inputs and 2
// outputs is refused and the previous counts stay in place.
bool PluginHost::readChannelCounts(std::string& problem) {
    const vst::VstInt32 inputs = effect_->numInputs;
    const vst::VstInt32 outputs = effect_->numOutputs;
    if (inputs < 0 || inputs > kMaxChannels || outputs < 0 || outputs > kMaxChannels) {
        problem = "the plug-in reports " + std::to_string(inputs) + " inputs and " + std::to_string(outputs) +
                  " outputs (0 to " + std::to_string(kMaxChannels) + " of each are supported)";
        return false;
    }
    numInputs_ = inputs;
    numOutputs_ = outputs;
    return true;
}

// The pointer lists must match the buffers, so both are rebuilt together. A mono plug-in with one
// output still gets two output slots.
void PluginHost::allocateBuffers() {
    // At least a stereo pair each way, so a plug-in that assumes stereo
    // still finds valid memory.
    const auto frames = static_cast<std::size_t>(settings_.blockSize);
    const int inputSlots = std::max(numInputs_, 2);
    const int outputSlots = std::max(numOutputs_, 2);
    outputBuffers_.assign(static_cast<std::size_t>(outputSlots), std::vector<float>(frames, 0.0f));
    inputBuffers_.assign(static_cast<std::size_t>(inputSlots), std::vector<float>(frames, 0.0f));
    outputPointers_.clear();
    for (auto& buffer : outputBuffers_) outputPointers_.push_back(buffer.data());
    inputPointers_.clear();
    for (int i = 0; i < inputSlots; ++i) {
        // In place, an input shares the output buffer of the same index as long as there is one.
        // With 4 inputs and 2 outputs, inputs 0 and 1 are shared, while 2 and 3 keep buffers of
        // their own.
        const bool shared = settings_.inPlace && i < outputSlots;
        inputPointers_.push_back(shared ? outputBuffers_[static_cast<std::size_t>(i)].data()
                                        : inputBuffers_[static_cast<std::size_t>(i)].data());
    }
}

void PluginHost::applyIoChange() {
    // The test of opened_ comes first, so a report made during opening is not consumed here.
    // exchange() takes the flag in one step, so several reports lead to one rebuild and a report
    // made during the rebuild is kept for the next call.
    if (!opened_ || !ioChanged_.exchange(false)) return;
    std::string problem;
    if (!readChannelCounts(problem)) {
        // Kept as text rather than thrown, because dispatch() can arrive here from any wrapper.
        // processBlock() throws it, and goes on doing so until load() clears it.
        ioProblem_ = "after IOChanged, " + problem;
        return;
    }
    allocateBuffers();
}

// Does nothing when already resumed. The flags change after the dispatches, so a plug-in that asks
// for the time inside effMainsChanged still sees the suspended state.
void PluginHost::resume() {
    if (effect_ == nullptr || resumed_) return;
    dispatch(vst::effMainsChanged, 0, 1);
    if (settings_.startStopProcess) dispatch(vst::effStartProcess);
    resumed_ = true;
    firstBlockAfterResume_ = true;
    updateTimeInfo();
}

void PluginHost::suspend() {
    if (effect_ == nullptr || !resumed_) return;
    // Mirrors resume() in reverse: processing stops before the plug-in is switched off.
    if (settings_.startStopProcess) dispatch(vst::effStopProcess);
    dispatch(vst::effMainsChanged, 0, 0);
    resumed_ = false;
    updateTimeInfo();
}

void PluginHost::updateTimeInfo() {
    transport_.fill(timeInfo_, position_, resumed_, resumed_ && firstBlockAfterResume_);
}

void PluginHost::processBlock(std::span<const MidiEvent> events, int frames, const std::function<void()>& between) {
    if (effect_ == nullptr) throw std::logic_error("no plug-in loaded");
    if (!resumed_) throw std::logic_error("the plug-in must be resumed before processing");
    if (frames < 1 || frames > settings_.blockSize)
        throw std::invalid_argument("block of " + std::to_string(frames) + " frames (1 to " +
                                    std::to_string(settings_.blockSize) + " allowed)");
    // The whole list is checked before anything is sent, so a bad event leaves the plug-in and the
    // position unchanged. In a block of 64 frames, frame 63 is the last one allowed.
    for (const MidiEvent& event : events)
        if (event.frame < 0 || event.frame >= frames)
            throw std::invalid_argument("event frame " + std::to_string(event.frame) + " outside a block of " +
                                        std::to_string(frames) + " frames");

    // Takes up changes reported during the previous block or by other threads. It has to run
    // before the process scope, because the buffer pointers must then hold still until the audio
    // call returns.
    applyIoChange();
    if (!ioProblem_.empty()) throw std::runtime_error(ioProblem_);
    // Brings the time record up to this block's start, so audioMasterGetTime gives the right
    // position during both the event call and the audio call.
    updateTimeInfo();

    {
        ProcessScope scope;
        if (!events.empty()) {
            const std::size_t count = events.size();
            // Sized before the loop takes addresses: the slots point into this vector, so it must
            // not grow until the plug-in has used the list.
            midiEvents_.assign(count, vst::VstMidiEvent{});
            // The declaration has room for two pointers, so a single event still gets two slots,
            // the second null. Five events get five slots, running on past the declared array.
            const std::size_t listBytes =
                offsetof(vst::VstEvents, events) + sizeof(vst::VstEvent*) * std::max<std::size_t>(count, 2);
            // The storage grows but never shrinks, so later blocks with no more events than before
            // need no new memory here.
            if (eventListStorage_.size() < listBytes) eventListStorage_.resize(listBytes);
            std::fill(eventListStorage_.begin(), eventListStorage_.end(), std::byte{0});
            auto* list = reinterpret_cast<vst::VstEvents*>(eventListStorage_.data());
            auto** slots =
                reinterpret_cast<vst::VstEvent**>(eventListStorage_.data() + offsetof(vst::VstEvents, events));
            list->numEvents = static_cast<vst::VstInt32>(count);
            for (std::size_t i = 0; i < count; ++i) {
                vst::VstMidiEvent& midi = midiEvents_[i];
                midi.type = vst::kVstMidiType;
                midi.byteSize = sizeof(vst::VstMidiEvent);
                midi.deltaFrames = static_cast<vst::VstInt32>(events[i].frame);
                for (std::size_t b = 0; b < 3; ++b) midi.midiData[b] = static_cast<char>(events[i].data[b]);
                slots[i] = reinterpret_cast<vst::VstEvent*>(&midi);
            }
            {
                AudioCallScope audioCall(AudioCall::ProcessEvents, blockCount_.load());
                dispatch(vst::effProcessEvents, 0, 0, list);
            }
            sentEvents_ += count;
        }
        // Still inside the process scope: if `between` dispatches on this thread, a channel change
        // reported there waits until the block is over.
        if (between) between();

        const auto used = static_cast<std::size_t>(frames);
        // Cleared for each block because the plug-in may have written to its inputs, above all
        // when they share memory with the outputs. The first `frames` samples are enough, since
        // the plug-in is told to handle no more.
        for (auto& buffer : inputBuffers_) std::fill_n(buffer.begin(), used, 0.0f);
        for (auto& buffer : outputBuffers_) std::fill_n(buffer.begin(), used, 0.0f);

        // processReplacing is the 2.4 path; the accumulating process adds
        // into the zeroed outputs, which comes to the same.
        const bool replacing = effect_->processReplacing != nullptr &&
                               ((effect_->flags & vst::effFlagsCanReplacing) != 0 || effect_->process == nullptr);
        AudioCallScope audioCall(AudioCall::ProcessReplacing, blockCount_.load());
        if (replacing)
            effect_->processReplacing(effect_, inputPointers_.data(), outputPointers_.data(), frames);
        else
            effect_->process(effect_, inputPointers_.data(), outputPointers_.data(), frames);
    }

    // Advanced after the audio call, so events the plug-in sends during the block are placed from
    // this block's start.
    position_ += frames;
    ++blockCount_;
    firstBlockAfterResume_ = false;
    // Runs outside the process scope, so a channel change reported while idling can be applied at
    // once. With idleWhenAsked, a single request is enough: the flag stays set until the next
    // load.
    if (settings_.supplyIdle && (!settings_.idleWhenAsked || idleAsked_.load())) dispatch(vst::effIdle);
}

// The bound is the number of buffers, at least two, and not the plug-in's output count. A channel
// change rebuilds the buffers, so the pointer must not be kept across one.
const float* PluginHost::output(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(outputBuffers_.size())) return nullptr;
    return outputBuffers_[static_cast<std::size_t>(channel)].data();
}

std::vector<MidiEvent> PluginHost::receivedMidi() const {
    std::lock_guard lock(recordMutex_);
    return receivedMidi_;
}

std::vector<AutomationRecord> PluginHost::automation() const {
    std::lock_guard lock(recordMutex_);
    return automation_;
}

// Lists and counters are reset together. The counters may exceed the list sizes, because they go
// on after a list is full and also count events that are not MIDI.
void PluginHost::clearReceived() {
    std::lock_guard lock(recordMutex_);
    receivedMidi_.clear();
    automation_.clear();
    receivedEvents_ = 0;
    automationCount_ = 0;
}

// These read the live record, so they follow changes the plug-in makes to it, and give 0 when
// nothing is loaded. The channel counts are different: they are the checked copies.
int PluginHost::numParams() const { return effect_ != nullptr ? effect_->numParams : 0; }
int PluginHost::numPrograms() const { return effect_ != nullptr ? effect_->numPrograms : 0; }
int PluginHost::flags() const { return effect_ != nullptr ? effect_->flags : 0; }
int PluginHost::uniqueID() const { return effect_ != nullptr ? effect_->uniqueID : 0; }
int PluginHost::version() const { return effect_ != nullptr ? effect_->version : 0; }
int PluginHost::initialDelay() const { return effect_ != nullptr ? effect_->initialDelay : 0; }

vst::VstIntPtr PluginHost::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                    float opt) {
    if (effect_ == nullptr) return 0;
    const vst::VstIntPtr result = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    // A plug-in may report new channel counts from within the call, so they are applied right
    // after it. During a block, or on another thread, the flag is left for later, because the
    // buffers may be in use.
    if (!inProcessCall && std::this_thread::get_id() == processingThread_) applyIoChange();
    return result;
}

// The buffer starts zeroed, so a plug-in that writes nothing yields an empty string. The forced
// last byte ends a text that fills the buffer, leaving at most 255 characters.
std::string PluginHost::queryString(vst::VstInt32 opcode, vst::VstInt32 index) {
    // As large as generous hosts give; the plug-in's limits are smaller.
    char text[256] = {};
    dispatch(opcode, index, 0, text);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string PluginHost::getParameterName(int index) { return queryString(vst::effGetParamName, index); }
std::string PluginHost::getParameterDisplay(int index) { return queryString(vst::effGetParamDisplay, index); }
std::string PluginHost::getParameterLabel(int index) { return queryString(vst::effGetParamLabel, index); }
std::string PluginHost::getEffectName() { return queryString(vst::effGetEffectName, 0); }
std::string PluginHost::getProgramName() { return queryString(vst::effGetProgramName, 0); }
void PluginHost::setProgram(int program) { dispatch(vst::effSetProgram, 0, program); }
int PluginHost::getProgram() { return static_cast<int>(dispatch(vst::effGetProgram)); }
void PluginHost::idle() { dispatch(vst::effIdle); }

std::optional<std::string> PluginHost::getProgramNameIndexed(int index) {
    char text[256] = {};
    // The answer 0 is kept apart from an empty name: the first gives nullopt, the second an empty
    // string.
    if (dispatch(vst::effGetProgramNameIndexed, index, -1, text) == 0) return std::nullopt;
    text[sizeof text - 1] = '\0';
    return std::string(text);
}
std::string PluginHost::getVendorString() { return queryString(vst::effGetVendorString, 0); }
std::string PluginHost::getProductString() { return queryString(vst::effGetProductString, 0); }
vst::VstIntPtr PluginHost::getVendorVersion() { return dispatch(vst::effGetVendorVersion); }
vst::VstIntPtr PluginHost::getPlugCategory() { return dispatch(vst::effGetPlugCategory); }

void PluginHost::setParameter(int index, float value) {
    if (effect_ == nullptr || effect_->setParameter == nullptr) return;
    // This goes straight to the record's function, not through dispatch(), so a channel change
    // reported here waits for a later dispatch or block on the processing thread.
    AudioCallScope audioCall(AudioCall::SetParameter, blockCount_.load());
    effect_->setParameter(effect_, index, value);
}

float PluginHost::getParameter(int index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) return 0.0f;
    return effect_->getParameter(effect_, index);
}

// The plug-in points `data` at memory of its own, so the bytes are copied before any further call
// can change or free them. The size is checked first; a negative one would turn huge in the cast.
std::vector<std::uint8_t> PluginHost::getChunk(bool isPreset) {
    void* data = nullptr;
    const vst::VstIntPtr size = dispatch(vst::effGetChunk, isPreset ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr || static_cast<std::size_t>(size) > kMaxChunkBytes) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

vst::VstIntPtr PluginHost::setChunk(std::span<const std::uint8_t> bytes, bool isPreset) {
    // The plug-in gets host memory valid for the call, never a null pointer.
    std::vector<std::uint8_t> copy(std::max<std::size_t>(bytes.size(), 1), 0);
    std::copy(bytes.begin(), bytes.end(), copy.begin());
    return dispatch(vst::effSetChunk, isPreset ? 1 : 0, static_cast<vst::VstIntPtr>(bytes.size()), copy.data());
}

vst::VstIntPtr PluginHost::canDo(const std::string& capability) {
    std::vector<char> text(capability.begin(), capability.end());
    text.push_back('\0');
    return dispatch(vst::effCanDo, 0, 0, text.data());
}

std::optional<vst::VstPinProperties> PluginHost::getOutputProperties(int pin) {
    vst::VstPinProperties properties{};
    if (dispatch(vst::effGetOutputProperties, pin, 0, &properties) == 0) return std::nullopt;
    properties.label[sizeof properties.label - 1] = '\0';
    properties.shortLabel[sizeof properties.shortLabel - 1] = '\0';
    return properties;
}

// The list belongs to the plug-in, so the events are copied out during the call. A claimed count
// above 1,048,576 is cut to that number, and null entries are skipped without being counted.
void PluginHost::acceptEvents(const vst::VstEvents* list) {
    if (list == nullptr || list->numEvents <= 0) return;
    const vst::VstInt32 count = std::min(list->numEvents, kMaxEventsPerCall);
    // The pointer array runs past the two entries the declaration shows.
    vst::VstEvent* const* items = list->events;
    // Read once so that the whole list is placed from the same start. With a block start of 1024,
    // an event at deltaFrames 10 is recorded at frame 1034.
    const std::int64_t blockStart = position_;
    std::lock_guard lock(recordMutex_);
    for (vst::VstInt32 i = 0; i < count; ++i) {
        const vst::VstEvent* event = items[i];
        if (event == nullptr) continue;
        ++receivedEvents_;
        // The event was counted just above, so the count goes on when the list is full or the type
        // is not MIDI. The type must be checked before the cast below reads MIDI fields.
        if (event->type != vst::kVstMidiType || receivedMidi_.size() >= kMaxRecordedEvents) continue;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        MidiEvent copy;
        copy.frame = blockStart + midi->deltaFrames;
        for (std::size_t b = 0; b < 3; ++b) copy.data[b] = static_cast<std::uint8_t>(midi->midiData[b]);
        receivedMidi_.push_back(copy);
    }
}

vst::VstIntPtr VSTCALL PluginHost::hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                                vst::VstIntPtr value, void* ptr, float opt) {
    // The host's own work: not the plug-in's allocations.
    AudioCallPause hostWork;
    PluginHost* host = findInstance(effect);
    if (host != nullptr) return host->answer(effect, opcode, index, value, ptr, opt);
    return commonAnswer(nullptr, opcode, ptr);
}

vst::VstIntPtr PluginHost::answer(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                                  void* ptr, float opt) {
    // The counter runs on even when the list has reached its limit. The lock is needed because a
    // plug-in may report from its own threads.
    auto record = [this](AutomationRecord::Kind kind, int index, float value) {
        ++automationCount_;
        std::lock_guard lock(recordMutex_);
        if (automation_.size() < kMaxRecordedEvents) automation_.push_back({kind, index, value});
    };

    switch (opcode) {
        case vst::audioMasterAutomate:
            record(AutomationRecord::Kind::Change, index, opt);
            return 0;
        case vst::audioMasterBeginEdit:
            record(AutomationRecord::Kind::Begin, index, 0.0f);
            return 1;
        case vst::audioMasterEndEdit:
            record(AutomationRecord::Kind::End, index, 0.0f);
            return 1;
        case vst::audioMasterPinConnected: {
            // The record's current counts: the plug-in may ask while it changes
            // them in open, before the host has read them.
            const vst::AEffect* source = effect_ != nullptr ? effect_ : effect;
            if (source == nullptr) return 1;
            const vst::VstInt32 count = value != 0 ? source->numOutputs : source->numInputs;
            // Here 0 means connected and 1 means not. For a stereo output, index 1 gives 0 and
            // index 2 gives 1; a negative index counts as not connected.
            return index >= 0 && index < count ? 0 : 1;
        }
        case vst::audioMasterWantMidi:
            return 1;
        case vst::audioMasterGetTime:
            // The plug-in gets the address of a member, not a copy, so the record must stay in
            // place for as long as the host lives. updateTimeInfo() refreshes it.
            return reinterpret_cast<vst::VstIntPtr>(&timeInfo_);
        case vst::audioMasterProcessEvents:
            if (ptr == nullptr) return 0;
            acceptEvents(static_cast<const vst::VstEvents*>(ptr));
            return 1;
        case vst::audioMasterIOChanged:
            // Just a flag: this may run on a plug-in thread or in the middle of an audio call,
            // where rebuilding the buffers would pull memory from under the plug-in.
            ioChanged_ = true;
            return 1;
        case vst::audioMasterSizeWindow:
            return 0;
        case vst::audioMasterGetSampleRate:
            // Rounded because the answer is an integer: a rate of 44100.5 is reported as 44101.
            return static_cast<vst::VstIntPtr>(std::llround(settings_.sampleRate));
        case vst::audioMasterGetBlockSize:
            return settings_.blockSize;
        case vst::audioMasterGetCurrentProcessLevel:
            // The mark is kept per thread, so a plug-in timer thread that asks during a block gets
            // 1, while the thread inside the audio call gets 4 or 2.
            if (!inProcessCall) return 1;
            return settings_.offline ? 4 : 2;
        case vst::audioMasterUpdateDisplay:
            return 1;
        case vst::audioMasterNeedIdle:
            idleAsked_ = true;
            return 1;
        default:
            return commonAnswer(&settings_, opcode, ptr);
    }
}

}  // namespace vsthost
