// A scriptable in-process host callback for tests that drive a plug-in
// object directly (without loading the shared library).
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "platform/vst/vst2abi.h"

struct TestHost {
    vst::VstIntPtr version = 2400;
    // A host that calls idle itself: no idle timer thread runs beside a
    // test's direct calls (which do not take the plug-in's UI lock) unless
    // the test asks for one.
    bool supplyIdle = true;
    std::string product = "TestHost";
    std::string vendor = "Tests";
    int automateCalls = 0;
    // The index and value of every automation call, in order.
    std::vector<std::pair<int, float>> automated;
    int updateDisplayCalls = 0;
    int ioChangedCalls = 0;
    bool acceptIoChanged = true;
    // Redraw and rescan callbacks (update display, I/O changed, begin and end
    // edit) that arrived off the plug-in's user-interface side.
    int redrawCallsOffUserInterface = 0;
    int wantMidiCalls = 0;
    int needIdleCalls = 0;
    // Answers the plug-in's request for idle calls with an idle call from
    // inside the request, as one host does.
    bool idleInsideNeedIdle = false;
    std::map<int, bool> disconnectedOutputs;  // output pin -> not connected
    bool provideTime = false;
    vst::VstTimeInfo timeInfo{};
    int sentEvents = 0;
    std::vector<std::array<unsigned char, 3>> sentMidi;
    // Window sizes the plug-in asked for (width, height), in order.
    std::vector<std::pair<int, int>> windowSizes;
    // Each callback's thread: the opcodes of the callbacks that came on a
    // thread the host had not called the plug-in on (the host's calls are
    // marked with InCall; test_support::Driver marks its own), and the host
    // indexes automated, in order. Guarded by recordLock.
    std::mutex recordLock;
    std::vector<vst::VstInt32> foreignThreadCalls;
    std::vector<int> automatedIndexes;

    // Marks the calling thread as inside a call of the host for the scope.
    class InCall {
    public:
        InCall() { ++depth(); }
        ~InCall() { --depth(); }
        InCall(const InCall&) = delete;
        InCall& operator=(const InCall&) = delete;
        static int& depth() {
            thread_local int calls = 0;
            return calls;
        }
    };

    void noteRedrawCall() {
        if (!os::isUserInterfaceThread()) ++redrawCallsOffUserInterface;
    }

    // The callback finds the active host through this pointer.
    static TestHost*& current() {
        static TestHost* host = nullptr;
        return host;
    }

    static vst::VstIntPtr callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                   vst::VstIntPtr value, void* ptr, float opt) {
        TestHost* host = current();
        if (!host) return 0;
        if (InCall::depth() == 0) {
            const std::lock_guard<std::mutex> lock(host->recordLock);
            host->foreignThreadCalls.push_back(opcode);
        }
        switch (opcode) {
            case vst::audioMasterVersion:
                return host->version;
            case vst::audioMasterAutomate: {
                ++host->automateCalls;
                const std::lock_guard<std::mutex> lock(host->recordLock);
                host->automatedIndexes.push_back(index);
                host->automated.emplace_back(index, opt);
                return 1;
            }
            case vst::audioMasterUpdateDisplay:
                ++host->updateDisplayCalls;
                host->noteRedrawCall();
                return 1;
            case vst::audioMasterIOChanged:
                ++host->ioChangedCalls;
                host->noteRedrawCall();
                return host->acceptIoChanged ? 1 : 0;
            case vst::audioMasterBeginEdit:
            case vst::audioMasterEndEdit:
                host->noteRedrawCall();
                return 1;
            case vst::audioMasterWantMidi:
                ++host->wantMidiCalls;
                return 1;
            case vst::audioMasterNeedIdle:
                ++host->needIdleCalls;
                if (host->idleInsideNeedIdle && effect) effect->dispatcher(effect, vst::effIdle, 0, 0, nullptr, 0.0f);
                return 1;
            case vst::audioMasterCanDo:
                return ptr && host->supplyIdle && std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0 ? 1 : 0;
            case vst::audioMasterGetProductString:
                if (ptr) std::strncpy(static_cast<char*>(ptr), host->product.c_str(), 63);
                return 1;
            case vst::audioMasterGetVendorString:
                if (ptr) std::strncpy(static_cast<char*>(ptr), host->vendor.c_str(), 63);
                return 1;
            case vst::audioMasterGetTime:
                return host->provideTime ? reinterpret_cast<vst::VstIntPtr>(&host->timeInfo) : 0;
            case vst::audioMasterProcessEvents:
                if (auto* events = static_cast<vst::VstEvents*>(ptr)) {
                    vst::VstEvent* const* list = events->events;
                    for (int i = 0; i < events->numEvents; ++i) {
                        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(list[i]);
                        host->sentMidi.push_back({static_cast<unsigned char>(midi->midiData[0]),
                                                  static_cast<unsigned char>(midi->midiData[1]),
                                                  static_cast<unsigned char>(midi->midiData[2])});
                        ++host->sentEvents;
                    }
                }
                return 1;
            case vst::audioMasterSizeWindow:
                host->windowSizes.emplace_back(static_cast<int>(index), static_cast<int>(value));
                return 1;
            case vst::audioMasterPinConnected:
                if (value == 1 && host->disconnectedOutputs.count(index)) return 1;
                return 0;
            default:
                return 0;
        }
    }
};

// Installs a host for the lifetime of a test scope.
class TestHostScope {
public:
    explicit TestHostScope(TestHost& host) : previous_(TestHost::current()) { TestHost::current() = &host; }
    ~TestHostScope() { TestHost::current() = previous_; }

private:
    TestHost* previous_;
};
