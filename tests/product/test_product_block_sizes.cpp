// The instrument as a host drives it through its effect record, at every
// block size a host uses: each position of every block carries the sound,
// and the music sounds the same whatever the host's block size: the same
// level envelope, and where the blocks start on the voices' 8-frame control
// ticks, the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "modules/modulators/EnvADSFR.h"
#include "platform/os/Random.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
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

// The plug-in driven only through its effect record, as a host does; the
// random generators it reads (the process-wide one and the voices' own) are
// seeded with fixed values once it has been created.
class RecordHost {
public:
    explicit RecordHost(int largestBlock) {
        // Created as the library's entry creates it; effClose deletes it.
        auto* synth = new Vesprain_c(&TestHost::callback);
        effect_ = synth->getAeffect();
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        dispatch(vst::effSetBlockSize, 0, largestBlock);
        dispatch(vst::effMainsChanged, 0, 1);
        Part_c* amplitude = synth->productVoice(0).part(VesprainTone_c::kAdsfr0 + VesprainTone_c::kAmpEnvelopeSlot);
        amplitude->setInt(0, EnvADSFR_c::kATime, 30);
        amplitude->setInt(0, EnvADSFR_c::kDTime, 100);
        amplitude->setInt(0, EnvADSFR_c::kSLevel, 700);
        amplitude->setInt(0, EnvADSFR_c::kFTime, 0);
        amplitude->setInt(0, EnvADSFR_c::kRTime, 150);
        os::seedRandom(20240611u);
        synth->voiceRandom().setSeed(977u);
    }
    ~RecordHost() {
        dispatch(vst::effMainsChanged, 0, 0);
        dispatch(vst::effClose);
    }
    RecordHost(const RecordHost&) = delete;
    RecordHost& operator=(const RecordHost&) = delete;

    // Renders the phrase in blocks whose sizes are taken from `sizes` in
    // turn; the left channel.
    std::vector<float> render(const std::vector<Event>& events, int frames, const std::vector<int>& sizes) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        std::size_t next = 0;
        for (int start = 0, call = 0; start < frames; ++call) {
            const int n = std::min(sizes[static_cast<std::size_t>(call) % sizes.size()], frames - start);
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

        // Blocks that all begin on the voices' 8-frame control ticks render
        // the same samples, but for two things: chunks of other lengths sum
        // in another order, and the layer's step clock cuts the block where
        // a step falls (frame 5,513 here), so that the voices' parts start
        // their control ticks there afresh until the next cut, which comes
        // at another frame for each block size (up to 3e-4 apart around it).
        const bool onTicks = std::all_of(sizes.begin(), sizes.end(), [](int n) { return n % 8 == 0; });
        if (!onTicks) continue;
        float worst = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::fabs(out[i] - reference[i]));
        EXPECT_LT(worst, 1e-3f);
    }
}

}  // namespace
