// What a note starts: only the parts of the voice that are heard, and the
// instrument sounds as it does when every part of the live kinds starts (the
// voice's setStartsEveryPart). The factory multis play overlapping chords
// that reuse and steal voices; a generator slot switched on while a note
// sounds finds its envelope where it would be had it run from the note's
// start, whatever stage that is; and a matrix route changed between notes
// holds from the next note although the layer's voices share the compiled
// matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modules/generators/OscDigital3.h"
#include "modules/modulators/AdvLFO.h"
#include "modules/modulators/Env5s.h"
#include "modules/modulators/EnvADSFR.h"
#include "modules/modulators/LFOSimp.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "product/VesprainGlo.h"
#include "support/EffectDriver.h"
#include "support/HostedProduct.h"

namespace {

namespace fs = std::filesystem;
using G = VesprainGlo_c;

constexpr int kRate = 44100;
constexpr int kBlock = 256;

struct Note {
    int frame;
    unsigned char status, key, velocity;
};

// The instrument as a host opens it, with seeded random numbers; `prepare`
// shapes it (a program, parameters) before the notes, `atBlock` runs
// before each block (an edit while notes sound).
struct Render {
    std::vector<float> left, right;
};
using Prepare = std::function<bool(Vesprain_c&)>;
using Edit = std::function<void(Vesprain_c&, int frame)>;

Render render(bool everyPart, const Prepare& prepare, const std::vector<Note>& notes, int frames,
              const Edit& atBlock = nullptr) {
    testing_support::SeededProduct product{0x51A7u};
    Vesprain_c& synth = product.synth;
    synth.setSampleRate(static_cast<float>(kRate));
    synth.setBlockSize(kBlock);
    synth.resume();
    Render out;
    if (!prepare(synth)) {
        ADD_FAILURE() << "the instrument could not be set up";
        synth.close();
        return out;
    }
    for (int v = 0; v < Vesprain_c::kVoices; ++v) synth.productVoice(v).setStartsEveryPart(everyPart);
    os::seedRandom(0x5EEDu);
    synth.voiceRandom().setSeed(0xB0A7u);
    out.left.resize(static_cast<std::size_t>(frames));
    out.right.resize(out.left.size());
    for (int at = 0; at < frames; at += kBlock) {
        const int n = std::min(kBlock, frames - at);
        if (atBlock) atBlock(synth, at);
        test_support::MidiEvents events;
        for (const Note& e : notes)
            if (e.frame >= at && e.frame < at + n) events.add(e.frame - at, e.status, e.key, e.velocity);
        synth.processEvents(events.list());
        float* outs[2] = {out.left.data() + at, out.right.data() + at};
        synth.processReplacing(nullptr, outs, n);
    }
    synth.close();
    return out;
}

double largestDifference(const Render& a, const Render& b) {
    double largest = a.left.size() == b.left.size() ? 0.0 : 1.0;
    for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i)
        largest = std::max({largest, std::fabs(double(a.left[i]) - b.left[i]), std::fabs(double(a.right[i]) - b.right[i])});
    return largest;
}

double peak(const Render& r) {
    double largest = 0.0;
    for (std::size_t i = 0; i < r.left.size(); ++i) largest = std::max({largest, std::fabs(double(r.left[i])), std::fabs(double(r.right[i]))});
    return largest;
}

// A layer-global setting as a host's write makes it.
void global(Vesprain_c& synth, int index, int value) {
    synth.layerGlobalPart().setInt(0, index, value);
    synth.onParameterChanged(0, &synth.layerGlobalPart(), index);
}

// Four overlapping six-note chords a quarter second apart, each held for
// half a second; the third repeats the first's keys while they still
// release. The multis' long releases fill the 32 voices, so that later
// notes reuse and steal voices (from the other layer too, in multis that
// play two).
std::vector<Note> overlappingChords() {
    const int chords[4][6] = {{48, 52, 55, 60, 64, 67}, {50, 53, 57, 62, 65, 69},
                              {48, 52, 55, 60, 64, 67}, {45, 52, 57, 60, 64, 69}};
    std::vector<Note> notes;
    for (int c = 0; c < 4; ++c)
        for (int key : chords[c]) {
            notes.push_back({c * kRate / 4 + c * 64, 0x90, static_cast<unsigned char>(key), 100});
            notes.push_back({c * kRate / 4 + kRate / 2, 0x80, static_cast<unsigned char>(key), 0});
        }
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.frame < b.frame; });
    return notes;
}

std::vector<fs::path> factoryPrograms() {
    std::vector<fs::path> files;
    for (const auto& entry :
         fs::directory_iterator(fs::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks" / "Ambient Sounds"))
        if (entry.path().extension() == ".fxp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every factory multi, its voices reused and stolen. A voice taken over
// from another layer starts the parts that layer did not run as on a free
// voice, where a voice starting every part continued them unheard: such a
// take-over moves a sample by a few millionths (5e-6 measured); a part
// heard but not started, or started wrongly, moves it by far more.
TEST(VoiceStarts, EveryFactoryMultiSoundsAsWhenEveryPartStarts) {
    const std::vector<fs::path> programs = factoryPrograms();
    ASSERT_EQ(programs.size(), 16u);
    const std::vector<Note> notes = overlappingChords();
    const int frames = 2 * kRate;
    for (const fs::path& program : programs) {
        const Prepare load = [&](Vesprain_c& synth) { return synth.loadBankProgramFile(program.string().c_str()) > 0; };
        const Render heard = render(false, load, notes, frames);
        const Render every = render(true, load, notes, frames);
        EXPECT_GT(peak(every), 0.01) << program.stem();
        EXPECT_LE(largestDifference(heard, every), 1e-5) << program.stem();
    }
}

// The init sound with the second generator off: its envelope (slot 1) is
// read by nothing until the generator is switched on. Curved stages
// (ADSFR's log decay) or five stages; 0.2 s attack, 0.3 s decay to half,
// 0.4 s release; the amplitude envelope releases for a second.
bool lateSlotSound(Vesprain_c& synth, bool fiveStages) {
    Part_c* amplitude = synth.productVoice(0).part(VesprainTone_c::kAdsfr0 + VesprainTone_c::kAmpEnvelopeSlot);
    amplitude->setInt(0, EnvADSFR_c::kRTime, 1000);
    global(synth, G::kGen1Type, 0);
    global(synth, G::kGen1On, 0);
    global(synth, G::kGen1Vol, 0);
    global(synth, G::kEnv0Type + 1, fiveStages ? 1 : 0);
    Part_c* adsfr = synth.productVoice(0).part(VesprainTone_c::kAdsfr0 + 1);
    adsfr->setInt(0, EnvADSFR_c::kATime, 200);
    adsfr->setInt(0, EnvADSFR_c::kDTime, 300);
    adsfr->setInt(0, EnvADSFR_c::kSLevel, 500);
    adsfr->setInt(0, EnvADSFR_c::kRTime, 400);
    adsfr->setInt(0, EnvADSFR_c::kLogDecay, 1);
    Part_c* five = synth.productVoice(0).part(VesprainTone_c::kFiveStage0 + 1);
    five->setInt(0, Env5s_c::kP0Time, 200);
    five->setInt(0, Env5s_c::kP0Time + 2, 300);
    five->setInt(0, Env5s_c::kP0Level + 2, 50);
    five->setInt(0, Env5s_c::kRelTime, 400);
    return true;
}

struct LateCase {
    const char* name;
    bool fiveStages;
    double switchSeconds;  // the second generator goes on (the note is let go at 1 s)
};

class LateGeneratorSlot : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateGeneratorSlot, FindsItsEnvelopeWhereItWouldHaveBeen) {
    const LateCase c = GetParam();
    const std::vector<Note> notes = {{0, 0x90, 57, 100}, {kRate, 0x80, 57, 0}};
    const int switchFrame = static_cast<int>(c.switchSeconds * kRate) / kBlock * kBlock;
    bool heardBefore = true;
    bool heardAfter = false;
    const Edit switchOn = [&](Vesprain_c& synth, int frame) {
        if (frame == switchFrame) {
            heardBefore = synth.productVoice(0).isSlotRunning(1);
            global(synth, G::kGen1On, 1);
        }
        if (frame == switchFrame + kBlock) heardAfter = synth.productVoice(0).isSlotRunning(1);
    };
    const Prepare prepare = [&](Vesprain_c& synth) { return lateSlotSound(synth, c.fiveStages); };
    const int frames = static_cast<int>(1.6 * kRate);
    const Render late = render(false, prepare, notes, frames, switchOn);
    EXPECT_FALSE(heardBefore) << "the envelope ran before its slot was on";
    EXPECT_TRUE(heardAfter);
    const Render every = render(true, prepare, notes, frames, switchOn);
    // The generator sounds from the switch on.
    Render lateTail = late, everyTail = every;
    for (Render* r : {&lateTail, &everyTail}) {
        r->left.erase(r->left.begin(), r->left.begin() + switchFrame);
        r->right.erase(r->right.begin(), r->right.begin() + switchFrame);
    }
    EXPECT_GT(peak(everyTail), 0.01);
    EXPECT_EQ(largestDifference(late, every), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Stages, LateGeneratorSlot,
                         ::testing::Values(LateCase{"CurvedAttack", false, 0.1}, LateCase{"CurvedDecay", false, 0.35},
                                           LateCase{"CurvedSustain", false, 0.8},
                                           LateCase{"CurvedRelease", false, 1.2},
                                           LateCase{"FiveStageDecay", true, 0.35},
                                           LateCase{"FiveStageRelease", true, 1.2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A part a note leaves out moves the random numbers on by what it would have
// drawn at its start, so that the parts after it draw what they draw when
// every part starts: each case leaves out a part that draws (a noise LFO read
// by nothing, a simple LFO, generators of switched-off slots) before a heard
// part whose sound follows its own draws (a free-running wave generator's
// phases, a noise generator). One chord, its notes at one frame: the parts
// left out also draw as they run (noise and sample-and-hold steps) where
// every part starts, which only starts after the chord's would meet.
struct SkippedDrawCase {
    const char* name;
    void (*shape)(Vesprain_c&);
};

Part_c* voicePart(Vesprain_c& synth, int child) { return synth.productVoice(0).part(child); }

void generatorSlot(Vesprain_c& synth, int slot, int type, bool on) {
    global(synth, G::kGen0Type + slot * G::kGenStride, type);
    global(synth, G::kGen0On + slot * G::kGenStride, on ? 1 : 0);
    global(synth, G::kGen0Vol + slot * G::kGenStride, 0);
}

void freeRunningWaves(Vesprain_c& synth, int slot) {
    generatorSlot(synth, slot, 1, true);
    voicePart(synth, VesprainTone_c::kDigital0 + slot)->setInt(0, OscDigital3_c::kFreeRun, 1);
}

class SkippedPartDraws : public ::testing::TestWithParam<SkippedDrawCase> {};

TEST_P(SkippedPartDraws, LaterPartsDrawAsWhenEveryPartStarts) {
    std::vector<Note> notes;
    for (int key : {48, 52, 55, 60, 64, 67}) notes.push_back({0, 0x90, static_cast<unsigned char>(key), 100});
    const Prepare prepare = [](Vesprain_c& synth) {
        GetParam().shape(synth);
        return true;
    };
    const int frames = kRate;
    const Render heard = render(false, prepare, notes, frames);
    const Render every = render(true, prepare, notes, frames);
    EXPECT_GT(peak(every), 0.01);
    EXPECT_LE(largestDifference(heard, every), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SkippedPartDraws,
    ::testing::Values(
        SkippedDrawCase{"UnreadNoiseLfo",
                        [](Vesprain_c& synth) {
                            voicePart(synth, VesprainTone_c::kLfo0)->setInt(0, AdvLFO_c::kWaveform,
                                                                          LFOSimp_c::kNoise);
                            freeRunningWaves(synth, 0);
                        }},
        SkippedDrawCase{"SimpleLfoSampleAndHold",
                        [](Vesprain_c& synth) {
                            voicePart(synth, VesprainTone_c::kSimpleLfo0)->setInt(0, LFOSimp_c::kWaveform,
                                                                                 LFOSimp_c::kSampleAndHold);
                            freeRunningWaves(synth, 0);
                        }},
        SkippedDrawCase{"SwitchedOffWaveGenerator",
                        [](Vesprain_c& synth) {
                            freeRunningWaves(synth, 1);
                            global(synth, G::kGen1On, 0);
                            freeRunningWaves(synth, 2);
                        }},
        SkippedDrawCase{"SwitchedOffNoiseGenerator",
                        [](Vesprain_c& synth) {
                            generatorSlot(synth, 1, 2, false);
                            generatorSlot(synth, 2, 2, true);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// The layer's voices share the compiled matrix: a route set or cleared
// between two notes holds for the second, whichever voice plays it.
TEST(VoiceStarts, AMatrixRouteChangedBetweenNotesHoldsFromTheNextNote) {
    const std::vector<Note> notes = {{0, 0x90, 60, 100}, {4 * kBlock, 0x90, 62, 100}, {8 * kBlock, 0x90, 64, 100}};
    const Prepare prepare = [](Vesprain_c& synth) {
        global(synth, G::kModSource0, 13);  // LFO 1
        global(synth, G::kModDest0, 1);     // the first generator's pitch
        global(synth, G::kModAmount0, 5000);
        return true;
    };
    // The per-tick additive entries of each note's voice (the held notes
    // take voices 0, 1, 2 in turn), and the route changed after each note.
    std::vector<int> entries;
    const Edit edits = [&](Vesprain_c& synth, int frame) {
        if (frame != 3 * kBlock && frame != 7 * kBlock && frame != 11 * kBlock) return;
        const int voice = static_cast<int>(entries.size());
        entries.push_back(synth.productVoice(voice).listLength(Tone_c::kTickRate, Tone_c::kAdditive));
        if (frame == 3 * kBlock) global(synth, G::kModDest0, -1);
        if (frame == 7 * kBlock) global(synth, G::kModDest0, 5);  // the second generator's pitch
    };
    render(false, prepare, notes, 12 * kBlock, edits);
    EXPECT_EQ(entries, (std::vector<int>{1, 0, 1}));
}

}  // namespace
