// The product's own versions of framework operations: trigger pads, the
// commands of the editor, the multi told from a layer program, whole banks
// between instances, and paths that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/parts/TypeId.h"
#include "framework/plugin/FxpFile.h"
#include "framework/tools/Disk.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "support/TestHost.h"

namespace {

using Bytes = std::vector<unsigned char>;
using G = VesprainGlo_c;

void appendWord(Bytes& chunk, std::int32_t v) {
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
// A block the layer program reader skips ("GO01") or the bank reader skips
// ("MID1"), bodyBytes long.
void appendBlock(Bytes& chunk, const char (&tag)[5], int bodyBytes) {
    appendWord(chunk, typeIdOf(tag));
    appendWord(chunk, 12 + bodyBytes);
    appendWord(chunk, 0);
    chunk.insert(chunk.end(), static_cast<std::size_t>(bodyBytes), 0);
}
// Pads the chunk with one skipped block to exactly `size` bytes.
void padTo(Bytes& chunk, const char (&tag)[5], int size) {
    ASSERT_GE(size - static_cast<int>(chunk.size()), 12);
    appendBlock(chunk, tag, size - static_cast<int>(chunk.size()) - 12);
    ASSERT_EQ(static_cast<int>(chunk.size()), size);
}

// The product with the notes of its pads, its full editor refreshes and its
// bank readings recorded.
struct RecordingInstrument : Vesprain_c {
    RecordingInstrument() : Vesprain_c(&TestHost::callback) {}
    bool postEditorNote(int layer, NoteC_c note, bool on) override {
        notes.push_back({layer, note.key, note.velocity, on});
        return true;
    }
    void refreshEditor() override {
        ++refreshes;
        Vesprain_c::refreshEditor();
    }
    int parseBankChunk(const void* data, int size, int layerBase, int fxBase, bool withoutGlobals) override {
        ++bankReadings;
        return Vesprain_c::parseBankChunk(data, size, layerBase, fxBase, withoutGlobals);
    }
    struct PadNote {
        int layer, key, velocity;
        bool zoneTest;
    };
    std::vector<PadNote> notes;
    int refreshes = 0;
    int bankReadings = 0;
};

class ProductOverridesTest : public ::testing::Test {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }

    Bytes chunk(Vesprain_c& s, bool preset) {
        void* data = nullptr;
        const int size = s.getChunk(&data, preset);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    std::string programName(int layer) {
        std::string name;
        synth.layerGlobalPart().getTextString(layer, G::kPrgName, name);
        return name;
    }
    bool errorShown(const std::string& title) const {
        const auto errors = notifier.errors();
        return std::any_of(errors.begin(), errors.end(), [&](const auto& e) { return e.title == title; });
    }

    // Settings of their own: another test's stored preset path must not
    // load a bank into this instance at resume.
    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    RecordingInstrument synth;
};

TEST_F(ProductOverridesTest, TriggerPadsPlayACInsideTheLayersKeyZone) {
    struct Case {
        int lo, hi, key;
    };
    const Case cases[] = {{0, 127, 60}, {64, 127, 72}, {0, 50, 48}, {50, 55, 55}, {61, 62, 62}, {0, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
        for (int pad = 0; pad < Vesprain_c::kLayers; ++pad) {
            synth.layerGlobals().getParameter(pad, SynGloIns_c::kNoteLo)->setValue(c.lo);
            synth.layerGlobals().getParameter(pad, SynGloIns_c::kNoteHi)->setValue(c.hi);
        }
        synth.notes.clear();
        for (int pad = 0; pad < Vesprain_c::kLayers; ++pad) {
            synth.onTriggerPad(Vesprain_c::kFirstPadIndex + pad, NoteC_c(0, 1, 0));
            synth.onTriggerPad(Vesprain_c::kFirstPadIndex + pad, NoteC_c(0, 0, 0));
        }
        ASSERT_EQ(synth.notes.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(synth.notes[i].layer, i / 2);
            EXPECT_EQ(synth.notes[i].key, c.key);
            EXPECT_EQ(synth.notes[i].velocity, i % 2 == 0 ? Vesprain_c::kPadVelocity : 0);
            EXPECT_FALSE(synth.notes[i].zoneTest);  // the pad plays outside the zone test
        }
    }
    // Map indexes beside the pads play the nearest layer.
    synth.notes.clear();
    synth.onTriggerPad(Vesprain_c::kFirstPadIndex - 5, NoteC_c(0, 1, 0));
    synth.onTriggerPad(Vesprain_c::kFirstPadIndex + 9, NoteC_c(0, 1, 0));
    ASSERT_EQ(synth.notes.size(), 2u);
    EXPECT_EQ(synth.notes[0].layer, 0);
    EXPECT_EQ(synth.notes[1].layer, 3);
}

TEST_F(ProductOverridesTest, TheLayerProgramSizeLimitDecidesAMultiTogetherWithItsFirstBlock) {
    // A multi opens with the synth globals; its layer programs keep the
    // names given here.
    synth.layerGlobalPart().setFromText(1, G::kPrgName, "From the multi");
    synth.synthGlobals().getParameter(0, SynGlo_c::kGenerationRange)->setValue(37);
    const Bytes bank = chunk(synth, false);
    ASSERT_GE(static_cast<int>(bank.size()), Synth::kLayerChunkLimit);
    synth.layerGlobalPart().setFromText(0, G::kPrgName, "Program");
    const Bytes program = chunk(synth, true);
    ASSERT_LT(static_cast<int>(program.size()), Synth::kLayerChunkLimit - 12);

    struct Case {
        const char* what;
        bool multi;  // opens with the synth globals' block
        int size;
        bool readAsBank;
    };
    const Case cases[] = {
        {"layer program at the limit", false, Synth::kLayerChunkLimit - 1, false},
        {"layer program beyond the limit", false, Synth::kLayerChunkLimit + 100, false},
        {"synth globals block at the limit", true, Synth::kLayerChunkLimit - 1, false},
        {"synth globals block one beyond", true, Synth::kLayerChunkLimit, true},
        {"a whole bank", true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data;
        if (c.multi) {
            // The synth globals' block alone, or the whole bank.
            data = bank;
            if (c.size > 0) {
                const std::int32_t first = static_cast<std::int32_t>(bank[4] | (bank[5] << 8) | (bank[6] << 16));
                data.assign(bank.begin(), bank.begin() + first);
                padTo(data, "MID1", c.size);
            }
        } else {
            data = program;
            padTo(data, "GO01", c.size);
        }
        synth.bankReadings = 0;
        synth.layerGlobalPart().setFromText(0, G::kPrgName, "Before");
        synth.synthGlobals().getParameter(0, SynGlo_c::kGenerationRange)->setValue(5);
        const int result = synth.setLayerProgramChunk(0, data.data(), static_cast<int>(data.size()));
        synth.processIdleCommands();
        EXPECT_EQ(synth.bankReadings, c.readAsBank ? 1 : 0);
        if (c.readAsBank) {
            EXPECT_GT(result, 0);
            EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kGenerationRange), 37);
        } else if (c.multi) {
            // Read as a layer program, the synth globals' block matches no part.
            EXPECT_LT(result, 0);
            EXPECT_TRUE(errorShown("Load Error"));
            EXPECT_EQ(programName(0), "Before");
        } else {
            EXPECT_EQ(result, c.size);
            EXPECT_EQ(programName(0), "Program");
        }
    }
    EXPECT_EQ(programName(1), "From the multi");
}

TEST_F(ProductOverridesTest, TheLargestLayerProgramStaysBelowTheMultiSize) {
    // Every text of every part of the layer at its full length.
    const std::string longest(Parameter_c::kMaxTextLength, 'w');
    int texts = 0;
    for (int r = 2; r < synth.registryRowCount(); ++r) {
        const PartRow& row = synth.registryRow(r);
        if (row.kind != kKindLayer || !row.set) continue;
        for (int i = 0; i < row.set->count(); ++i) {
            Parameter_c* p = row.set->parameter(0, i);
            if (p && p->type() == kParamText) {
                p->setText(longest.c_str());
                ++texts;
            }
        }
    }
    ASSERT_GT(texts, 0);
    void* data = nullptr;
    const int size = synth.getLayerProgramChunk(0, &data);
    ASSERT_GT(size, 0);
    EXPECT_LT(size, Synth::kLayerChunkLimit);
    // It goes back in as a layer program.
    const Bytes program(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    synth.layerGlobalPart().setFromText(0, G::kPrgName, "short");
    synth.bankReadings = 0;
    EXPECT_EQ(synth.setLayerProgramChunk(0, program.data(), size), size);
    EXPECT_EQ(programName(0), longest);
    EXPECT_EQ(synth.bankReadings, 0);
}

TEST_F(ProductOverridesTest, ABankFromOneInstanceGivesTheSameChunkInAFreshOne) {
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer) {
        synth.layerGlobalPart().setFromText(layer, G::kPrgName, ("Layer " + std::to_string(layer)).c_str());
        synth.layerGlobalPart().getParameter(layer, G::kGen0Vol)->setValue(-20 - layer);
        synth.layerGlobals().getParameter(layer, SynGloIns_c::kNoteLo)->setValue(10 * layer);
    }
    // Layer 3 unmuted as the editor does it (its change rules count the layers used).
    constexpr int kLayer3MuteEntry = 713;
    synth.setParameterAutomated(kLayer3MuteEntry, 0.0f);
    ASSERT_EQ(synth.layerGlobals().getInt(2, SynGloIns_c::kMute), 0);
    const Bytes first = chunk(synth, false);
    ASSERT_FALSE(first.empty());

    Vesprain_c fresh(&TestHost::callback);
    fresh.resume();
    Bytes copy = first;
    ASSERT_GT(fresh.setChunk(copy.data(), static_cast<int>(copy.size()), false), 0);
    EXPECT_TRUE(chunk(fresh, false) == first);
    fresh.close();
}

TEST_F(ProductOverridesTest, CommandsStepProgramsRandomizeALayerAndRefreshTheEditor) {
    // Preset steps of a layer make it current and refresh; bank steps do not refresh.
    synth.refreshes = 0;
    EXPECT_TRUE(synth.handleCommand(cmd::kPresetUp, 2, 0, nullptr));
    EXPECT_EQ(synth.currentLayer(), 2);
    EXPECT_GT(synth.refreshes, 0);
    synth.refreshes = 0;
    EXPECT_TRUE(synth.handleCommand(cmd::kPresetDown, 1, 1, nullptr));
    EXPECT_EQ(synth.currentLayer(), 2);
    EXPECT_EQ(synth.refreshes, 0);

    // Randomizing touches only the listed entries of the target layer.
    const std::set<int> listed(Vesprain_c::kRandomizeList, Vesprain_c::kRandomizeList + Vesprain_c::kRandomizeCount);
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(Vesprain_c::kRandomizeCount));
    EXPECT_EQ(Vesprain_c::kRandomizeList[Vesprain_c::kRandomizeCount], -1);
    synth.synthGlobals().getParameter(0, SynGlo_c::kGenerationRange)->setValue(100);
    auto values = [this](int layer) {
        std::vector<float> v;
        synth.selectLayer(layer);
        for (int m = 0; m < kHostNamedEntries; ++m) v.push_back(synth.getParameterValue(m));
        return v;
    };
    const std::vector<float> before1 = values(1);
    const std::vector<float> before3 = values(3);
    synth.selectLayer(0);
    synth.refreshes = 0;
    EXPECT_TRUE(synth.handleCommand(Vesprain_c::kRandomizeCommand, 1, 0, nullptr));
    EXPECT_GT(synth.refreshes, 0);
    const std::vector<float> after1 = values(1);
    int changed = 0;
    for (int m = 0; m < kHostNamedEntries; ++m) {
        if (after1[m] == before1[m]) continue;
        ++changed;
        EXPECT_TRUE(listed.count(m)) << "entry " << m << " " << kHostParameterRows[m].name;
    }
    EXPECT_GT(changed, Vesprain_c::kRandomizeCount / 2);
    EXPECT_TRUE(values(3) == before3);
}

TEST_F(ProductOverridesTest, APathLongerThanItsBufferIsRefusedNotCut) {
    testing_support::TempFolder folder;
    // A program file whose path is exactly as long as a path may be.
    // (Folder names are at most 255 bytes: two levels of folders.)
    std::string file = folder.makeFolder(std::string(150, 'f')) + "/";
    file = folder.makeFolder(file.substr(folder.path().size() + 1) + std::string(100, 'g')) + "/";
    file += std::string(static_cast<std::size_t>(Disk_c::kMaxPath) - file.size() - 4, 'p') + ".fxp";
    ASSERT_EQ(static_cast<int>(file.size()), Disk_c::kMaxPath);
    synth.layerGlobalPart().setFromText(0, G::kPrgName, "On disk");
    void* data = nullptr;
    const int size = synth.getLayerProgramChunk(0, &data);
    ASSERT_EQ(FxpFile_c::write(file.c_str(), Vesprain_c::kUniqueId, "On disk", data, size), FxpFile_c::Result::kOk);
    synth.layerGlobalPart().setFromText(0, G::kPrgName, "In memory");

    // One character more: cut to fit, it would name the file above.
    const std::string longer = file + "x";
    EXPECT_LE(synth.loadProgramFile(0, longer.c_str()), 0);
    EXPECT_EQ(programName(0), "In memory");
    // Written into the layer's "Preset Load Path", whose write loads it.
    constexpr int kPresetLoadPathEntry = 920;
    synth.setParameterText(kPresetLoadPathEntry, longer.c_str());
    synth.processIdleCommands();
    EXPECT_EQ(programName(0), "In memory");
    std::string stored;
    synth.layerGlobals().getTextString(0, SynGloIns_c::kPresetLoadPath, stored);
    EXPECT_NE(stored, file);
    // The path itself loads.
    EXPECT_GT(synth.loadProgramFile(0, file.c_str()), 0);
    EXPECT_EQ(programName(0), "On disk");
}

}  // namespace
