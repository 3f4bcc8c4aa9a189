// The layer with arpeggiator and chord memory as a whole: a plain layer
// when both are off, the sustain pedal across channels, and no note left
// sounding after any sequence of playing and parameter changes, also while
// the parameters are written from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LayerFixture.h"
#include "platform/os/ThreadRole.h"

namespace {

using layer_test::SeqLayerTest;
using layer_test::SeqLayerTestSynth;
using C = ChordMem_c;
using S = StepSeq_c;

class LayerWithSeqTest : public SeqLayerTest {
protected:
    static constexpr int kKeyChannels = 2;

    // A random pattern of velocities, ties and rests.
    static std::string randomStepData(std::mt19937& rng) {
        std::string text(S::kStepDataLength, '\0');
        text[0] = 1;
        text[1] = static_cast<char>(17);
        for (int i = 0; i < S::kPatternSteps; ++i) {
            const unsigned r = rng() % 10;
            const int v = r == 0 ? S::kRest : r == 1 ? S::kTie : 1 + static_cast<int>(rng() % 127);
            text[static_cast<std::size_t>(2 + 2 * i)] = static_cast<char>(61);
            text[static_cast<std::size_t>(3 + 2 * i)] = static_cast<char>(v + 1);
        }
        return text;
    }

    // One random parameter write into a layer's row of the arpeggiator or
    // the chord memory.
    void randomWrite(std::mt19937& rng, int row) {
        switch (rng() % 12) {
            case 0:
            case 1:
            case 2:
                setArp(S::kMode, static_cast<int>(rng() % 11), row);
                break;
            case 3:
                setArp(S::kResolution, 9 + static_cast<int>(rng() % 10), row);  // 1/8* .. 1/64
                break;
            case 4:
                setArp(S::kLength, 2 + static_cast<int>(rng() % 31), row);
                break;
            case 5:
                setArp(S::kOctaves, 1 + static_cast<int>(rng() % 4), row);
                break;
            case 6:
                setArp(rng() % 2 ? S::kSwing : S::kNoteLength, static_cast<int>(rng() % 101), row);
                break;
            case 7:
                setArpText(S::kStepData, randomStepData(rng), row);
                break;
            case 8:
                setArp(S::kRestart, static_cast<int>(rng() % 2), row);
                break;
            case 9:
                if (rng() % 2)
                    setChord(C::kOnOff, static_cast<int>(rng() % 2), row);
                else
                    setChord(C::kMode, static_cast<int>(rng() % 3), row);
                break;
            case 10:
                setChord(C::kPolyphony, static_cast<int>(rng() % 9), row);
                break;
            default:
                setChord(C::kFirstNote + 2 * static_cast<int>(rng() % 8), 40 + static_cast<int>(rng() % 48), row);
                break;
        }
    }

    // Keys the test holds, per layer and channel.
    std::vector<bool>& down(int l, int channel) {
        return keysDown[static_cast<std::size_t>(l * kKeyChannels + channel)];
    }

    void releaseEverything() {
        runTo(now + 64);  // events already queued come first
        for (int l = 0; l < SeqLayerTestSynth::kLayers; ++l)
            for (int channel = 0; channel < kKeyChannels; ++channel) {
                for (int key = 0; key < 128; ++key)
                    if (down(l, channel)[static_cast<std::size_t>(key)]) release(now, key, l, channel);
                down(l, channel).assign(128, false);
                at(now, 0xB0 | channel, 64, 0, l);  // sustain pedal up
            }
        runTo(now + 64);
    }

    // Longer than the longest note the arpeggiator can still be ending: 32
    // tied steps of a dotted eighth with full swing, 18 s at 120 BPM.
    void playOut() {
        transport(false, 0.0, 120.0);
        runTo(now + static_cast<long long>(60.0 * kRate), 8192);
    }

    std::array<std::vector<bool>, SeqLayerTestSynth::kLayers * kKeyChannels> keysDown{
        std::vector<bool>(128), std::vector<bool>(128), std::vector<bool>(128), std::vector<bool>(128)};
};

TEST_F(LayerWithSeqTest, WithBothOffItPlaysAsAPlainLayer) {
    press(100, 60, 90, 0, 2);
    release(300, 60, 0, 2);
    runTo(512);
    const std::vector<Call> on = calls('+');
    const std::vector<Call> off = calls('-');
    ASSERT_EQ(on.size(), 1u);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(on[0].key, 60);
    EXPECT_EQ(on[0].velocity, 90);
    EXPECT_EQ(on[0].channel, 2);
    EXPECT_EQ(on[0].frame, 100);
    EXPECT_EQ(off[0].key, 60);
    EXPECT_EQ(off[0].channel, 2);
    EXPECT_EQ(off[0].frame, 300);
}

// Held-back note-offs of every channel go when the pedal of any one channel
// goes up.
TEST_F(LayerWithSeqTest, PedalUpOnOneChannelReleasesTheHeldBackNotesOfAll) {
    at(0, 0xB1, 64, 127);
    at(0, 0xB2, 64, 127);
    press(10, 60, 100, 0, 1);
    press(10, 62, 100, 0, 2);
    release(20, 60, 0, 1);
    release(20, 62, 0, 2);
    runTo(512);
    ASSERT_EQ(synth->heldVoices(0), 2);
    at(now, 0xB2, 64, 0);
    runTo(now + 64);
    EXPECT_EQ(synth->heldVoices(0), 0);
}

// Switching the layer off (as a loader does) stops its voices and rewinds
// the arpeggiator; the keys it held are forgotten.
TEST_F(LayerWithSeqTest, SwitchingTheLayerOffStopsAndRewindsTheArpeggiator) {
    setArp(S::kMode, S::kModeUp);
    press(0, 60);
    press(0, 64);
    runTo(static_cast<long long>(2.2 * 44100 / 8));
    ASSERT_EQ(arp().currentStep(), 2);
    std::thread loader([&] { layer().setActive(false); });
    loader.join();
    EXPECT_FALSE(arp().isRunning());
    EXPECT_EQ(arp().currentStep(), 0);
    EXPECT_EQ(arp().heldCount(), 0);
    EXPECT_EQ(synth->heldVoices(0), 0);
    layer().setActive(true);
    press(now, 67);
    runTo(now + 64);
    EXPECT_EQ(keys('+').back(), 67);
}

// A long random run of key presses and releases on two layers and two
// channels, sustain pedals, changes of every mode and setting of the
// arpeggiator and the chord memory, tempo changes, transport starts, stops
// and jumps, in blocks of any size: once every key and pedal is up and the
// arpeggios have run out, no voice is left held.
// A pasted pattern plays at once on the layer it was pasted into, whether
// pasted directly or through the arpeggiator's "File IO" commands.
TEST_F(LayerWithSeqTest, APastedPatternTakesEffectOnTheOtherLayer) {
    const os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    std::mt19937 rng(7);
    for (const bool throughFileIo : {false, true}) {
        SCOPED_TRACE(throughFileIo ? "File IO" : "module manager");
        const std::string pattern = randomStepData(rng);
        setArpText(S::kStepData, pattern, 0);
        if (throughFileIo) {
            setArp(S::kFileIo, 2, 0);  // Copy
            setArp(S::kFileIo, 3, 1);  // Paste
            synth->processIdleCommands();
        } else {
            ASSERT_TRUE(synth->moduleManager().copyModule(&arp(0), 0));
            ASSERT_TRUE(synth->moduleManager().pasteModule(&arp(0), 1));
        }
        for (int i = 0; i < S::kPatternSteps; ++i)
            EXPECT_EQ(arp(1).stepValue(i), static_cast<unsigned char>(pattern[3 + 2 * i]) - 1) << "step " << i;
    }
}

TEST_F(LayerWithSeqTest, RandomPlayingLeavesNothingSoundingOnceEveryKeyIsUp) {
    const char* seeds = std::getenv("ZARVEL_SEQ_SEEDS");  // more seeds for a longer search
    const unsigned runs = seeds ? static_cast<unsigned>(std::atoi(seeds)) : 4;
    for (unsigned seed = 21; seed < 21 + runs; ++seed) {
        std::mt19937 rng(seed);
        long long last = now;  // events keep their order in time
        bool playing = false;
        double tempo = 120.0;
        const std::size_t playedBefore = calls('+', 0).size() + calls('+', 1).size();
        transport(false, 0.0, tempo);
        for (int action = 0; action < 4000; ++action) {
            const int l = static_cast<int>(rng() % SeqLayerTestSynth::kLayers);
            const int channel = static_cast<int>(rng() % kKeyChannels);
            std::vector<bool>& keys = down(l, channel);
            last = std::max(last, now + static_cast<long long>(rng() % 64));
            const unsigned what = rng() % 100;
            if (what < 35) {
                const int key = 36 + static_cast<int>(rng() % 48);
                if (!keys[static_cast<std::size_t>(key)]) {
                    keys[static_cast<std::size_t>(key)] = true;
                    press(last, key, 1 + static_cast<int>(rng() % 127), l, channel);
                }
            } else if (what < 65) {
                std::vector<int> held;
                for (int key = 0; key < 128; ++key)
                    if (keys[static_cast<std::size_t>(key)]) held.push_back(key);
                if (!held.empty()) {
                    const int key = held[rng() % held.size()];
                    keys[static_cast<std::size_t>(key)] = false;
                    release(last, key, l, channel);
                }
            } else if (what < 82) {
                randomWrite(rng, l);
            } else if (what < 85) {
                tempo = 60.0 + rng() % 181;
                transport(playing, host.timeInfo.ppqPos, tempo);
            } else if (what < 88) {
                if (rng() % 2) playing = !playing;
                transport(playing, (rng() % 64) * 0.125, tempo);
            } else if (what < 91) {
                at(last, 0xB0 | channel, 64, rng() % 2 ? 127 : 0, l);  // sustain pedal
            } else if (what < 92) {
                at(last, 0xB0 | channel, 123, 0, l);  // all notes off
            }
            runTo(now + rng() % 700, 1 + static_cast<int>(rng() % 2048));
        }
        releaseEverything();
        playOut();
        EXPECT_EQ(synth->heldVoices(0), 0) << "seed " << seed;
        EXPECT_EQ(synth->heldVoices(1), 0) << "seed " << seed;
        EXPECT_GT(calls('+', 0).size() + calls('+', 1).size(), playedBefore + 500) << "seed " << seed;
    }
}

// Parameter writes from another thread (as a host automates from its own
// thread), each holding the written layer's parameter lock, while the layers
// play: nothing waits, and nothing is left sounding afterwards.
TEST_F(LayerWithSeqTest, WritesFromAnotherThreadLeaveNothingSounding) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::mt19937 rng(7);
        while (!done.load()) {
            randomWrite(rng, static_cast<int>(rng() % SeqLayerTestSynth::kLayers));
            std::this_thread::yield();
        }
    });
    std::mt19937 rng(11);
    for (int block = 0; block < 600; ++block) {
        const int l = static_cast<int>(rng() % SeqLayerTestSynth::kLayers);
        std::vector<bool>& keys = down(l, 0);
        const int key = 48 + static_cast<int>(rng() % 24);
        if (keys[static_cast<std::size_t>(key)])
            release(now, key, l);
        else
            press(now, key, 100, l);
        keys[static_cast<std::size_t>(key)] = !keys[static_cast<std::size_t>(key)];
        runTo(now + 256, 256);
    }
    done.store(true);
    writer.join();
    releaseEverything();
    playOut();
    EXPECT_EQ(synth->heldVoices(0), 0);
    EXPECT_EQ(synth->heldVoices(1), 0);
}

}  // namespace
