// A multi whose layer carries the program that layer already plays, over
// the same settings, leaves that layer as it stands instead of reading and
// working it out again. The instrument must then play and hold exactly what
// the full apply leaves: the same program changes made from the audio
// thread, with notes ringing across them, writes to the layers that stand
// between them, and at the end every layer unmuted and played, sound and
// save the same with the standing layers kept as with every layer applied
// in full (Synth::setKeepsStandingLayers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
#include "modules/variators/Chorus1.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "product/VesprainGlo.h"
#include "product/VesprainInst.h"
#include "support/EffectDriver.h"
#include "support/HostedProduct.h"
#include "support/TempFolder.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 256;
constexpr int kFirstSiFilterCutoff = 72;  // host row "Si Fil 1 Cutoff" of a layer block

// One step of the script, run before the block it is given at, on the
// audio thread (or on the user-interface side).
struct Step {
    int block;
    std::function<void(Vesprain_c&, std::map<std::string, int>&, test_support::MidiEvents&)> run;
    bool userInterface = false;
};

struct Outcome {
    std::vector<float> left, right;
    std::vector<unsigned char> chunk;
    std::uint64_t kept = 0;
    bool landed = true;
};

void chord(test_support::MidiEvents& events, unsigned char status, int frame) {
    for (const int key : {48, 52, 55, 60, 64, 67})
        events.add(frame, status, static_cast<unsigned char>(key), status == 0x90 ? 100 : 0);
}

const std::string kFactoryProgram =
    std::string(ZARVEL_SOURCE_DIR) + "/resources/Zarvel3Banks/Ambient Sounds/09 Sub Pulse.fxp";

// The instrument as a host opens it with the folder of `first` (the factory
// bank's, or a folder of the test's own) as its bank folder and `first`
// playing, seeded, driven through the script at 256-frame blocks.
Outcome play(bool keepStanding, const std::vector<Step>& script, int blocks,
             const std::string& first = kFactoryProgram) {
    testing_support::SeededProduct product{0x51A7u};
    Vesprain_c& synth = product.synth;
    Outcome out;
    std::map<std::string, int> programs;
    synth.setSampleRate(static_cast<float>(kRate));
    synth.setBlockSize(kBlock);
    synth.resume();
    synth.setKeepsStandingLayers(keepStanding);
    if (synth.loadBankProgramFile(first.c_str()) <= 0 || !synth.hasBankProgramList()) {
        ADD_FAILURE() << "the bank folder of " << first << " could not be opened";
        synth.close();
        return out;
    }
    char name[vst::kVstMaxProgNameLen + 1] = {};
    for (int p = 0; p < 128; ++p)
        if (synth.getProgramNameIndexed(0, p, name)) programs[std::string(name).substr(0, 2)] = p;
    synth.processIdleCommands();
    os::seedRandom(0x5EEDu);
    synth.voiceRandom().setSeed(0xB0A7u);
    out.left.resize(static_cast<std::size_t>(blocks) * kBlock);
    out.right.resize(out.left.size());
    for (int b = 0; b < blocks; ++b) {
        // The user-interface side's turn every fourth block (it prepares the
        // programs a change applies).
        if (b % 4 == 0) synth.processIdleCommands();
        test_support::MidiEvents events;
        for (const Step& step : script)
            if (step.block == b && step.userInterface) step.run(synth, programs, events);
        const os::ThreadRoleScope audio{os::ThreadRole::Audio};
        for (const Step& step : script)
            if (step.block == b && !step.userInterface) step.run(synth, programs, events);
        synth.processEvents(events.list());
        float* outs[2] = {out.left.data() + b * kBlock, out.right.data() + b * kBlock};
        synth.processReplacing(nullptr, outs, kBlock);
    }
    void* data = nullptr;
    const int size = synth.getChunk(&data, false);
    if (size > 0 && data) out.chunk.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    out.kept = synth.standingLayersKept();
    synth.close();
    return out;
}

// A program change as a host makes it from its audio thread.
Step change(int block, const char* prefix) {
    return {block, [prefix](Vesprain_c& synth, std::map<std::string, int>& programs, test_support::MidiEvents&) {
                synth.setProgram(programs.at(prefix));
            }};
}

Step notes(int block, unsigned char status) {
    return {block, [status](Vesprain_c&, std::map<std::string, int>&, test_support::MidiEvents& events) {
                chord(events, status, 37);
            }};
}

Step edit(int block, std::function<void(Vesprain_c&)> write) {
    return {block, [write](Vesprain_c& synth, std::map<std::string, int>&, test_support::MidiEvents&) { write(synth); }};
}

// The instrument's whole state as the host saves it, restored by the host
// from its user-interface thread (twice: the second finds every layer as
// the first left it).
Step restoreTwice(int block) {
    return {block,
            [](Vesprain_c& synth, std::map<std::string, int>&, test_support::MidiEvents&) {
                void* data = nullptr;
                const int size = synth.getChunk(&data, false);
                ASSERT_GT(size, 0);
                const std::vector<unsigned char> state(static_cast<unsigned char*>(data),
                                                       static_cast<unsigned char*>(data) + size);
                for (int i = 0; i < 2; ++i) {
                    std::vector<unsigned char> copy = state;
                    EXPECT_EQ(synth.setChunk(copy.data(), size, false), size);
                }
            },
            true};
}

TEST(StandingLayers, AMultiThatLeavesLayersAsTheyStandPlaysAndSavesAsTheFullApply) {
    // Layers 1-3 of these multis are the muted defaults, "12" plays two
    // layers; the chords ring across most changes.
    const int stride = [] {
        testing_support::HostedProduct product;
        const int value = product.synth.dimensions().stride;
        product.synth.close();
        return value;
    }();
    std::vector<Step> script = {
        notes(2, 0x90),  notes(10, 0x80),  change(12, "01"), notes(12, 0x90), notes(20, 0x80), change(30, "09"),
        notes(30, 0x90), change(36, "12"), notes(44, 0x80),  change(60, "01"), notes(60, 0x90), notes(66, 0x80),
        // Written into layers that stand: layer 2's first filter and layer
        // 3's key zone. The next change must undo both.
        edit(70, [stride](Vesprain_c& s) { s.setParameter(kFirstSiFilterCutoff + 2 * stride, 0.3f); }),
        edit(70, [](Vesprain_c& s) { s.storeLayerSetting(3, SynGloIns_c::kNoteHi, 70); }),
        change(74, "09"), notes(74, 0x90), notes(80, 0x80), change(84, "16"), change(92, "09"), notes(92, 0x90),
        change(96, "05"), notes(104, 0x80), change(110, "09"), notes(116, 0x90), notes(124, 0x80),
        // Every layer heard.
        edit(140,
             [](Vesprain_c& s) {
                 for (int layer = 1; layer < Vesprain_c::kLayers; ++layer) s.storeLayerSetting(layer, SynGloIns_c::kMute, 0);
             }),
        notes(142, 0x90), notes(170, 0x80),
        // Mono LFOs on the first layer, whose clocks run between notes and
        // restart where a layer is re-initialised; the state restored twice
        // while nothing sounds, then played.
        edit(200,
             [](Vesprain_c& s) {
                 for (int k = 0; k < 4; ++k) {
                     s.layerGlobalPart().setInt(0, VesprainGlo_c::kLfoPerm0 + k, 1);
                     s.onParameterChanged(0, &s.layerGlobalPart(), VesprainGlo_c::kLfoPerm0 + k);
                 }
             }),
        restoreTwice(260), notes(277, 0x90), notes(300, 0x80)};
    constexpr int kBlocks = 330;
    const Outcome kept = play(true, script, kBlocks);
    const Outcome full = play(false, script, kBlocks);
    ASSERT_EQ(kept.left.size(), static_cast<std::size_t>(kBlocks) * kBlock);
    // The keeping run left layers as they stood; the other applied them all.
    EXPECT_GE(kept.kept, 24u);
    EXPECT_EQ(full.kept, 0u);
    double largest = 0.0, peak = 0.0, latePeak = 0.0;
    std::size_t firstDifference = kept.left.size();
    for (std::size_t i = 0; i < kept.left.size(); ++i) {
        const double d = std::max(std::fabs(double(kept.left[i]) - full.left[i]), std::fabs(double(kept.right[i]) - full.right[i]));
        if (d > 0.0 && firstDifference == kept.left.size()) firstDifference = i;
        largest = std::max(largest, d);
        peak = std::max(peak, std::fabs(double(full.left[i])));
        if (i >= std::size_t{142} * kBlock) latePeak = std::max(latePeak, std::fabs(double(full.left[i])));
    }
    EXPECT_GT(peak, 0.05) << "the script plays nothing";
    EXPECT_GT(latePeak, 0.05) << "the layers played at the end are silent";
    EXPECT_EQ(largest, 0.0) << "first at frame " << firstDifference << " (block " << firstDifference / kBlock << ")";
    ASSERT_FALSE(full.chunk.empty());
    EXPECT_TRUE(kept.chunk == full.chunk) << "the saved states differ";
}

// Two multis of the musician's own that differ only in layer 0; layer 1
// plays the same notes beside it through a chorus with four taps that sweep
// at rates spread apart. A change between the two leaves layer 1 standing
// once its notes have ended; its chorus must still bring taps C and D back
// to tap A, as the full apply's reset does, so that notes played at the
// change sweep as they do after a full apply.
TEST(StandingLayers, AStandingLayersChorusBringsItsTapsTogetherAsTheFullApply) {
    using G = VesprainGlo_c;
    testing_support::TempFolder folder;
    {
        testing_support::SeededProduct product{0xC0DEu};
        Vesprain_c& s = product.synth;
        s.setSampleRate(static_cast<float>(kRate));
        s.setBlockSize(kBlock);
        s.resume();
        s.systemSettings().setSwitch(0, SysGlo_c::kJumpToSaveDir, false);
        s.storeLayerSetting(1, SynGloIns_c::kMute, 0);
        G& glo = s.layerGlobalPart();
        for (const auto& [index, value] :
             {std::pair{G::kGen0Type, 0}, std::pair{G::kGen0On, 1},
              std::pair{G::kEff0Type, int(VesprainInst_c::kChorus)}, std::pair{G::kEff0On, 1}}) {
            glo.setInt(1, index, value);
            s.onParameterChanged(1, &glo, index);
        }
        VariatorBase_c* chorus = s.layer(1).activeEffect(0);
        ASSERT_NE(chorus, nullptr);
        // Four taps, fully wet, sweeping at 2 Hz with rates spread as far as they go.
        for (const auto& [index, value] :
             {std::pair{int(Chorus1_c::kMode), 1}, std::pair{int(Chorus1_c::kWet), 100},
              std::pair{int(Chorus1_c::kSpeed), 2000}, std::pair{int(Chorus1_c::kSpeedSpread), 90}}) {
            chorus->setInt(1, index, value);
            s.onParameterChanged(1, chorus, index);
        }
        const auto save = [&s](const std::string& path) {
            s.synthGlobals().setFromText(0, SynGlo_c::kMultiSave, path.c_str());
            s.onParameterChanged(0, &s.synthGlobals(), SynGlo_c::kMultiSave);
            s.processIdleCommands();
        };
        save(folder.path("01 Chorus A.fxp"));
        s.setParameter(kFirstSiFilterCutoff, 0.2f);  // layer 0's first filter
        save(folder.path("02 Chorus B.fxp"));
        s.close();
    }
    const std::vector<Step> script = {notes(2, 0x90),  notes(8, 0x80),   change(40, "02"), notes(40, 0x90),
                                      notes(50, 0x80), change(80, "01"), notes(80, 0x90),  notes(90, 0x80)};
    constexpr int kBlocks = 120;
    const Outcome kept = play(true, script, kBlocks, folder.path("01 Chorus A.fxp"));
    const Outcome full = play(false, script, kBlocks, folder.path("01 Chorus A.fxp"));
    ASSERT_EQ(kept.left.size(), static_cast<std::size_t>(kBlocks) * kBlock);
    EXPECT_EQ(kept.kept, 6u) << "layers 1 to 3 should stand at both changes";
    double largest = 0.0, late = 0.0;
    for (std::size_t i = 0; i < kept.left.size(); ++i) {
        largest = std::max({largest, std::fabs(double(kept.left[i]) - full.left[i]),
                            std::fabs(double(kept.right[i]) - full.right[i])});
        if (i >= std::size_t{40} * kBlock) late = std::max(late, std::fabs(double(full.left[i])));
    }
    EXPECT_GT(late, 0.05) << "nothing plays after the change";
    EXPECT_EQ(largest, 0.0);
}

}  // namespace
