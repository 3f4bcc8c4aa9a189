// The instrument as a host drives it through its effect record, at every
// block size a host uses: each position of every block carries the sound,
// and the music sounds the same whatever the host's block size: the same
// level envelope and the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/tools/Disk.h"
#include "modules/generators/OscAnalog3.h"
#include "modules/modulators/AdvLFO.h"
#include "modules/modulators/EnvADSFR.h"
#include "modules/modulators/LFOSimp.h"
#include "modules/variators/FilterMoog.h"
#include "modules/variators/FilterSV3.h"
#include "modules/variators/Gator.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "product/VesprainGlo.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

constexpr int kRate = 44100;

struct Event {
    int frame;
    unsigned char status, data1, data2;
};

// A short phrase: a three-note chord built up and released on 64-frame
// boundaries (the layer's controller step, which every block size that is a
// multiple of 64 shares), then its release, played by the init sound with an
// amplitude envelope of 30 ms attack, 100 ms decay to 0.7 and 150 ms
// release, so that the envelope's timing shows in the level.
const std::vector<Event> kPhrase = {
    {0, 0x90, 60, 100},   {2048, 0x90, 64, 90}, {4096, 0x90, 67, 80},
    {12288, 0x80, 60, 0}, {13312, 0x80, 64, 0}, {14336, 0x80, 67, 0},
};
constexpr int kSoundingFrom = 256;     // the first note has started
constexpr int kSoundingUntil = 14336;  // the last note is released
constexpr int kPhraseFrames = 24576;   // and its release has ended

// What a host plays: the init sound, with the amplitude envelope the phrase
// above is shaped for or as it is, or a multi file of the factory bank,
// loaded as a host's program change loads it.
struct Sound {
    bool shapedEnvelope = true;
    std::string multi;
    int rate = kRate;
};

// The plug-in driven only through its effect record, as a host does; the
// random generators it reads (the process-wide one and the voices' own) are
// seeded with fixed values, as it is created (for the draws its parts make
// then) and once it has been created.
class RecordHost {
public:
    explicit RecordHost(int largestBlock, const Sound& sound = {}) : rate_(sound.rate) {
        os::holdStartSeed(20240611u);
        // Created as the library's entry creates it; effClose deletes it.
        auto* synth = new Vesprain_c(&TestHost::callback);
        effect_ = synth->getAeffect();
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate_));
        dispatch(vst::effSetBlockSize, 0, largestBlock);
        dispatch(vst::effMainsChanged, 0, 1);
        if (!sound.multi.empty()) {
            EXPECT_GT(synth->loadBankProgramFile(sound.multi.c_str()), 0) << "cannot load " << sound.multi;
        } else if (sound.shapedEnvelope) {
            Part_c* amplitude =
                synth->productVoice(0).part(VesprainTone_c::kAdsfr0 + VesprainTone_c::kAmpEnvelopeSlot);
            amplitude->setInt(0, EnvADSFR_c::kATime, 30);
            amplitude->setInt(0, EnvADSFR_c::kDTime, 100);
            amplitude->setInt(0, EnvADSFR_c::kSLevel, 700);
            amplitude->setInt(0, EnvADSFR_c::kFTime, 0);
            amplitude->setInt(0, EnvADSFR_c::kRTime, 150);
        }
        os::seedRandom(20240611u);
        synth->voiceRandom().setSeed(977u);
        synth_ = synth;
    }
    ~RecordHost() {
        dispatch(vst::effMainsChanged, 0, 0);
        dispatch(vst::effClose);
        os::holdStartSeed(std::nullopt);
    }
    RecordHost(const RecordHost&) = delete;
    Vesprain_c& synth() { return *synth_; }
    RecordHost& operator=(const RecordHost&) = delete;

    // The host's transport plays from the first frame at `bpm` in 4/4,
    // advancing continuously: each block's time info holds the position of
    // its first frame.
    void playTransport(double bpm) { transportBpm_ = bpm; }

    // A host parameter, as a host's automation writes it.
    void setParameter(int index, float value) { effect_->setParameter(effect_, index, value); }

    // Renders the phrase in blocks whose sizes are taken from `sizes` in
    // turn; the left channel (and the right one into `right`).
    std::vector<float> render(const std::vector<Event>& events, int frames, const std::vector<int>& sizes,
                              std::vector<float>* right = nullptr) {
        std::vector<float> left(static_cast<std::size_t>(frames));
        if (right) right->assign(left.size(), 0.0f);
        std::size_t next = 0;
        for (int start = 0, call = 0; start < frames; ++call) {
            const int n = std::min(sizes[static_cast<std::size_t>(call) % sizes.size()], frames - start);
            if (transportBpm_ > 0.0) {
                host_.provideTime = true;
                vst::VstTimeInfo& t = host_.timeInfo;
                t = vst::VstTimeInfo{};
                t.samplePos = start;
                t.sampleRate = rate_;
                t.tempo = transportBpm_;
                // As hosts reckon it: seconds, then quarter notes.
                t.ppqPos = start / static_cast<double>(rate_) * transportBpm_ / 60.0;
                t.timeSigNumerator = 4;
                t.timeSigDenominator = 4;
                t.flags =
                    vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid | vst::kVstTransportPlaying;
            }
            std::vector<vst::VstMidiEvent> midi;
            for (; next < events.size() && events[next].frame < start + n; ++next) {
                vst::VstMidiEvent e{};
                e.type = vst::kVstMidiType;
                e.byteSize = sizeof(e);
                e.deltaFrames = events[next].frame - start;
                e.midiData[0] = static_cast<char>(events[next].status);
                e.midiData[1] = static_cast<char>(events[next].data1);
                e.midiData[2] = static_cast<char>(events[next].data2);
                midi.push_back(e);
            }
            if (!midi.empty()) {
                std::vector<char> storage(sizeof(vst::VstEvents) + midi.size() * sizeof(vst::VstEvent*));
                auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
                list->numEvents = static_cast<vst::VstInt32>(midi.size());
                // The record's array of two stands for as many as numEvents.
                vst::VstEvent** slots = list->events;
                for (std::size_t i = 0; i < midi.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
                dispatch(vst::effProcessEvents, 0, 0, list);
            }
            // The host's buffers hold exactly the block, as most hosts' do.
            std::vector<float> l(static_cast<std::size_t>(n)), r(l.size());
            float* outs[2] = {l.data(), r.data()};
            effect_->processReplacing(effect_, nullptr, outs, n);
            std::copy(l.begin(), l.end(), left.begin() + start);
            if (right) std::copy(r.begin(), r.end(), right->begin() + start);
            start += n;
        }
        return left;
    }

private:
    vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                            void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    // Settings of their own: no stored preset path loads a bank at resume,
    // so the instrument plays its init sound.
    testing_support::SettingsSandbox settings_;
    TestHost host_;
    TestHostScope scope_{host_};
    testing_support::ScriptedNotifier notifier_;
    os::ThreadRoleScope role_{os::ThreadRole::UserInterface};
    vst::AEffect* effect_ = nullptr;
    Vesprain_c* synth_ = nullptr;
    int rate_ = kRate;
    double transportBpm_ = 0.0;  // 0: no time info
};

double rms(const std::vector<float>& x, int from, int to) {
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

double decibels(double level) { return 20.0 * std::log10(std::max(level, 1e-12)); }

std::vector<float> renderPhrase(const std::vector<int>& sizes) {
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    RecordHost host(largest);
    return host.render(kPhrase, kPhraseFrames, sizes);
}

std::string describe(const std::vector<int>& sizes) {
    std::string text;
    for (int s : sizes) text += (text.empty() ? "" : ",") + std::to_string(s);
    return text;
}

TEST(ProductBlockSizes, EveryPositionOfEveryBlockSoundsAndTheMusicIsTheSameAtEverySize) {
    const std::vector<float> reference = renderPhrase({64});
    ASSERT_GT(decibels(rms(reference, kSoundingFrom, kSoundingUntil)), -40.0) << "the phrase is not audible";

    const std::vector<std::vector<int>> cases = {
        {1},
        {7},
        {64},
        {255},
        {256},
        {257},
        {300},
        {512},
        {1024},
        {4096},
        {kMaxBlockFrames},
        // Longer than the plug-in renders in one piece.
        {kMaxBlockFrames + 1000},
        // A host that changes its block size with every call.
        {1, 300, 7, 1024, 64, 4096, 257, 13, 255, 512, 3, 2000},
    };
    for (const std::vector<int>& sizes : cases) {
        SCOPED_TRACE(describe(sizes));
        const std::vector<float> out = renderPhrase(sizes);

        // Positions within a block, in at most 256 groups of neighbouring
        // positions: each group's level over every block while the notes
        // sound matches the reference's over the same frames.
        constexpr int kGroups = 256;
        std::vector<double> got(kGroups), expected(kGroups);
        for (int start = 0, call = 0; start < kPhraseFrames; ++call) {
            const int n = std::min(sizes[static_cast<std::size_t>(call) % sizes.size()], kPhraseFrames - start);
            for (int q = 0; q < n; ++q) {
                const int frame = start + q;
                if (frame < kSoundingFrom || frame >= kSoundingUntil) continue;
                const auto group = static_cast<std::size_t>(static_cast<std::int64_t>(q) * std::min(n, kGroups) / n);
                got[group] +=
                    static_cast<double>(out[static_cast<std::size_t>(frame)]) * out[static_cast<std::size_t>(frame)];
                expected[group] += static_cast<double>(reference[static_cast<std::size_t>(frame)]) *
                                   reference[static_cast<std::size_t>(frame)];
            }
            start += n;
        }
        for (std::size_t g = 0; g < got.size(); ++g) {
            if (expected[g] <= 0.0) continue;
            EXPECT_NEAR(10.0 * std::log10(got[g] / expected[g] + 1e-30), 0.0, 3.0) << "positions of group " << g;
        }

        // The level envelope (RMS over 1,024 frames) follows the reference's
        // wherever the reference sounds.
        for (int at = 0; at + 1024 <= kPhraseFrames; at += 1024) {
            const double expected = decibels(rms(reference, at, at + 1024));
            if (expected < -80.0) continue;
            EXPECT_NEAR(decibels(rms(out, at, at + 1024)), expected, 0.5) << "window at " << at;
        }

        // Every block size renders the same samples, but for the order in
        // which chunks of other lengths sum: the voices' parts carry their
        // control ticks across calls, and the layer's step clock, which cuts
        // the block where a step falls (frame 5,513 here), changes nothing.
        float worst = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - reference[i]));
        EXPECT_LT(worst, 2e-5f);
    }
}

// The fundamental frequency over frames [from, to), from the rising zero
// crossings (interpolated between samples) of a waveform with one per cycle.
double pitchHz(const std::vector<float>& x, int from, int to) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i) {
        const double a = x[static_cast<std::size_t>(i - 1)], b = x[static_cast<std::size_t>(i)];
        if (a >= 0.0 || b < 0.0) continue;
        const double at = (i - 1) + a / (a - b);
        if (first < 0.0) first = at;
        last = at;
        ++crossings;
    }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0.0;
}

// A held note whose pitch a controller moves: the layer smooths the
// controller in 64-frame steps of audio time, so the pitch glides the same
// way whatever the host's block size. Each case: the controller message, and
// the matrix route (source, destination, amount) it needs, if any.
TEST(ProductBlockSizes, ControllersGlideInAudioTimeAtEveryBlockSize) {
    using G = VesprainGlo_c;
    struct Case {
        const char* name;
        Event move;
        int source, destination, amount;
        double tolerance;       // of the swing
        bool sameAtEveryBlock;  // the pitch of block 64 in every window
    };
    constexpr int kMoveAt = 8192;
    constexpr int kFrames = kMoveAt + 12288;
    constexpr int kWindow = 256;
    const Case cases[] = {
        // The bend is taken at every control tick.
        {"pitch bend to its top", {kMoveAt, 0xE0, 0x7F, 0x7F}, G::kModNone, G::kModNone, 0, 0.01, true},
        // "Modulation Wheel" onto "Main Pitch", a quarter of its range: the
        // block-rate matrix sources are taken once per 64 frames of the
        // note, up to 64 frames after the layer's step.
        {"mod wheel onto the pitch", {kMoveAt, 0xB0, 1, 127}, 5, 46, 2500, 0.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](int block) {
            RecordHost host(block);
            if (c.source != G::kModNone) {
                G& glo = host.synth().layerGlobalPart();
                glo.setInt(0, G::kModSource0, c.source);
                glo.setInt(0, G::kModDest0, c.destination);
                glo.setInt(0, G::kModAmount0, c.amount);
            }
            const std::vector<Event> events = {{0, 0x90, 69, 100}, c.move};
            const std::vector<float> out = host.render(events, kFrames, {block});
            std::vector<double> cents;
            for (int at = kMoveAt - 2048; at + kWindow <= kFrames; at += kWindow)
                cents.push_back(1200.0 * std::log2(pitchHz(out, at, at + kWindow) / 440.0));
            return cents;
        };
        // Held at A4 before the move; then the pitch follows the layer's
        // smoothing, a step of k = 1400 / 44,100 of the way every 64 frames
        // from the move on, to where it settles: each window holds the mean
        // of the steps' pitches.
        const std::vector<double> settled = render(64);
        const double swing = settled.back();
        ASSERT_GT(std::fabs(swing), 150.0) << "the controller does not move the pitch";
        const double k = 1400.0 / kRate;
        for (int block : {64, 1, 7, 512}) {
            const std::vector<double> cents = block == 64 ? settled : render(block);
            ASSERT_EQ(cents.size(), settled.size());
            for (std::size_t w = 0; w < cents.size(); ++w) {
                const int start = kMoveAt - 2048 + static_cast<int>(w) * kWindow;
                double expected = 0.0;
                for (int t = start; t < start + kWindow; ++t)
                    if (t >= kMoveAt) expected += swing * (1.0 - std::pow(1.0 - k, (t - kMoveAt) / 64 + 1));
                expected /= kWindow;
                EXPECT_NEAR(cents[w], expected, c.tolerance * std::fabs(swing))
                    << "block " << block << ", window at " << start;
                if (c.sameAtEveryBlock) {
                    EXPECT_NEAR(cents[w], settled[w], 0.01) << "block " << block << ", window at " << start;
                }
            }
        }
    }
}

// The render of each block size against the render at 64 frames: the same
// samples, within a ten-thousandth of its peak.
template <class Render>
void expectSameSamplesAsBlock64(const std::vector<float>& reference, std::initializer_list<int> blocks,
                                Render&& render) {
    float peak = 0.0f;
    for (float x : reference) peak = std::max(peak, std::fabs(x));
    for (int block : blocks) {
        const std::vector<float> out = render(block);
        ASSERT_EQ(out.size(), reference.size());
        float worst = 0.0f;
        int at = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float d = std::fabs(out[i] - reference[i]);
            if (d > worst) worst = d, at = static_cast<int>(i);
        }
        EXPECT_LT(worst, 1e-4f * peak) << "block " << block << ", at frame " << at;
    }
}

// One note through a generator and a filter whose cutoff an envelope sweeps,
// with a level that ramps in and out: a host block of 1, 7 or 13 frames
// gives the samples of a block of 64. The parts carry each control tick
// across calls: its level ramp runs straight, and its cutoff and pan
// smoothing and the comb's delay glide step once; the noise draws its read
// position once per tick of the note. Each case: the generator kind
// ("Gen 0 Type") and the filter kind ("Var 0 Type").
TEST(ProductBlockSizes, RampsAndSweepsRenderTheSameSamplesAtEveryBlockSize) {
    using G = VesprainGlo_c;
    struct Case {
        const char* name;
        int generator, filter;
    };
    const Case cases[] = {
        {"analog into Silk", 0, 0},     {"wave table into Cream", 1, 1}, {"analog into Cream", 0, 1},
        {"wave table into Silk", 1, 0}, {"noise into Cream", 2, 1},      {"wave table into Scream", 1, 2},
        {"analog into Comb", 0, 3},
    };
    constexpr int kFrames = 16384;
    const std::vector<Event> note = {{0, 0x90, 48, 100}, {10000, 0x80, 48, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](int block) {
            RecordHost host(block);
            Vesprain_c& synth = host.synth();
            G& glo = synth.layerGlobalPart();
            glo.setInt(0, G::kGen0Type, c.generator);
            glo.setInt(0, G::kVar0Type, c.filter);
            synth.onParameterChanged(0, &glo, G::kVar0Type);  // the comb's rings are made
            VesprainTone_c& voice = synth.productVoice(0);
            Part_c* sweep = voice.part(VesprainTone_c::kAdsfr0 + 5);  // the first filter's envelope
            sweep->setInt(0, EnvADSFR_c::kATime, 120);
            sweep->setInt(0, EnvADSFR_c::kDTime, 90);
            sweep->setInt(0, EnvADSFR_c::kSLevel, 300);
            sweep->setInt(0, EnvADSFR_c::kFTime, 0);
            sweep->setInt(0, EnvADSFR_c::kRTime, 100);
            Part_c* moog = voice.part(VesprainTone_c::kMoog0);
            moog->setInt(0, FilterMoog_c::kType, FilterMoog_c::kLP24);
            moog->setInt(0, FilterMoog_c::kCutoffHz, 300);
            moog->setInt(0, FilterMoog_c::kResonancePercent, 40);
            Part_c* sv = voice.part(VesprainTone_c::kSv0);
            sv->setInt(0, FilterSV3_c::kCutoffHz, 300);
            sv->setInt(0, FilterSV3_c::kResonancePercent, 40);
            return host.render(note, kFrames, {block});
        };
        const std::vector<float> reference = render(64);
        float peak = 0.0f;
        for (float x : reference) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.01f) << "the note is not audible";
        expectSameSamplesAsBlock64(reference, {1, 7, 13}, render);
    }
}

// Voices whose first filter is a ladder running LP 24 or BP 24, or a
// state-variable filter running its mono layout, hand it to the layer, which
// runs them side by side (LP 24 ladders and state-variable filters four at a
// time where the build has vectors of four doubles, else two; BP 24 ladders
// two): a chord whose four notes start together (their filters run
// together), with a note started off the others' control grid (its filter
// run alone) and an envelope sweeping each filter's cutoff, renders the sum
// of its notes rendered one at a time (up to the rounding of adding them),
// and the same samples at every block size.
TEST(ProductBlockSizes, VoicesFiltersRunSideBySideRenderWhatEachRendersAlone) {
    using G = VesprainGlo_c;
    struct Case {
        const char* name;
        int kind;      // "Var 0 Type": 0 the ladder, 1 the state-variable filter
        int response;  // the ladder's type, or the state-variable filter's "SV 0 Type" x 2 + "SV 0 Mode"
    };
    const Case cases[] = {{"ladder LP 24", 0, FilterMoog_c::kLP24},
                          {"ladder BP 24", 0, FilterMoog_c::kBP24},
                          {"state-variable LP 24", 1, 2 * 0 + 1},
                          {"state-variable BR 12", 1, 2 * 3 + 0}};
    constexpr int kFrames = 12288;
    const std::vector<Event> chord = {{0, 0x90, 48, 100},    {0, 0x90, 55, 90},     {0, 0x90, 60, 80},
                                      {0, 0x90, 64, 70},     {1003, 0x90, 67, 100}, {9000, 0x80, 48, 0},
                                      {9000, 0x80, 55, 0},   {9000, 0x80, 60, 0},   {9000, 0x80, 64, 0},
                                      {9000, 0x80, 67, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](const std::vector<Event>& events, int block) {
            RecordHost host(block);
            Vesprain_c& synth = host.synth();
            // One analog generator into the first filter slot, the second slot off.
            G& glo = synth.layerGlobalPart();
            glo.setInt(0, G::kGen0Type, 0);
            glo.setInt(0, G::kGen0Route, 0);
            glo.setInt(0, G::kVar0Type, c.kind);
            glo.setInt(0, G::kVar0On, 1);
            glo.setInt(0, G::kVar1On, 0);
            VesprainTone_c& voice = synth.productVoice(0);
            Part_c* sweep = voice.part(VesprainTone_c::kAdsfr0 + 5);  // the first filter's envelope
            sweep->setInt(0, EnvADSFR_c::kATime, 120);
            sweep->setInt(0, EnvADSFR_c::kDTime, 90);
            sweep->setInt(0, EnvADSFR_c::kSLevel, 300);
            if (c.kind == 0) {
                Part_c* moog = voice.part(VesprainTone_c::kMoog0);
                moog->setInt(0, FilterMoog_c::kType, c.response);
                moog->setInt(0, FilterMoog_c::kCutoffHz, 400);
                moog->setInt(0, FilterMoog_c::kResonancePercent, 60);
            } else {
                // The layer's rule gives the filter its type.
                glo.setInt(0, G::kSv0Type, c.response / 2);
                glo.setInt(0, G::kSv0Mode, c.response % 2);
                synth.onParameterChanged(0, &glo, G::kSv0Type);
                Part_c* stateVariable = voice.part(VesprainTone_c::kSv0);
                EXPECT_EQ(stateVariable->getInt(0, FilterSV3_c::kType), c.response + 1);
                stateVariable->setInt(0, FilterSV3_c::kCutoffHz, 900);
                stateVariable->setInt(0, FilterSV3_c::kResonancePercent, 70);
            }
            return host.render(events, kFrames, {block});
        };
        const std::vector<float> together = render(chord, 64);
        std::vector<float> sum(together.size(), 0.0f);
        for (const int key : {48, 55, 60, 64, 67}) {
            std::vector<Event> one;
            for (const Event& e : chord)
                if (e.data1 == key) one.push_back(e);
            const std::vector<float> alone = render(one, 64);
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += alone[i];
        }
        float peak = 0.0f;
        float worst = 0.0f;
        for (std::size_t i = 0; i < sum.size(); ++i) {
            peak = std::max(peak, std::fabs(sum[i]));
            worst = std::max(worst, std::fabs(together[i] - sum[i]));
        }
        ASSERT_GT(peak, 0.01f) << "the chord is not audible";
        EXPECT_LT(worst, 1e-5f * peak);
        expectSameSamplesAsBlock64(together, {1, 7, 13, 300}, [&](int block) { return render(chord, block); });
    }
}

// Voices that draw random numbers while they render: each note overlaps the
// others, starting and ending off the 64-frame grid, so that with a shared
// generator the voices' draws would interleave one way at one block size and
// another way at the next. Each case sets the patch up on a host.
TEST(ProductBlockSizes, VoicesDrawingRandomNumbersRenderTheSameSamplesAtEveryBlockSize) {
    using G = VesprainGlo_c;
    struct Case {
        const char* name;
        void (*patch)(Vesprain_c&);
        std::vector<Event> events;  // empty: the chord below
    };
    // Short notes in a row, each voice ending long before the next starts:
    // the pool's voices are taken in turn, so the later notes play voices
    // that played before.
    std::vector<Event> row;
    for (int k = 0; k < 40; ++k) {
        const auto key = static_cast<unsigned char>(48 + k % 12);
        row.push_back({101 + 997 * k, 0x90, key, 100});
        row.push_back({101 + 997 * k + 411, 0x80, key, 0});
    }
    const Case cases[] = {
        // "Gen 0 Type" noise: every control tick jumps to a random read position.
        {"noise chord", [](Vesprain_c& synth) { synth.layerGlobalPart().setInt(0, G::kGen0Type, 2); }, {}},
        // Analog generators with "AnaDri" at its top, free-running: a voice's
        // next note goes on from the phase where its last one ended.
        {"drifting analog voices played again",
         [](Vesprain_c& synth) {
             synth.layerGlobalPart().setInt(0, G::kAnaDri, 10000);
             for (int v = 0; v < Vesprain_c::kVoices; ++v)
                 synth.productVoice(v).part(VesprainTone_c::kAnalog0)->setInt(0, OscAnalog3_c::kFreeRun, 1);
         },
         row},
    };
    constexpr int kFrames = 42000;
    const std::vector<Event> chord = {{101, 0x90, 48, 100}, {1203, 0x90, 55, 90},  {2999, 0x90, 60, 80},
                                      {9001, 0x80, 55, 0},  {11111, 0x90, 55, 70}, {15013, 0x80, 48, 0},
                                      {16385, 0x80, 60, 0}, {17777, 0x80, 55, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](int block) {
            RecordHost host(block);
            c.patch(host.synth());
            return host.render(c.events.empty() ? chord : c.events, kFrames, {block});
        };
        const std::vector<float> reference = render(64);
        float peak = 0.0f;
        for (float x : reference) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.01f) << "the chord is not audible";
        expectSameSamplesAsBlock64(reference, {1, 7, 1024}, render);
    }
}

// Parts that follow the host's tempo while its transport plays: their steps
// land on the same sample at every block size, with the notes off the
// 64-frame grid and the host's position taken afresh with every block. Each
// case sets the patch up on a host.
TEST(ProductBlockSizes, TempoSyncedStepsLandOnTheSameSampleAtEveryBlockSize) {
    using G = VesprainGlo_c;
    struct Case {
        const char* name;
        void (*patch)(Vesprain_c&);
        // Frames where the steps let the chord through and where they hold it back.
        int openFrom, openTo, closedFrom, closedTo;
    };
    const Case cases[] = {
        // A step gate of sixteenth notes (5,512.5 frames at 120 bpm) in the
        // layer's first effect slot, closing its steps fully.
        {"gate",
         [](Vesprain_c& synth) {
             G& glo = synth.layerGlobalPart();
             for (auto [index, value] : {std::pair{G::kEff0Type, +VesprainInst_c::kGator}, std::pair{G::kEff0On, 1}}) {
                 glo.setInt(0, index, value);
                 synth.onParameterChanged(0, &glo, index);
             }
             Part_c* gate = synth.layer(0).instance(VesprainInst_c::kGator, 0);
             gate->setInt(0, Gator_c::kWet, 100);
         },
         // The left pattern opens the even steps; each step begins a tenth
         // of a step early: step 1 from frame 4,961, step 2 from 10,474.
         2000, 4900, 5300, 10400},
    };
    constexpr int kFrames = 40000;
    const std::vector<Event> chord = {{101, 0x90, 48, 100}, {1203, 0x90, 55, 90},  {12999, 0x90, 60, 80},
                                      {22051, 0x80, 55, 0}, {23111, 0x90, 55, 70}, {30013, 0x80, 48, 0},
                                      {31385, 0x80, 60, 0}, {33777, 0x80, 55, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto render = [&](int block) {
            RecordHost host(block);
            c.patch(host.synth());
            host.playTransport(120.0);
            return host.render(chord, kFrames, {block});
        };
        const std::vector<float> reference = render(64);
        float peak = 0.0f;
        for (float x : reference) peak = std::max(peak, std::fabs(x));
        ASSERT_GT(peak, 0.01f) << "the chord is not audible";
        EXPECT_LT(rms(reference, c.closedFrom, c.closedTo), 0.01 * rms(reference, c.openFrom, c.openTo))
            << "the steps do not shape the chord";
        expectSameSamplesAsBlock64(reference, {1, 7, 1024}, render);
    }
}

// The largest difference between two renders of equal length.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b, int& at) {
    float worst = 0.0f;
    at = -1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (const float d = std::fabs(a[i] - b[i]); d > worst) worst = d, at = static_cast<int>(i);
    return worst;
}

// A flick of the mod wheel, "Modulation Wheel" onto "Main Amp" at -0.9,
// up and back within 60 ms at frames off the 64-frame grid, over a held
// note. The block-rate sources are taken where each 64-frame step of the
// note begins, the wheel's own smoothing steps every 64 frames of audio, and
// every event at its frame: each host block size gives block 64's samples.
// The level follows 1 - 0.9 w, the wheel's smoothed value w stepping a
// share k = 1,400 / 44,100 of the way every 64 frames (taken up to 64 frames
// later), over the 256-frame windows of the move.
TEST(ProductBlockSizes, ModWheelFlickOntoTheLevelIsTheSameAtEveryBlockSize) {
    using G = VesprainGlo_c;
    constexpr int kUp = 8237, kDown = kUp + 2646, kFrames = 20480, kWindow = 256;
    auto render = [&](int block, bool flick) {
        RecordHost host(block);
        G& glo = host.synth().layerGlobalPart();
        glo.setInt(0, G::kModSource0, 5);
        glo.setInt(0, G::kModDest0, 45);
        glo.setInt(0, G::kModAmount0, -9000);
        std::vector<Event> events = {{0, 0x90, 57, 100}};
        if (flick) events.insert(events.end(), {{kUp, 0xB0, 1, 127}, {kDown, 0xB0, 1, 0}});
        return host.render(events, kFrames, {block});
    };
    const std::vector<float> reference = render(64, true);
    for (int block : {1, 7, 1024, 4096}) {
        int at = -1;
        EXPECT_LT(largestDifference(render(block, true), reference, at), 1e-5f) << "block " << block << " at frame " << at;
    }

    const std::vector<float> held = render(64, false);
    const double k = 1400.0 / kRate;
    std::vector<double> wheel(kFrames, 0.0);
    double w = 0.0;
    for (int t = 0; t < kFrames; ++t) {
        if (t >= kUp && (t - kUp) % 64 == 0) w += k * ((t < kDown ? 1.0 : 0.0) - w);
        wheel[static_cast<std::size_t>(t)] = w;
    }
    for (int at = kUp - kWindow; at + kWindow <= kDown + 4096; at += kWindow) {
        double gain = 0.0;
        for (int t = at; t < at + kWindow; ++t) gain += 1.0 - 0.9 * wheel[static_cast<std::size_t>(std::max(t - 32, 0))];
        gain /= kWindow;
        EXPECT_NEAR(rms(reference, at, at + kWindow) / rms(held, at, at + kWindow), gain, 0.03) << "window at " << at;
    }
}

// A jumping LFO onto the pitch: "LFO 1" at 20 Hz as a square, a saw or a
// sample and hold, onto "Main Pitch" by an octave either way. Each jump
// lands on its control tick at every host block size, also when a call
// begins inside the last tick before it (the generators take the pitch of
// each tick, that one's included).
TEST(ProductBlockSizes, JumpingLfoStepsLandOnTheirTickAtEveryBlockSize) {
    using G = VesprainGlo_c;
    constexpr int kFrames = 16384;
    for (int wave : {LFOSimp_c::kSquare, LFOSimp_c::kSawtooth, LFOSimp_c::kSampleAndHold}) {
        SCOPED_TRACE("waveform " + std::to_string(wave));
        auto render = [&](int block) {
            RecordHost host(block);
            G& glo = host.synth().layerGlobalPart();
            glo.setInt(0, G::kModSource0, 13);
            glo.setInt(0, G::kModDest0, 46);
            glo.setInt(0, G::kModAmount0, 2500);
            Part_c* lfo = host.synth().productVoice(0).part(VesprainTone_c::kLfo0);
            lfo->setInt(0, AdvLFO_c::kWaveform, wave);
            lfo->setInt(0, AdvLFO_c::kFrequency, 2000);
            return host.render({{101, 0x90, 57, 100}}, kFrames, {block});
        };
        const std::vector<float> reference = render(64);
        for (int block : {1, 7, 13}) {
            int at = -1;
            EXPECT_LT(largestDifference(render(block), reference, at), 1e-5f) << "block " << block << " at frame " << at;
        }
    }
}

// A note of the init sound released at each of the first 52 frames of a
// host block, in blocks of 1 to 16, 256 and 512 frames: the voice falls
// along its release to silence and never jumps there sooner. The amplitude
// envelope's release of 1 ms falls from the held level to nothing in five
// control ticks of 8 frames, a fortieth of the level a frame; the
// generator's own envelope releases over 10 s, so that it stays put
// meanwhile. Played as a square wave without a filter, each released note
// over a held one gives the level at nearly every frame; between two
// neighbouring frames it never falls by more than a fortieth and a little.
// The voice's last tick straddles a render call at many of these places,
// and the voice is freed at its end: none is left in the pool. The notes
// follow one another, each on the voice the one before has freed.
TEST(ProductBlockSizes, ReleasedVoiceFallsAlongItsReleaseWhereverTheBlocksEnd) {
    using G = VesprainGlo_c;
    constexpr int kOffsets = 52;
    constexpr int kHeldFrames = 700;  // the attack and decay take 1 ms each
    constexpr int kAfter = 300;
    std::vector<int> blocks;
    for (int b = 1; b <= 16; ++b) blocks.push_back(b);
    blocks.push_back(256);
    blocks.push_back(512);
    auto squareWave = [](RecordHost& host) {
        Vesprain_c& synth = host.synth();
        G& glo = synth.layerGlobalPart();
        glo.setInt(0, G::kGen0Type, 0);
        glo.setInt(0, G::kVar0On, 0);
        VesprainTone_c& voice = synth.productVoice(0);
        voice.part(VesprainTone_c::kAnalog0)->setInt(0, OscAnalog3_c::kWaveform, 100);
        voice.part(VesprainTone_c::kAdsfr0)->setInt(0, EnvADSFR_c::kRTime, 10000);
    };
    for (int block : blocks) {
        SCOPED_TRACE("block " + std::to_string(block));
        // Note i is let go i frames into a block that begins at (i + 1) x
        // period, held for kHeldFrames before.
        const int period = block * ((kHeldFrames + kAfter + kOffsets + block - 1) / block);
        const int frames = (kOffsets + 1) * period;
        std::vector<Event> events;
        for (int i = 0; i < kOffsets; ++i) {
            const int off = (i + 1) * period + i;
            events.push_back({off - kHeldFrames, 0x90, 36, 100});
            events.push_back({off, 0x80, 36, 0});
        }
        RecordHost host(block, Sound{false, {}, kRate});
        squareWave(host);
        const std::vector<float> out = host.render(events, frames, {block});
        EXPECT_EQ(host.synth().noteTable().inUseCount(), 0u) << "voices left in the pool";

        RecordHost heldHost(block, Sound{false, {}, kRate});
        squareWave(heldHost);
        const std::vector<float> held = heldHost.render({{0, 0x90, 36, 100}}, kHeldFrames + kAfter + kOffsets, {block});
        float peak = 0.0f;
        for (int t = kHeldFrames - 300; t < kHeldFrames; ++t) peak = std::max(peak, std::fabs(held[t]));
        ASSERT_GT(peak, 0.01f) << "the note is not audible";

        for (int i = 0; i < kOffsets; ++i) {
            const int on = (i + 1) * period + i - kHeldFrames;
            double largestFall = 0.0;
            int fallAt = -1;
            double gain = 1.0;
            for (int t = kHeldFrames; t < kHeldFrames + kAfter; ++t) {
                const bool measured = std::fabs(held[t]) >= 0.5f * peak && std::fabs(held[t - 1]) >= 0.5f * peak;
                const double now = out[on + t] / static_cast<double>(held[t]);
                if (measured && gain - now > largestFall) largestFall = gain - now, fallAt = t - kHeldFrames;
                gain = now;
            }
            EXPECT_LT(largestFall, 1.0 / 40.0 + 0.005)
                << "note-off " << i << " frames into a block; the level falls " << fallAt << " frames after it";
            EXPECT_LT(std::fabs(gain), 1e-4) << "note-off " << i << ": no silence after the release";
        }
    }
}

// Every multi of the factory bank plays a phrase with the host's transport
// running: short notes whose voices end and are taken again by later notes
// (the bank's analog generators run free, so a voice's next note starts
// where its last one stopped), a held chord that the arpeggiating multi
// plays in steps, a bend and a mod-wheel move over it, and short notes
// again. Every host block size renders the samples of a block of 64, on
// both channels, within 1e-5 of full scale.
std::vector<Event> bankPhrase() {
    std::vector<Event> phrase;
    auto note = [&phrase](int at, int length, int key, int velocity) {
        phrase.push_back({at, 0x90, static_cast<unsigned char>(key), static_cast<unsigned char>(velocity)});
        phrase.push_back({at + length, 0x80, static_cast<unsigned char>(key), 0});
    };
    for (int k = 0; k < 12; ++k) note(101 + 3001 * k, 1500 + 37 * k, 48 + 7 * k % 25, 70 + 4 * k);
    for (int key : {55, 60, 64}) note(40000, 40000, key, 90);
    for (int step = 1; step <= 8; ++step) {
        const int bend = 8192 + step * 1023;
        phrase.push_back({48000 + 701 * step, 0xE0, static_cast<unsigned char>(bend & 0x7F),
                          static_cast<unsigned char>(bend >> 7)});
    }
    phrase.push_back({58001, 0xE0, 0, 64});
    phrase.push_back({60003, 0xB0, 1, 100});
    phrase.push_back({70005, 0xB0, 1, 0});
    for (int k = 0; k < 8; ++k) note(82000 + 2501 * k, 1200 + 53 * k, 50 + 5 * k % 19, 100);
    std::stable_sort(phrase.begin(), phrase.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    return phrase;
}

const std::filesystem::path kBankFolder =
    std::filesystem::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks" / "Ambient Sounds";

std::vector<std::string> bankMultis() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kBankFolder))
        if (entry.is_regular_file() && entry.path().extension() == ".fxp") names.push_back(entry.path().stem());
    Disk_c::sortNames(names);
    return names;
}

// Host block sizes the factory multis' renders are compared at, beside the
// reference's. The size that changes at every call meets sizes from 1 to
// 4,096 in one render; under the sanitizers, which run these renders ten
// times and more slower, it stands for the rest, each of which the regular
// build renders on its own.
std::vector<std::vector<int>> bankBlockSizes(std::vector<std::vector<int>> sizes) {
#ifdef ZARVEL_SANITIZED_BUILD
    sizes.clear();
#endif
    sizes.push_back({1, 300, 7, 1024, 64, 4096, 257, 13, 255, 512, 3, 2000});
    return sizes;
}

class FactoryMultiAtEveryBlockSize : public ::testing::TestWithParam<std::string> {};

TEST_P(FactoryMultiAtEveryBlockSize, RendersTheSamplesOfBlock64) {
    constexpr int kFrames = 110250;  // 2.5 s
    const std::vector<Event> phrase = bankPhrase();
    const std::string multi = (kBankFolder / (GetParam() + ".fxp")).string();
    auto render = [&](const std::vector<int>& sizes, std::vector<float>& right) {
        RecordHost host(*std::max_element(sizes.begin(), sizes.end()), Sound{false, multi, kRate});
        host.playTransport(120.0);
        return host.render(phrase, kFrames, sizes, &right);
    };
    std::vector<float> referenceRight;
    const std::vector<float> reference = render({64}, referenceRight);
    float peak = 0.0f;
    for (float x : reference) peak = std::max(peak, std::fabs(x));
    ASSERT_GT(peak, 0.01f) << "the phrase is not audible";

    for (const std::vector<int>& sizes : bankBlockSizes({{1}, {7}, {1000}, {1024}, {4096}})) {
        std::vector<float> right;
        const std::vector<float> left = render(sizes, right);
        float worst = 0.0f;
        int at = 0;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const float d = std::max(std::fabs(left[i] - reference[i]), std::fabs(right[i] - referenceRight[i]));
            if (d > worst) worst = d, at = static_cast<int>(i);
        }
        EXPECT_LT(worst, 1e-5f) << "blocks " << describe(sizes) << ", at frame " << at;
    }
}

// A chord, a silence long enough for every layer to fall silent and stop
// rendering (the bank's reverbs ring for up to 13 s), and the chord again:
// the layers' effects (the choruses', phasers' and flangers' sweeps, the
// reverbs' swings, the gate's pattern, the crusher's divider) meet the
// second chord where audio time has brought them. The reference is block 64
// with the layers made to render throughout the silence; the layers that
// skip it render the same samples, at every host block size.
class FactoryMultiAfterSilence : public ::testing::TestWithParam<std::string> {};

TEST_P(FactoryMultiAfterSilence, MeetsItsEffectsWhereAudioTimeLeftThem) {
    constexpr int kAgain = 30 * kRate + 3001;
    constexpr int kFrames = kAgain + kRate;
    std::vector<Event> phrase;
    for (int at : {101, kAgain})
        for (int key : {55, 60, 64}) {
            phrase.push_back({at, 0x90, static_cast<unsigned char>(key), 100});
            phrase.push_back({at + 11025, 0x80, static_cast<unsigned char>(key), 0});
        }
    std::stable_sort(phrase.begin(), phrase.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    const std::string multi = (kBankFolder / (GetParam() + ".fxp")).string();
    auto render = [&](const std::vector<int>& sizes, bool renderWhileSilent, std::vector<float>& right) {
        RecordHost host(*std::max_element(sizes.begin(), sizes.end()), Sound{false, multi, kRate});
        host.playTransport(120.0);
        for (int layer = 0; layer < 4; ++layer) host.synth().layer(layer).setRenderWhileSilent(renderWhileSilent);
        return host.render(phrase, kFrames, sizes, &right);
    };
    {
        // Every layer has fallen silent before the second chord.
        RecordHost host(64, Sound{false, multi, kRate});
        host.playTransport(120.0);
        host.render(phrase, kAgain - 64, {64});
        for (int layer = 0; layer < 4; ++layer)
            ASSERT_FALSE(host.synth().layer(layer).isActive()) << "layer " << layer << " still sounds";
    }
    std::vector<float> referenceRight;
    const std::vector<float> reference = render({64}, true, referenceRight);
    float peak = 0.0f;
    for (int i = kAgain; i < kFrames; ++i) peak = std::max(peak, std::fabs(reference[static_cast<std::size_t>(i)]));
    ASSERT_GT(peak, 0.01f) << "the second chord is not audible";

    for (const std::vector<int>& sizes : bankBlockSizes({{64}, {1}, {7}, {1000}, {4096}})) {
        std::vector<float> right;
        const std::vector<float> left = render(sizes, false, right);
        float worst = 0.0f;
        int at = 0, first = -1;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const float d = std::max(std::fabs(left[i] - reference[i]), std::fabs(right[i] - referenceRight[i]));
            if (d > worst) worst = d, at = static_cast<int>(i);
            if (d > 1e-5f && first < 0) first = static_cast<int>(i);
        }
        EXPECT_LT(worst, 1e-5f) << "blocks " << describe(sizes) << ", at frame " << at << ", first above 1e-5 at "
                                << first;
    }
}

INSTANTIATE_TEST_SUITE_P(AmbientSounds, FactoryMultiAfterSilence, ::testing::ValuesIn(bankMultis()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return "Multi" + name;
                         });

INSTANTIATE_TEST_SUITE_P(AmbientSounds, FactoryMultiAtEveryBlockSize, ::testing::ValuesIn(bankMultis()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return "Multi" + name;
                         });

}  // namespace
