// What a host meets of the built plug-in with its factory bank beside it: a
// set-up without callbacks that change the host's state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "product/HostParameterTable.h"
#include "support/Eventually.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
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
// state, and whether the host was still setting the plug-in up when it came
// (from any thread: the plug-in may run a timer of its own).
class RecordingHost {
public:
    struct Call {
        vst::VstInt32 opcode;
        vst::VstInt32 index;
        bool duringSetUp;
    };

    RecordingHost(bool supplyIdle, bool idleInsideNeedIdle)
        : supplyIdle_(supplyIdle), idleInsideNeedIdle_(idleInsideNeedIdle) {
        current() = this;
    }
    ~RecordingHost() { current() = nullptr; }

    static vst::VstIntPtr VSTCALL callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                           vst::VstIntPtr, void* ptr, float) {
        RecordingHost* host = current();
        if (!host) return 0;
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
    vst::AEffect* effect = entry(&RecordingHost::callback);
    ASSERT_NE(effect, nullptr);
    auto dispatch = [effect](vst::VstInt32 opcode, vst::VstIntPtr value = 0, float opt = 0.0f, void* ptr = nullptr,
                             vst::VstInt32 index = 0) {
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
    EXPECT_STREQ(name, "04 Crystal Bells");

    if (GetParam().supplyIdle) {
        EXPECT_TRUE(host.idleAsked());
        dispatch(vst::effIdle);
        EXPECT_TRUE(host.sawProgramFileAnnounced());
    } else {
        // No idle from this host: once it plays, the plug-in's own idle
        // timer makes what waited.
        std::vector<float> buffers(4 * 256, 0.0f);
        float* pointers[4] = {&buffers[0], &buffers[256], &buffers[512], &buffers[768]};
        EXPECT_TRUE(eventually([&] {
            effect->processReplacing(effect, pointers, pointers + 2, 256);
            return host.sawProgramFileAnnounced();
        }));
    }
    dispatch(vst::effMainsChanged, 0);
    dispatch(vst::effClose);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostSetUpTest,
                         ::testing::Values(SetUpCase{"IdlesItself", true, false},
                                           // One host idles from inside the plug-in's request.
                                           SetUpCase{"IdlesInsideTheRequest", true, true},
                                           SetUpCase{"NeverIdles", false, false}),
                         [](const ::testing::TestParamInfo<SetUpCase>& info) { return std::string(info.param.name); });

}  // namespace
