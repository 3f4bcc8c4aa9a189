// What a host meets of the built plug-in with its factory bank beside it: a
// set-up without callbacks that change the host's state, and program changes
// that take effect without the host's idle calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/tools/Disk.h"
#include "product/HostParameterTable.h"
#include "support/Eventually.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "support/TestHost.h"
#include "tools/render/PluginHost.h"
#include "tools/render/SharedLibrary.h"

namespace {

namespace fs = std::filesystem;

// The plug-in as a musician installs it: the library and its bank folder.
class InstalledPlugin {
public:
    InstalledPlugin() {
        fs::copy_file(ZARVEL_PLUGIN_PATH, folder_.path("Zarvel2.so"));
        fs::copy(fs::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks", folder_.path("Zarvel3Banks"),
                 fs::copy_options::recursive);
    }
    std::string path() const { return folder_.path("Zarvel2.so"); }
    // The host's programs: the bank's files in the plug-in's order.
    std::vector<std::string> programs() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path("Zarvel3Banks/Ambient Sounds")))
            if (entry.path().extension() == ".fxp") names.push_back(entry.path().stem().string());
        Disk_c::sortNames(names);
        return names;
    }

private:
    testing_support::SettingsSandbox settings_;
    testing_support::TempFolder folder_;
};

bool changesHostState(vst::VstInt32 opcode) {
    return opcode == vst::audioMasterAutomate || opcode == vst::audioMasterIOChanged ||
           opcode == vst::audioMasterUpdateDisplay || opcode == vst::audioMasterBeginEdit ||
           opcode == vst::audioMasterEndEdit;
}

// A host callback that records every callback that changes the host's
// state, whether the host was still setting the plug-in up when it came,
// and every callback of any kind that came on a thread the host had not
// called the plug-in on (the plug-in may run a timer of its own). The
// host's calls into the plug-in are marked with InCall.
class RecordingHost {
public:
    struct Call {
        vst::VstInt32 opcode;
        vst::VstInt32 index;
        bool duringSetUp;
    };
    // Marks the calling thread as inside a call of the host for the scope.
    using InCall = TestHost::InCall;

    RecordingHost(bool supplyIdle, bool idleInsideNeedIdle)
        : supplyIdle_(supplyIdle), idleInsideNeedIdle_(idleInsideNeedIdle) {
        current() = this;
    }
    ~RecordingHost() { current() = nullptr; }

    static vst::VstIntPtr VSTCALL callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                           vst::VstIntPtr, void* ptr, float) {
        RecordingHost* host = current();
        if (!host) return 0;
        if (InCall::depth() == 0) {
            std::lock_guard<std::mutex> lock(host->mutex_);
            host->foreignThreadCalls_.push_back(opcode);
        }
        if (changesHostState(opcode)) {
            std::lock_guard<std::mutex> lock(host->mutex_);
            host->calls_.push_back({opcode, index, host->settingUp_.load()});
            return 1;
        }
        switch (opcode) {
            case vst::audioMasterVersion:
                return 2400;
            case vst::audioMasterNeedIdle:
                host->idleAsked_ = true;
                if (host->idleInsideNeedIdle_ && effect) effect->dispatcher(effect, vst::effIdle, 0, 0, nullptr, 0.0f);
                return 1;
            case vst::audioMasterCanDo:
                return ptr && host->supplyIdle_ && std::strcmp(static_cast<const char*>(ptr), "supplyIdle") == 0;
            case vst::audioMasterGetProductString:
                if (ptr) std::strcpy(static_cast<char*>(ptr), "MusE");
                return 1;
            default:
                return 0;
        }
    }

    void setSettingUp(bool on) { settingUp_ = on; }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    bool sawProgramFileAnnounced() {
        for (const Call& call : calls())
            if (call.opcode == vst::audioMasterAutomate && call.index == host_index::kProgramFileEvent) return true;
        return false;
    }
    bool idleAsked() const { return idleAsked_.load(); }
    std::vector<vst::VstInt32> foreignThreadCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return foreignThreadCalls_;
    }

private:
    static std::atomic<RecordingHost*>& current() {
        static std::atomic<RecordingHost*> host{nullptr};
        return host;
    }

    const bool supplyIdle_;
    const bool idleInsideNeedIdle_;
    std::atomic<bool> settingUp_{false};
    std::atomic<bool> idleAsked_{false};
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<vst::VstInt32> foreignThreadCalls_;
};

struct SetUpCase {
    const char* name;
    bool supplyIdle;  // else the plug-in idles itself on a timer once audio runs
    bool idleInsideNeedIdle;
};

class HostSetUpTest : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(HostSetUpTest, NoCallbackChangesTheHostWhileItSetsThePluginUpAndTheFirstIdleAfterMakesThem) {
    const InstalledPlugin plugin;
    RecordingHost host(GetParam().supplyIdle, GetParam().idleInsideNeedIdle);
    vsthost::SharedLibrary library;
    std::string error;
    ASSERT_TRUE(library.open(plugin.path(), error)) << error;
    using Entry = vst::AEffect*(VSTCALL*)(vst::HostCallback);
    const auto entry = reinterpret_cast<Entry>(library.symbol("VSTPluginMain"));
    ASSERT_NE(entry, nullptr);

    host.setSettingUp(true);
    vst::AEffect* effect = nullptr;
    {
        const RecordingHost::InCall inCall;
        effect = entry(&RecordingHost::callback);
    }
    ASSERT_NE(effect, nullptr);
    auto dispatch = [effect](vst::VstInt32 opcode, vst::VstIntPtr value = 0, float opt = 0.0f, void* ptr = nullptr,
                             vst::VstInt32 index = 0) {
        const RecordingHost::InCall inCall;
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    };
    // The set-up of hosts that load a project: rate and block size before
    // and after open, open twice, the program names, resume twice (the first
    // loads the factory bank), a suspend and a new rate.
    dispatch(vst::effSetSampleRate, 0, 44100.0f);
    dispatch(vst::effSetBlockSize, 256);
    dispatch(vst::effOpen);
    dispatch(vst::effOpen);
    dispatch(vst::effSetSampleRate, 0, 48000.0f);
    dispatch(vst::effSetBlockSize, 256);
    char name[vst::kVstMaxProgNameLen] = {};
    dispatch(vst::effGetProgramNameIndexed, -1, 0.0f, name, 3);
    dispatch(vst::effMainsChanged, 1);
    dispatch(vst::effMainsChanged, 1);
    dispatch(vst::effMainsChanged, 0);
    dispatch(vst::effSetSampleRate, 0, 44100.0f);
    dispatch(vst::effMainsChanged, 1);
    host.setSettingUp(false);

    for (const RecordingHost::Call& call : host.calls())
        ADD_FAILURE() << "host callback " << call.opcode << " (index " << call.index << ") while setting up";
    ASSERT_TRUE(host.calls().empty());
    EXPECT_EQ(name, plugin.programs().at(3));

    if (GetParam().supplyIdle) {
        EXPECT_TRUE(host.idleAsked());
        dispatch(vst::effIdle);
        EXPECT_TRUE(host.sawProgramFileAnnounced());
    } else {
        // No idle from this host, which plays: the plug-in's own idle timer
        // runs the idle work meanwhile but calls the host from no thread
        // of its own; what waited comes inside the host's next call.
        std::vector<float> buffers(4 * 256, 0.0f);
        float* pointers[4] = {&buffers[0], &buffers[256], &buffers[512], &buffers[768]};
        for (int block = 0; block < 40; ++block) {
            {
                const RecordingHost::InCall inCall;
                effect->processReplacing(effect, pointers, pointers + 2, 256);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(host.sawProgramFileAnnounced());
        dispatch(vst::effGetProgram);
        EXPECT_TRUE(host.sawProgramFileAnnounced());
    }
    dispatch(vst::effMainsChanged, 0);
    dispatch(vst::effClose);
    EXPECT_EQ(host.foreignThreadCalls(), std::vector<vst::VstInt32>{});
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostSetUpTest,
                         ::testing::Values(SetUpCase{"IdlesItself", true, false},
                                           // One host idles from inside the plug-in's request.
                                           SetUpCase{"IdlesInsideTheRequest", true, true},
                                           SetUpCase{"NeverIdles", false, false}),
                         [](const ::testing::TestParamInfo<SetUpCase>& info) { return std::string(info.param.name); });

// Level of each 50 ms window of a stereo 44.1 kHz render, in dBFS.
std::vector<double> levelEnvelope(const std::vector<float>& left, const std::vector<float>& right) {
    constexpr std::size_t kWindow = 2205;
    std::vector<double> levels;
    for (std::size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + kWindow; ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        levels.push_back(10.0 * std::log10(sum / (2.0 * kWindow) + 1e-20));
    }
    return levels;
}

// Middle C held for 1.5 s and 0.5 s of release, in 256-frame blocks; the host
// idles once at frame idleAt (never when negative).
void playMiddleC(vsthost::PluginHost& host, long idleAt, std::vector<float>& left, std::vector<float>& right) {
    constexpr int kBlock = 256;
    constexpr long kNoteOff = 66150;
    constexpr long kFrames = 88200;
    for (long at = 0; at < kFrames; at += kBlock) {
        std::vector<vsthost::MidiEvent> events;
        if (at == 0) events.push_back({0, {0x90, 60, 100}});
        if (at <= kNoteOff && kNoteOff < at + kBlock) events.push_back({kNoteOff - at, {0x80, 60, 0}});
        const int frames = static_cast<int>(std::min<long>(kBlock, kFrames - at));
        host.processBlock(events, frames);
        left.insert(left.end(), host.output(0), host.output(0) + frames);
        right.insert(right.end(), host.output(1), host.output(1) + frames);
        if (idleAt >= 0 && at <= idleAt && idleAt < at + kBlock) host.idle();
    }
}

TEST(HostProgramChangeTest, ANoteRightAfterSetProgramPlaysThatProgramAndALaterIdleDoesNotCutIt) {
    const InstalledPlugin plugin;
    // A host that idles only when the plug-in asks (the JUCE hosting code).
    vsthost::HostSettings settings;
    settings.blockSize = 256;
    settings.supplyIdle = true;
    settings.idleWhenAsked = true;
    // The bank's init multi: the same sound on every start (no analog drift).
    const std::vector<std::string> programs = plugin.programs();
    const auto init =
        std::find_if(programs.begin(), programs.end(), [](const std::string& name) { return name.ends_with("Init"); });
    ASSERT_NE(init, programs.end());
    const int initProgram = static_cast<int>(init - programs.begin());

    // The program loaded and settled before the note.
    std::vector<float> expectedLeft, expectedRight;
    {
        vsthost::PluginHost host(settings);
        ASSERT_TRUE(host.load(plugin.path())) << host.error();
        host.resume();
        host.setProgram(initProgram);
        host.idle();
        ASSERT_EQ(host.getProgram(), initProgram);
        playMiddleC(host, -1, expectedLeft, expectedRight);
        host.unload();
    }

    // The note starts in the first block after the change; an idle call
    // comes 0.5 s into it.
    std::vector<float> left, right;
    vsthost::PluginHost host(settings);
    ASSERT_TRUE(host.load(plugin.path())) << host.error();
    host.resume();
    host.setProgram(initProgram);
    EXPECT_EQ(host.getProgram(), initProgram);
    EXPECT_EQ(host.getProgramName(), *init);
    playMiddleC(host, 22050, left, right);
    host.unload();

    const std::vector<double> expected = levelEnvelope(expectedLeft, expectedRight);
    const std::vector<double> heard = levelEnvelope(left, right);
    ASSERT_EQ(heard.size(), expected.size());
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), -40.0);
    double largest = 0.0;
    std::size_t worst = 0;
    for (std::size_t w = 0; w < expected.size(); ++w) {
        if (expected[w] < -60.0 && heard[w] < -60.0) continue;
        if (std::fabs(heard[w] - expected[w]) > largest) {
            largest = std::fabs(heard[w] - expected[w]);
            worst = w;
        }
    }
    EXPECT_LT(largest, 0.5) << "at " << 0.05 * double(worst) << " s: " << heard[worst] << " dBFS against "
                            << expected[worst];
}

}  // namespace
