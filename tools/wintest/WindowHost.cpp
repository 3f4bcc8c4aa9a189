/*
 * Runs one plug-in through its dispatcher and answers what it asks back through the host callback.
 * Loading makes, configures and resumes the plug-in; openEditor then places its editor in the host
 * window, and repeated idle rounds keep window events and editor moving. Calls to the plug-in pass
 * through dispatch, which times them, while the plug-in's edits and size requests arrive at answer
 * and are kept as records. Since the callback carries no host pointer, a file-wide pointer leads
 * it to the current host.
 */
#include "tools/wintest/WindowHost.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace wintest {

namespace {

constexpr vst::VstIntPtr kHostVersion = 2400;

// Set on construction and again by start(), so the host that did either last gets the callbacks.
WindowHost* activeHost = nullptr;

// The answers that record nothing.
vst::VstIntPtr plainAnswer(vst::VstInt32 opcode, void* ptr) {
    switch (opcode) {
        case vst::audioMasterVersion:
            return kHostVersion;
        case vst::audioMasterGetSampleRate:
            return vst::VstIntPtr(WindowHost::kSampleRate);
        case vst::audioMasterGetBlockSize:
            return WindowHost::kBlockSize;
        case vst::audioMasterGetCurrentProcessLevel:
            return 1;
        case vst::audioMasterCanDo:
            // The pointer is tested first because strcmp must not be given null.
            return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
        default:
            return 0;
    }
}

}  // namespace

WindowHost::WindowHost(XErrors xErrors) : xErrors_(xErrors) {
    createWindow();
    activeHost = this;
}

// The plug-in goes first, while the callback still finds this host and the window still exists.
// The comparison keeps a host made later from losing its callbacks.
WindowHost::~WindowHost() {
    unload();
    if (activeHost == this) activeHost = nullptr;
    destroyWindow();
}

bool WindowHost::load(const std::string& libraryPath) {
    unload();
    if (!library_.open(libraryPath, error_)) return false;
    auto entry = reinterpret_cast<PluginEntry>(library_.symbol("VSTPluginMain"));
    if (!entry) {
        error_ = "the library exports no VSTPluginMain";
        library_.close();
        return false;
    }
    return start(entry);
}

bool WindowHost::load(PluginEntry entry) {
    unload();
    return start(entry);
}

bool WindowHost::start(PluginEntry entry) {
    // Set before the entry runs, since a plug-in may already call the host while it is being made.
    activeHost = this;
    effect_ = entry(&WindowHost::callback);
    if (!effect_ || effect_->magic != vst::kEffectMagic) {
        effect_ = nullptr;
        error_ = "the entry made no plug-in";
        library_.close();
        return false;
    }
    dispatch(vst::effOpen);
    // Rate and block size are given while the plug-in is still suspended; effMainsChanged with 1
    // then resumes it with both known.
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(kSampleRate));
    dispatch(vst::effSetBlockSize, 0, kBlockSize);
    dispatch(vst::effMainsChanged, 0, 1);
    return true;
}

// The library is closed last because the code that runs effClose lives in it. Clearing effect_
// turns later dispatch calls and a second unload into no-ops.
void WindowHost::unload() {
    if (!effect_) return;
    closeEditor();
    dispatch(vst::effMainsChanged, 0, 0);
    dispatch(vst::effClose);
    effect_ = nullptr;
    library_.close();
}

// Without a plug-in it answers 0 and records no time. A call is recorded when it returns, so one
// made from within another is listed before the outer one, whose time includes it.
vst::VstIntPtr WindowHost::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                    float opt) {
    if (!effect_) return 0;
    const auto start = std::chrono::steady_clock::now();
    const vst::VstIntPtr answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    callTimes_.push_back(CallTime{opcode, took.count()});
    return answer;
}

std::vector<CallTime> WindowHost::callTimes() const { return callTimes_; }

// The strict comparison keeps the earliest of equally long calls; with no calls the result is
// opcode 0 and 0 ms.
CallTime WindowHost::longestCall() const {
    CallTime longest;
    for (const CallTime& c : callTimes_)
        if (c.ms > longest.ms) longest = c;
    return longest;
}

void WindowHost::clearCallTimes() { callTimes_.clear(); }

std::vector<HostKey> WindowHost::hostKeys() const { return hostKeys_; }

void WindowHost::clearHostKeys() { hostKeys_.clear(); }

// With no editor open the key is not offered at all and goes straight to the host's keys.
void WindowHost::hostKey(const std::string& name, int character, int virt, int modifier, bool down) {
    const vst::VstIntPtr used = editorOpen_ ? dispatch(down ? vst::effEditKeyDown : vst::effEditKeyUp, character,
                                                       virt, nullptr, float(modifier))
                                            : 0;
    if (!used) hostKeys_.push_back(HostKey{name, down});
}

bool WindowHost::openEditor() {
    if (!effect_ || !window_ || editorOpen_) return false;
    if (!(effect_->flags & vst::effFlagsHasEditor)) {
        error_ = "the plug-in has no editor";
        return false;
    }
    vst::ERect* rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect);
    // A missing or empty rectangle leaves the window at its present size. One from 10, 10 to 610,
    // 410 gives 600 x 400.
    if (rect && rect->right > rect->left && rect->bottom > rect->top)
        resizeWindow(rect->right - rect->left, rect->bottom - rect->top);
    // Shown before the editor opens, so that its child is viewable.
    showWindow();
    sync();
    editorOpen_ = dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(window_)) != 0;
    if (!editorOpen_) error_ = "the editor did not open";
    sync();
    return editorOpen_;
}

void WindowHost::closeEditor() {
    if (!editorOpen_) return;
    dispatch(vst::effEditClose);
    editorOpen_ = false;
    sync();
}

// Events are taken before the editor's idle, so the idle already sees their effect. Without a
// window the round is neither run nor counted.
void WindowHost::idle() {
    if (!window_) return;
    ++idleRounds_;
    pumpEvents();
    if (editorOpen_) dispatch(vst::effEditIdle);
    sync();
}

// Runs at least one round, even for 0 ms, and may overrun by the last round and its sleep. With 50
// ms and an interval of 20, rounds start at about 0, 20 and 40, and it returns near 60.
void WindowHost::idleFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleIntervalMs_));
    } while (std::chrono::steady_clock::now() < end);
}

// The condition is asked before the first round, so one that already holds costs no idle. At the
// deadline it is asked once more, to count what the last round and sleep brought about.
bool WindowHost::idleUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleIntervalMs_));
    }
    return true;
}

// Returns a copy made under the lock, so the caller can go on idling while reading it.
std::vector<HostRecord> WindowHost::records() const {
    std::lock_guard<std::mutex> lock(recordsLock_);
    return records_;
}

void WindowHost::clearRecords() {
    std::lock_guard<std::mutex> lock(recordsLock_);
    records_.clear();
}

void WindowHost::record(const HostRecord& r) {
    std::lock_guard<std::mutex> lock(recordsLock_);
    records_.push_back(r);
}

// With no host alive the plug-in still gets the plain answers, and nothing is recorded.
vst::VstIntPtr VSTCALL WindowHost::callback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index,
                                            vst::VstIntPtr value, void* ptr, float opt) {
    return activeHost ? activeHost->answer(opcode, index, value, ptr, opt) : plainAnswer(opcode, ptr);
}

vst::VstIntPtr VSTCALL WindowHost::quietCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr,
                                                 void* ptr, float) {
    return plainAnswer(opcode, ptr);
}

vst::VstIntPtr WindowHost::answer(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                  float opt) {
    switch (opcode) {
        case vst::audioMasterAutomate:
            record({HostRecord::Kind::Automate, index, opt, 0, 0});
            return 1;
        case vst::audioMasterBeginEdit:
            record({HostRecord::Kind::BeginEdit, index, 0.0f, 0, 0});
            return 1;
        case vst::audioMasterEndEdit:
            record({HostRecord::Kind::EndEdit, index, 0.0f, 0, 0});
            return 1;
        case vst::audioMasterSizeWindow:
            // This request carries the width in index and the height in value, so the record's
            // parameter index stays 0. It is recorded before the resize, and also when
            // resizeWindow ignores the size.
            record({HostRecord::Kind::SizeWindow, 0, 0.0f, index, int(value)});
            resizeWindow(index, int(value));
            return 1;
        default:
            return plainAnswer(opcode, ptr);
    }
}

}  // namespace wintest
