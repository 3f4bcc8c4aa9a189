// Programs in folders: host programs in bank mode and layer mode, the timing
// rules of the host's setProgram, names, folder and preset selections, the
// rescans after a restored bank and the first-query default bank.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "framework/plugin/FxpFile.h"
#include "platform/os/Clock.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "support/TestHost.h"
#include "support/TestSynth.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::TempFolder;

// Writes the layer-0 program of a maker instance as a preset file.
void writePreset(Synth& maker, const std::string& path) {
    void* data = nullptr;
    const int size = maker.getLayerProgramChunk(0, &data);
    ASSERT_GT(size, 0);
    ASSERT_EQ(FxpFile_c::write(path.c_str(), Vesprain_c::kUniqueId, "", data, size), FxpFile_c::Result::kOk);
}

std::vector<std::string> hostProgramNames(Synth& synth, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[vst::kVstMaxProgNameLen] = {};
        EXPECT_TRUE(synth.getProgramNameIndexed(0, i, name));
        names.emplace_back(name);
    }
    return names;
}

// The instrument with a bank root of preset folders:
//   Banks/Warm: Alpha, Beta, Gamma    Banks/Cold: Ice
//   Layers/Bass: a, b                 Layers/Pads: c, d
// Each file's layer program carries its own name.
class BankModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vesprain_c maker(&TestHost::callback);
        maker.resume();
        for (const char* file : {"Banks/Warm/Alpha", "Banks/Warm/Beta", "Banks/Warm/Gamma", "Banks/Cold/Ice",
                                 "Layers/Bass/a", "Layers/Bass/b", "Layers/Pads/c", "Layers/Pads/d"}) {
            const std::string name = Disk_c::fileNameOf(file);
            maker.layerGlobalPart().setFromText(0, VesprainGlo_c::kPrgName, name.c_str());
            files.makeFolder(Disk_c::folderOf(file));
            writePreset(maker, files.path(std::string(file) + ".fxp"));
        }
        maker.close();
        synth.resume();
    }
    void TearDown() override { synth.close(); }

    std::string layerName(int layer) {
        std::string name;
        synth.layerGlobalPart().getTextString(layer, VesprainGlo_c::kPrgName, name);
        return name;
    }
    void setProgramFromHost(int program) {
        synth.dispatcher(vst::effSetProgram, 0, program, nullptr, 0.0f);
        synth.fxIdle();
    }
    Bytes bank() {
        void* data = nullptr;
        const int size = synth.getChunk(&data, false);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    std::string currentName() {
        char name[vst::kVstMaxProgNameLen] = {};
        synth.getProgramName(name);
        return name;
    }
    // What the editor's file menus do: write the entry's index into the
    // parameter (as a menu value), the load following at the next idle.
    void pickFromEditorMenu(Part_c& part, int local, int entry) {
        for (int mapIndex = 0; mapIndex < 20000; ++mapIndex) {
            Part_c* owner = nullptr;
            int index = -1, row = -1;
            synth.lookupParameter(mapIndex, owner, index, row);
            if (owner != &part || index != local) continue;
            synth.setParameterAutomated(mapIndex, static_cast<float>(entry) / 127.0f);
            synth.processIdleCommands();
            return;
        }
        FAIL() << "no host parameter for the menu";
    }
    // A program file cut short: the reader refuses it.
    void writeDamaged(const std::string& file) {
        const Bytes whole = TempFolder::read(files.path("Banks/Warm/Alpha.fxp"));
        files.write(file, Bytes(whole.begin(), whole.begin() + 60));
    }

    testing_support::SettingsSandbox settings;
    os::ManualClock clock{5000000};
    os::ScopedClockSource clockScope{clock};
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    TempFolder files;
    Vesprain_c synth{&TestHost::callback};
};

TEST_F(BankModeTest, HostProgramsAreTheFilesOfTheBankFolder) {
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    EXPECT_EQ(layerName(0), "Alpha");
    EXPECT_EQ(hostProgramNames(synth, 5), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "empty", "empty"}));
    char name[vst::kVstMaxProgNameLen];
    EXPECT_FALSE(synth.getProgramNameIndexed(0, 128, name));
    EXPECT_FALSE(synth.getProgramNameIndexed(0, 200, name));
    EXPECT_EQ(currentName(), "Alpha");
    // The bank folders around it, the selection and the remembered file.
    ASSERT_EQ(synth.bankFolderList()->count(), 2);
    EXPECT_STREQ(synth.bankFolderList()->name(1), "Warm");
    EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kBank), 1);
    EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kProgram), 0);
    std::string remembered;
    synth.systemSettings().getTextString(0, SysGlo_c::kDefaultPresetPath, remembered);
    EXPECT_EQ(remembered, files.path("Banks/Warm/Alpha.fxp"));
    EXPECT_EQ(synth.presetRoot(), files.path("Banks"));
    EXPECT_TRUE(synth.isBankLoaded());
}

TEST_F(BankModeTest, SetProgramRightAfterAChunkOnlyUpdatesTheDisplay) {
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    const Bytes restored = bank();
    // A state the plug-in refuses restored nothing: the program the host
    // selects next plays at once.
    Bytes damaged(restored.begin(), restored.begin() + 40);
    ASSERT_LT(synth.setChunk(damaged.data(), static_cast<int>(damaged.size()), false), 0);
    setProgramFromHost(2);
    EXPECT_EQ(layerName(0), "Gamma");
    setProgramFromHost(0);
    ASSERT_EQ(layerName(0), "Alpha");
    ASSERT_GT(synth.setChunk(const_cast<unsigned char*>(restored.data()), static_cast<int>(restored.size()), false), 0);
    const int displays = host.updateDisplayCalls;
    clock.advance(300);
    setProgramFromHost(1);
    EXPECT_EQ(layerName(0), "Alpha");
    EXPECT_EQ(synth.getProgram(), 0);
    EXPECT_GT(host.updateDisplayCalls, displays);

    clock.advance(900);  // 1.2 s after the chunk
    setProgramFromHost(1);
    EXPECT_EQ(layerName(0), "Beta");
    EXPECT_EQ(synth.getProgram(), 1);
    EXPECT_EQ(currentName(), "Beta");

    // The program already current: nothing is loaded again.
    synth.layerGlobalPart().setFromText(0, VesprainGlo_c::kPrgName, "Edited");
    setProgramFromHost(1);
    EXPECT_EQ(layerName(0), "Edited");

    // Several before one drain: the newest wins.
    synth.dispatcher(vst::effSetProgram, 0, 0, nullptr, 0.0f);
    synth.dispatcher(vst::effSetProgram, 0, 2, nullptr, 0.0f);
    synth.fxIdle();
    EXPECT_EQ(layerName(0), "Gamma");
    EXPECT_EQ(synth.getProgram(), 2);
}

// Multis selected by MIDI program changes are applied by the audio thread
// from what was prepared beforehand, as often as they are selected and with
// no idle call between; once the user-interface side has finished a change,
// each layer's stored program is the one the change applied.
TEST_F(BankModeTest, MultisChangedAtTheirFrameAgainAndAgainLeaveTheirLayersStored) {
    {
        Vesprain_c maker(&TestHost::callback);
        maker.resume();
        files.makeFolder("Banks/Multis");
        for (const char* multi : {"A", "B"}) {
            for (int layer = 0; layer < 2; ++layer) {
                const std::string name = std::string("Multi ") + multi + " layer " + std::to_string(layer);
                maker.layerGlobalPart().setFromText(layer, VesprainGlo_c::kPrgName, name.c_str());
            }
            void* data = nullptr;
            const int size = maker.getChunk(&data, false);
            ASSERT_GT(size, 0);
            ASSERT_EQ(FxpFile_c::write(files.path(std::string("Banks/Multis/") + multi + ".fxp").c_str(),
                                       Vesprain_c::kUniqueId, "", data, size),
                      FxpFile_c::Result::kOk);
        }
        maker.close();
    }
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Multis").c_str(), false), 0);
    ASSERT_EQ(layerName(1), "Multi A layer 1");
    const auto block = [&](int program) {
        vst::VstMidiEvent change{};
        change.type = vst::kVstMidiType;
        change.byteSize = sizeof(change);
        change.deltaFrames = 10;
        change.midiData[0] = static_cast<char>(0xC0);
        change.midiData[1] = static_cast<char>(program);
        std::vector<char> storage(sizeof(vst::VstEvents) + 2 * sizeof(vst::VstEvent*));
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = 1;
        list->events[0] = reinterpret_cast<vst::VstEvent*>(&change);
        std::vector<float> left(64), right(64);
        float* outs[2] = {left.data(), right.data()};
        const os::ThreadRoleScope audio(os::ThreadRole::Audio);
        synth.processEvents(list);
        synth.processReplacing(nullptr, outs, 64);
    };
    // Each multi applied at its frame, several times before any idle.
    for (const int program : {1, 0, 1, 0, 1}) {
        block(program);
        const char* const expected = program == 1 ? "Multi B layer 1" : "Multi A layer 1";
        EXPECT_EQ(layerName(1), expected) << "program " << program;
    }
    synth.fxIdle();
    EXPECT_EQ(synth.getProgram(), 1);
    // The stored program of each layer is B's: reading it back after an
    // edit brings B's layer again.
    for (int layer = 0; layer < 2; ++layer) {
        synth.layerGlobalPart().setFromText(layer, VesprainGlo_c::kPrgName, "Edited");
        ASSERT_TRUE(synth.loadLayerProgram(layer));
        EXPECT_EQ(layerName(layer), "Multi B layer " + std::to_string(layer));
    }
}

TEST_F(BankModeTest, FruityWaitsAfterOpen) {
    host.product = "Fruity Wrapper";
    Vesprain_c fruity(&TestHost::callback);
    fruity.resume();  // opens now
    ASSERT_GT(fruity.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    auto name = [&fruity] {
        std::string text;
        fruity.layerGlobalPart().getTextString(0, VesprainGlo_c::kPrgName, text);
        return text;
    };
    clock.advance(1000);
    fruity.dispatcher(vst::effSetProgram, 0, 1, nullptr, 0.0f);
    fruity.fxIdle();
    EXPECT_EQ(name(), "Alpha");
    clock.advance(600);
    fruity.dispatcher(vst::effSetProgram, 0, 1, nullptr, 0.0f);
    fruity.fxIdle();
    EXPECT_EQ(name(), "Beta");
    fruity.close();
}

TEST_F(BankModeTest, KoreGetsTheProgramItAskedForByName) {
    host.product = "Kore Player";
    Vesprain_c kore(&TestHost::callback);
    kore.resume();
    ASSERT_GT(kore.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    kore.dispatcher(vst::effSetProgram, 0, 2, nullptr, 0.0f);  // no idle call in between
    char name[vst::kVstMaxProgNameLen] = {};
    kore.getProgramName(name);
    EXPECT_STREQ(name, "Gamma");
    kore.close();
}

TEST_F(BankModeTest, LongFileNamesAreCutToTheProgramNameSize) {
    const std::string longName = "A very long name for a warm pad";
    // The cut at 23 bytes falls inside the second of three two-byte letters.
    const std::string accented = "Bells over the lake \xC3\x89\xC3\xA9\xC3\xA9";
    for (const std::string& name : {longName, accented})
        files.write("Banks/Long/" + name + ".fxp", TempFolder::read(files.path("Banks/Warm/Alpha.fxp")));
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Long").c_str(), false), 0);
    EXPECT_EQ(hostProgramNames(synth, 2),
              (std::vector<std::string>{longName.substr(0, 23), "Bells over the lake \xC3\x89"}));

    // A name the host hands over that fills the size without its end.
    struct {
        char name[vst::kVstMaxProgNameLen];
        char after[8];
    } given;
    std::memset(given.name, 'n', sizeof given.name);
    std::memcpy(given.after, "AFTER!!", 8);
    synth.setProgramName(given.name);
    EXPECT_EQ(layerName(0), std::string(vst::kVstMaxProgNameLen, 'n').substr(0, layerName(0).size()));
    EXPECT_EQ(layerName(0).find("AFTER"), std::string::npos);
}

TEST_F(BankModeTest, FolderAndProgramSelectionsFromTheEditorAndMidi) {
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    synth.postIdleCommand('F', 0, 0);  // the first bank folder: Cold
    synth.processIdleCommands();
    EXPECT_EQ(layerName(0), "Ice");
    EXPECT_EQ(synth.currentFolderIndex(), 0);
    EXPECT_EQ(hostProgramNames(synth, 2), (std::vector<std::string>{"Ice", "empty"}));

    synth.postIdleCommand('N', 0, 1);  // MIDI folder change: Warm
    synth.processIdleCommands();
    EXPECT_EQ(layerName(0), "Alpha");
    synth.postIdleCommand('M', 0, 2);  // MIDI program change
    synth.processIdleCommands();
    EXPECT_EQ(layerName(0), "Gamma");
    synth.stepBankProgram(false);
    EXPECT_EQ(layerName(0), "Beta");
    synth.postIdleCommand('E', 0, 7);  // beyond the list: nothing
    synth.processIdleCommands();
    EXPECT_EQ(layerName(0), "Beta");
}

// A damaged file picked from the editor's menus is refused with a word, and
// the host and the editor go on showing what plays: the program, its folder
// and the stored path.
TEST_F(BankModeTest, ADamagedFilePickedFromTheEditorsMenusLeavesTheSelectionThatPlays) {
    writeDamaged("Banks/Warm/Zeta.fxp");    // Alpha, Beta, Gamma, Zeta
    writeDamaged("Banks/Wreck/First.fxp");  // folders: Cold, Warm, Wreck
    writeDamaged("Layers/Bass/z.fxp");      // a, b, z
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    setProgramFromHost(1);
    ASSERT_EQ(layerName(0), "Beta");
    const std::string playing = synth.bankPath();
    const auto showsBeta = [&](const char* step) {
        EXPECT_EQ(layerName(0), "Beta") << step;
        EXPECT_EQ(synth.getProgram(), 1) << step;
        EXPECT_EQ(currentName(), "Beta") << step;
        EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kProgram), 1) << step;
        EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kBank), 1) << step;
        EXPECT_EQ(hostProgramNames(synth, 4), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Zeta"})) << step;
        EXPECT_EQ(std::string(synth.bankPath()), playing) << step;
    };
    const std::size_t boxes = notifier.errors().size();
    pickFromEditorMenu(synth.synthGlobals(), SynGlo_c::kProgram, 3);
    showsBeta("the program menu");
    ASSERT_EQ(notifier.errors().size(), boxes + 1);
    EXPECT_NE(notifier.errors().back().text.find("\"Zeta\" could not be loaded"), std::string::npos);

    pickFromEditorMenu(synth.synthGlobals(), SynGlo_c::kBank, 2);
    showsBeta("the folder menu");
    ASSERT_EQ(notifier.errors().size(), boxes + 2);
    EXPECT_NE(notifier.errors().back().text.find("\"First\" could not be loaded"), std::string::npos);

    // A layer's preset, picked from its menu and stepped onto.
    synth.rescanLayerFolders(0, files.path("Layers/Bass/a.fxp").c_str());
    synth.postIdleCommand('J', 0, 1);
    synth.processIdleCommands();
    ASSERT_EQ(layerName(0), "b");
    for (const bool stepped : {false, true}) {
        if (stepped)
            synth.stepLayerPreset(0, true);
        else
            pickFromEditorMenu(synth.layerGlobals(), SynGloIns_c::kProgram, 2);
        EXPECT_EQ(layerName(0), "b") << stepped;
        EXPECT_STREQ(synth.layerPresetPath(0), files.path("Layers/Bass/b.fxp").c_str()) << stepped;
        EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kProgram), 1) << stepped;
        EXPECT_EQ(notifier.errors().back().text, "This preset could not be loaded!") << stepped;
    }
    EXPECT_EQ(notifier.errors().size(), boxes + 4);
}

TEST_F(BankModeTest, LayerPresetsAndFoldersOfTheCurrentLayer) {
    synth.rescanLayerFolders(0, files.path("Layers/Bass/a.fxp").c_str());
    ASSERT_EQ(synth.layerFolderList(0)->count(), 3);  // Bass, Layer, Pads
    synth.postIdleCommand('K', 0, 2);                 // Pads
    synth.processIdleCommands();
    EXPECT_EQ(layerName(0), "c");
    EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kBank), 2);
    EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kProgram), 0);
    EXPECT_EQ(synth.currentFolderIndex(), 2);
    synth.stepLayerPreset(0, true);
    EXPECT_EQ(layerName(0), "d");
    synth.stepLayerPreset(0, true);  // clamped to the last preset
    EXPECT_EQ(layerName(0), "d");
    EXPECT_STREQ(synth.layerPresetPath(0), files.path("Layers/Pads/d.fxp").c_str());

    // Only the current layer takes selections by index.
    synth.rescanLayerFolders(1, files.path("Layers/Bass/a.fxp").c_str());
    synth.postIdleCommand('J', 1, 1);
    synth.processIdleCommands();
    EXPECT_NE(layerName(1), "b");
    synth.selectLayer(1);
    synth.postIdleCommand('J', 1, 1);
    synth.processIdleCommands();
    EXPECT_EQ(layerName(1), "b");
}

TEST_F(BankModeTest, RestoredBankPointsEachLayerAtItsPresetReBased) {
    // The presets were moved: the bank names them where they were.
    synth.setLastFolder(files.path("Layers/Bass/a.fxp").c_str());
    EXPECT_EQ(synth.presetRoot(), files.path("Layers"));
    synth.layerGlobals().setFromText(1, SynGloIns_c::kPresetLoadPath, "/old/disk/Pads/d.fxp");
    const Bytes restored = bank();
    ASSERT_GT(synth.setChunk(const_cast<unsigned char*>(restored.data()), static_cast<int>(restored.size()), false), 0);
    EXPECT_EQ(synth.layerGlobals().getInt(1, SynGloIns_c::kBank), 2);     // Bass, Layer, Pads
    EXPECT_EQ(synth.layerGlobals().getInt(1, SynGloIns_c::kProgram), 1);  // c, d

    std::string path = "/old/disk/Pads/d.fxp";
    synth.rebaseOnPresetRoot(path);
    EXPECT_EQ(path, files.path("Layers/Pads/d.fxp"));
    Vesprain_c fresh(&TestHost::callback);  // opened, no preset loaded: no root yet
    fresh.open();
    path = "/old/disk/Pads/d.fxp";
    fresh.rebaseOnPresetRoot(path);
    EXPECT_EQ(path, "/old/disk/Pads/d.fxp");
    fresh.close();
}

// A project saved where the bank lay elsewhere (another machine, or the
// plug-in moved since): the host's programs are this copy's bank folder of
// the same name, and the multi the state names is found there.
TEST_F(BankModeTest, AStateNamingAMultiThatMovedListsThisCopysFolderOfIt) {
    ASSERT_GT(synth.openPresetFolder(files.path("Banks/Warm").c_str(), false), 0);
    setProgramFromHost(1);
    synth.synthGlobals().setFromText(0, SynGlo_c::kMultiLoad, "/old/disk/Banks/Warm/Beta.fxp");
    const Bytes saved = bank();
    setProgramFromHost(0);
    clock.advance(2000);
    ASSERT_GT(synth.setChunk(const_cast<unsigned char*>(saved.data()), static_cast<int>(saved.size()), false), 0);
    EXPECT_EQ(hostProgramNames(synth, 4), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "empty"}));
    EXPECT_EQ(synth.getProgram(), 1);
    EXPECT_EQ(currentName(), "Beta");
    EXPECT_EQ(std::string(synth.bankPath()), files.path("Banks/Warm/Beta.fxp"));
}

TEST_F(BankModeTest, TheFirstNameQueryLoadsTheDefaultBank) {
    struct WithBank : Vesprain_c {
        explicit WithBank(std::string folder) : Vesprain_c(&TestHost::callback), folder_(std::move(folder)) {}
        void loadDefaultBank() override {
            ++loads;
            openPresetFolder(folder_.c_str(), true);
        }
        std::string folder_;
        int loads = 0;
    } instance(files.path("Banks/Warm"));
    instance.open();  // not resumed: no bank yet
    ASSERT_FALSE(instance.isBankLoaded());
    EXPECT_EQ(hostProgramNames(instance, 2), (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(instance.loads, 1);
    instance.resume();  // a bank is loaded: not again
    EXPECT_EQ(instance.loads, 1);
    instance.close();
}

// Without bank lists the host's programs are the current layer's presets.
TEST(LayerModeTest, HostProgramsAreTheCurrentLayersPresets) {
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope(host);
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    TempFolder files;
    {
        TestSynth maker;
        maker.resume();
        for (int i = 0; i < 3; ++i) {
            maker.testVoice(0).module.setInt(0, TestModule::kCutoff, 10 + i);
            writePreset(maker, files.write("Set/p" + std::to_string(i) + ".fxp", std::string()));
        }
        maker.close();
    }
    TestSynth synth;
    synth.setUpFileLists();
    synth.setBankLists(false, false);
    synth.resume();
    ASSERT_GT(synth.openPresetFolder(files.path("Set").c_str(), false), 0);
    for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(synth.testVoice(0).module.getInt(layer, TestModule::kCutoff), 10);
    EXPECT_EQ(hostProgramNames(synth, 4), (std::vector<std::string>{"p0", "p1", "p2", "empty"}));
    synth.dispatcher(vst::effSetProgram, 0, 2, nullptr, 0.0f);
    synth.fxIdle();
    EXPECT_EQ(synth.testVoice(0).module.getInt(0, TestModule::kCutoff), 12);
    EXPECT_EQ(synth.getProgram(), 2);
    synth.close();
}

TEST(LayerModeTest, ClearedProgramsAreDroppedAndTheirRowsReset) {
    TestHost host;
    TestHostScope scope(host);
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    TestSynth synth;
    synth.resume();
    synth.testVoice(0).module.setInt(1, TestModule::kCutoff, 90);
    synth.testVoice(0).module.setInt(2, TestModule::kCutoff, 91);
    synth.buildLayerProgram(1);
    ASSERT_NE(synth.storedProgram(1, kKindLayer), nullptr);
    synth.clearProgramChunk(1, kKindLayer);
    EXPECT_EQ(synth.storedProgram(1, kKindLayer), nullptr);
    EXPECT_EQ(synth.testVoice(0).module.getInt(1, TestModule::kCutoff), 50);  // the default
    EXPECT_EQ(synth.testVoice(0).module.getInt(2, TestModule::kCutoff), 91);
    // No fx program slots in these dimensions.
    void* data = nullptr;
    EXPECT_EQ(synth.getFxProgramChunk(0, &data), -1);
    synth.close();
}

TEST(LayerModeTest, ResetLayersNumbersTheProgramsAndMarksTheFirstEdited) {
    TestHost host;
    TestHostScope scope(host);
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    TestSynth synth;
    synth.resume();
    synth.resetLayers(0, 4);
    for (int layer = 0; layer < 4; ++layer) {
        EXPECT_EQ(synth.layerGlobals().getInt(layer, SynGloIns_c::kProgram), layer);
        EXPECT_EQ(synth.layerGlobals().isOn(layer, SynGloIns_c::kEdited), layer == 0);
    }
    synth.close();
}

}  // namespace
