// The plug-in object driven through its effect record, in the orders real
// hosts use.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZARVEL_HAS_SANITIZER_FEATURE 1
#endif
#endif
#ifndef ZARVEL_HAS_SANITIZER_FEATURE
#define ZARVEL_HAS_SANITIZER_FEATURE 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || ZARVEL_HAS_SANITIZER_FEATURE
// The sanitizers' own count (their run-time provides it; g++ ships no header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "framework/audio/ConstantBuffers.h"
#include "framework/layer/Instrument.h"
#include "framework/plugin/PluginEntry.h"
#include "modules/wave/WaveROM3.h"
#include "platform/os/ThreadRole.h"
#include "product/CreateInstance.h"
#include "product/Vesprain.h"
#include "support/EffectDriver.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"

namespace {

using namespace vst;
using test_support::Driver;

// Drives one plug-in through its record as a host does.

class SynthLifecycleTest : public ::testing::Test {
protected:
    AEffect* create() { return test_support::createProduct(); }

    TestHost host;
    TestHostScope scope{host};
};

TEST_F(SynthLifecycleTest, HostAnsweringNoVersionGetsNoPlugin) {
    host.version = 0;
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(pluginMain(nullptr, &createEffectInstance), nullptr);
}

TEST_F(SynthLifecycleTest, EffectRecordDescribesTheInstrument) {
    AEffect* effect = create();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, fourCC("Xn4b"));
    EXPECT_EQ(effect->numParams, 6399);
    EXPECT_EQ(effect->numPrograms, 128);
    EXPECT_TRUE(effect->flags & effFlagsIsSynth);
    EXPECT_TRUE(effect->flags & effFlagsCanReplacing);
    EXPECT_TRUE(effect->flags & effFlagsProgramChunks);
    // The host sizes its channel arrays before open: the counts it reads
    // then are the ones open settles on.
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numInputs, 2);
    Driver d(effect);
    d.open();
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numInputs, 2);
    d.close();
}

TEST_F(SynthLifecycleTest, HostParameterCountFollowsDimensions) {
    SynthDimensions d = Vesprain_c::productDimensions();
    d.hostAutomation = false;
    Synth noAutomation(&TestHost::callback, d);
    EXPECT_EQ(noAutomation.numHostParameters(), 0);
    d.hostAutomation = true;
    d.layers = 1;
    Synth oneLayer(&TestHost::callback, d);
    EXPECT_EQ(oneLayer.numHostParameters(), 716);
}

TEST_F(SynthLifecycleTest, UnusableDimensionsNeverOpen) {
    SynthDimensions d = Vesprain_c::productDimensions();
    d.namedEntries = d.mapSize + 1;
    Synth broken(&TestHost::callback, d);
    broken.open();
    EXPECT_FALSE(broken.isOpened());
    d = Vesprain_c::productDimensions();
    d.layers = 440;
    Synth tooManyLayers(&TestHost::callback, d);
    tooManyLayers.resume();
    EXPECT_FALSE(tooManyLayers.isOpened());
    EXPECT_EQ(tooManyLayers.constructingCount(), 0);
}

// Orders observed in real hosts; each ends with a rendered block and a close.
TEST_F(SynthLifecycleTest, AnyHostOrderOpensRendersAndCloses) {
    struct Order {
        const char* name;
        void (*run)(Driver&);
    } orders[] = {
        {"rate and block size before open",
         [](Driver& d) {
             d.rate(48000);
             d.block(512);
             d.open();
             d.resume();
         }},
        {"open twice, resume twice",
         [](Driver& d) {
             d.open();
             d.open();
             d.rate(44100);
             d.resume();
             d.resume();
         }},
        {"resume without open or rate", [](Driver& d) { d.resume(); }},
        {"suspend before open, then resume",
         [](Driver& d) {
             d.suspend();
             d.block(64);
             d.resume();
         }},
        {"rate changed while resumed",
         [](Driver& d) {
             d.open();
             d.resume();
             d.rate(96000);
             d.block(128);
         }},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        Driver d(create());
        ASSERT_NE(d.effect(), nullptr);
        order.run(d);
        EXPECT_TRUE(d.plugin()->isOpened());
        EXPECT_TRUE(d.plugin()->isRateValid());
        d.render(300);
        d.render(300);
        EXPECT_TRUE(d.plugin()->areOutputsProbed());
        EXPECT_EQ(d.plugin()->samplesRendered(), 600);
        d.suspend();
        d.suspend();
        d.close();
    }
}

TEST_F(SynthLifecycleTest, ResumeWithoutRateUses44100) {
    Driver d(create());
    d.resume();
    EXPECT_FLOAT_EQ(d.plugin()->synthSampleRate(), 44100.0f);
    d.close();
}

// Bytes the process holds allocated now: the allocator's own count (the
// sanitizers' in their builds, where they replace it).
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || ZARVEL_HAS_SANITIZER_FEATURE
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The period of the signal between 2 and 20 ms, as a frequency in Hz: the
// first peak of the normalised autocorrelation that comes near its largest,
// refined by a parabola through it and its neighbours.
double fundamental(const std::vector<float>& x, double rate) {
    const int shortest = static_cast<int>(rate / 500.0), longest = static_cast<int>(rate / 50.0);
    const int n = static_cast<int>(x.size()) - longest;
    std::vector<double> r(static_cast<std::size_t>(longest + 2), 0.0);
    for (int lag = shortest - 1; lag <= longest + 1; ++lag) {
        double sum = 0.0, a = 0.0, b = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += double(x[i]) * x[i + lag];
            a += double(x[i]) * x[i];
            b += double(x[i + lag]) * x[i + lag];
        }
        r[static_cast<std::size_t>(lag)] = a > 0.0 && b > 0.0 ? sum / std::sqrt(a * b) : 0.0;
    }
    double strongest = 0.0;
    for (int lag = shortest; lag <= longest; ++lag) strongest = std::max(strongest, r[static_cast<std::size_t>(lag)]);
    // The shortest lag that repeats the waveform nearly as well as the best
    // one: a multiple of the period repeats it too.
    int best = shortest;
    for (int lag = shortest; lag <= longest; ++lag) {
        const auto at = [&r](int k) { return r[static_cast<std::size_t>(k)]; };
        if (at(lag) >= 0.9 * strongest && at(lag) >= at(lag - 1) && at(lag) >= at(lag + 1)) {
            best = lag;
            break;
        }
    }
    const double left = r[static_cast<std::size_t>(best - 1)], middle = r[static_cast<std::size_t>(best)],
                 right = r[static_cast<std::size_t>(best + 1)];
    const double denominator = left - 2.0 * middle + right;
    const double offset = denominator != 0.0 ? 0.5 * (left - right) / denominator : 0.0;
    return rate / (best + offset);
}

// A rate above the highest supported one would size every delay line and
// table for it (gigabytes at 1 GHz): it is refused with nothing allocated,
// and the plug-in plays on at its last rate; back at 44.1 kHz it plays
// there. The memory a supported higher rate takes shows that the count sees
// rate-sized memory at all.
TEST_F(SynthLifecycleTest, RatesAboveTheHighestSupportedAreRefusedWithNothingAllocated) {
    // Settings of its own: resume plays the instrument's plain init sound.
    const testing_support::SettingsSandbox settings;
    // A 96 kHz store another test left would be taken without a build.
    WaveROM3_c::freeIdleStore();
    Driver d(create());
    d.rate(44100.0f);
    d.block(256);
    d.resume();
    d.render(256);
    const std::size_t at44k = allocatedBytes();
    d.rate(96000.0f);
    const std::size_t at96k = allocatedBytes();
    EXPECT_GT(at96k, at44k + (1u << 20));
    d.rate(44100.0f);
    d.render(256);
    const std::size_t before = allocatedBytes();
    constexpr std::size_t kSlack = 1u << 20;  // the test's own vectors and the like
    const testing_support::ScriptedNotifier notifier;
    for (float rate : {10.0e6f, 1.0e9f, Synth::kMaxSampleRate * 1.01f, INFINITY}) {
        SCOPED_TRACE(rate);
        d.rate(rate);
        EXPECT_LE(allocatedBytes(), before + kSlack);
        EXPECT_TRUE(d.plugin()->isRateValid());
        EXPECT_FLOAT_EQ(d.plugin()->synthSampleRate(), 44100.0f);
    }
    d.rate(44100.0f);
    EXPECT_LE(allocatedBytes(), before + kSlack);
    // The musician is told of each refused rate (not of infinity, no rate a
    // host has), and of a rate at which the instrument plays nothing, once.
    d.rate(16000.0f);
    d.rate(16000.0f);
    d.rate(44100.0f);
    d.call(effIdle);
    const auto told = notifier.errors();
    ASSERT_EQ(told.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(told[i].title, "Sample Rate");
        EXPECT_NE(told[i].text.find("goes on at 44100 Hz"), std::string::npos) << told[i].text;
    }
    EXPECT_EQ(told[3].title, "Sample Rate");
    EXPECT_NE(told[3].text.find("16000 Hz this instrument is silent"), std::string::npos) << told[3].text;

    // Middle C, held: its waveform repeats at 261.6 Hz.
    test_support::MidiEvents on;
    on.add(0, 0x90, 60, 100);
    d.events(on.list());
    std::vector<float> played;
    for (int block = 0; block < 44100 / 256; ++block) {
        const std::vector<float> out = d.render(256);
        if (block >= 44100 / 512) played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(fundamental(played, 44100.0), 261.63, 261.63 * 0.01);
    d.close();
}

// A host rate of 1,000 Hz or below, at which the instrument does not run,
// leaves the effects at the rate they had, with the delay lines laid out for
// it: multis with delays and choruses play on at the next rate.
TEST_F(SynthLifecycleTest, RatesTheInstrumentDoesNotRunAtLeaveTheEffectsAsTheyWere) {
    const testing_support::SettingsSandbox settings;
    Driver d(create());
    d.rate(44100.0f);
    d.block(256);
    d.resume();
    const testing_support::ScriptedNotifier notifier;
    for (const char* multi : {"05 Arp Bed", "01 Glass Horizon"}) {
        SCOPED_TRACE(multi);
        {
            const os::ThreadRoleScope role(os::ThreadRole::UserInterface);
            const std::string path =
                std::string(ZARVEL_SOURCE_DIR) + "/resources/Zarvel3Banks/Ambient Sounds/" + multi + ".fxp";
            ASSERT_GT(d.plugin()->loadBankProgramFile(path.c_str()), 0);
        }
        // Resumed at such a rate, the instrument goes on at 44.1 kHz.
        for (const float rate : {1000.0f, 1.0f, 48000.0f}) {
            d.suspend();
            d.rate(rate);
            EXPECT_EQ(d.plugin()->isRateValid(), rate > 1000.0f);
            d.resume();
            d.render(256);
        }
        test_support::MidiEvents on;
        on.add(0, 0x90, 60, 100);
        d.events(on.list());
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 44100 / 256; ++block)
            for (const float x : d.render(256)) {
                finite = finite && std::isfinite(x);
                peak = std::max(peak, std::abs(x));
            }
        EXPECT_TRUE(finite);
        EXPECT_GT(peak, 0.01f);
        test_support::MidiEvents off;
        off.add(0, 0x80, 60, 0);
        d.events(off.list());
    }
    d.call(effIdle);
    const auto told = notifier.errors();
    ASSERT_GE(told.size(), 2u);
    EXPECT_NE(told[0].text.find("1000 Hz this instrument is silent"), std::string::npos) << told[0].text;
    EXPECT_NE(told[1].text.find("1 Hz this instrument is silent"), std::string::npos) << told[1].text;
    d.close();
}

// A layer that notes when the user-interface side changes it (rate, reset,
// restart) while it is inside its block. With holdForLoader set, a block
// stays inside until the user-interface side has begun to make the audio
// side stand still, and then a while longer: a change that did not wait
// for the block lands inside it.
class WatchedLayer : public Instrument_c {
public:
    void setSampleRate(float rate) override {
        noteChange();
        Instrument_c::setSampleRate(rate);
    }
    void reset() override {
        noteChange();
        Instrument_c::reset();
    }
    void restart() override {
        noteChange();
        Instrument_c::restart();
    }
    bool beginBlock(int frames) override {
        inside.store(true);
        if (holdForLoader.load()) {
            held.store(true);
            const auto start = std::chrono::steady_clock::now();
            const auto* synth = dynamic_cast<const Synth*>(host());
            while (synth && !synth->isLoading() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
                std::this_thread::yield();
            // Long enough for a change that does not wait to arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holdForLoader.store(false);
        }
        if (Instrument_c::beginBlock(frames)) return true;
        inside.store(false);
        return false;
    }
    void endBlock() override {
        Instrument_c::endBlock();
        inside.store(false);
    }

    std::atomic<bool> inside{false};
    std::atomic<bool> holdForLoader{false};
    std::atomic<bool> held{false};
    std::atomic<int> changesInsideABlock{0};

private:
    void noteChange() {
        if (inside.load()) changesInsideABlock.fetch_add(1);
    }
};

// A synth whose layers exist, so that it becomes ready to render.
class LayeredSynth : public Synth {
public:
    LayeredSynth() : Synth(&TestHost::callback, dimensions()) {}
    static SynthDimensions dimensions() {
        SynthDimensions d = Vesprain_c::productDimensions();
        d.layers = 2;
        return d;
    }
    void open() override {
        if (opened_.load()) return;
        const AudioPause pause(*this);
        Synth::open();
        if (layerTable_)
            for (int i = 0; i < 2; ++i) {
                layers_[i].init(this, i, 0, false);
                layerTable_[i] = &layers_[i];
            }
        opened_.store(isAllocated());
    }
    WatchedLayer& layer(int i) { return layers_[i]; }

private:
    WatchedLayer layers_[2];
};

// Hands the plug-in as many output channels as its record announces.
void renderBlock(Synth& synth, int frames) {
    const int channels = synth.getAeffect()->numOutputs;
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(frames));
    std::vector<float*> outs;
    for (auto& c : out) outs.push_back(c.data());
    synth.processReplacing(nullptr, outs.data(), frames);
}

TEST_F(SynthLifecycleTest, RendersOnlyWithAValidRateAndAllLayers) {
    LayeredSynth synth;
    synth.resume();
    renderBlock(synth, 64);
    EXPECT_TRUE(synth.isReady());
    EXPECT_EQ(synth.samplesRendered(), 64);

    for (float bad : {1000.0f, 0.0f, -44100.0f, NAN, INFINITY}) {
        synth.setSampleRate(bad);
        EXPECT_FALSE(synth.isRateValid()) << bad;
        renderBlock(synth, 64);
        EXPECT_EQ(synth.samplesRendered(), 64) << bad;
    }
    synth.setSampleRate(48000.0f);
    renderBlock(synth, 32);
    EXPECT_EQ(synth.samplesRendered(), 96);
    synth.close();
    renderBlock(synth, 32);  // closed: nothing renders, nothing freed is touched
    EXPECT_EQ(synth.samplesRendered(), 96);
}

// The user-interface side changes rate, block size and state only while the
// audio side stands still: no change reaches a layer inside its block. One
// block is held until the change has begun, so that a change that does not
// wait is caught; the rest run freely (the sanitizer builds also report any
// table freed or replaced under a running block).
TEST_F(SynthLifecycleTest, UserInterfaceChangesWaitForTheAudioSide) {
    LayeredSynth synth;
    synth.resume();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    synth.layer(0).holdForLoader.store(true);
    std::thread audio([&] {
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        while (!stop.load()) {
            renderBlock(synth, 64);
            blocks.fetch_add(1);
        }
    });
    while (!synth.layer(0).held.load()) std::this_thread::yield();
    synth.setSampleRate(48000.0f);
    EXPECT_FLOAT_EQ(synth.layer(0).sampleRate(), 48000.0f);
    for (int i = 0; i < 40; ++i) {
        synth.setSampleRate(i % 2 ? 44100.0f : 48000.0f);
        synth.setBlockSize(64 + i);
        synth.suspend();
        synth.resume();
        if (i % 8 == 0) {
            synth.close();
            synth.open();
            synth.resume();
        }
    }
    while (blocks.load() < 10) std::this_thread::yield();
    stop.store(true);
    audio.join();
    for (int l = 0; l < 2; ++l) EXPECT_EQ(synth.layer(l).changesInsideABlock.load(), 0) << l;
    synth.close();
}

TEST_F(SynthLifecycleTest, ThePluginRendersOnceResumed) {
    Driver d(create());
    d.resume();
    d.render(64);
    EXPECT_TRUE(d.plugin()->isReady());
    EXPECT_EQ(d.plugin()->samplesRendered(), 64);
    d.close();
}

TEST_F(SynthLifecycleTest, CloseThenOpenAllocatesAgain) {
    Driver d(create());
    d.resume();
    Vesprain_c* plugin = d.plugin();
    plugin->close();
    EXPECT_FALSE(plugin->isOpened());
    EXPECT_FALSE(plugin->isAllocated());
    EXPECT_FALSE(plugin->isReady());
    d.render(64);  // a block after close renders nothing and touches nothing freed
    plugin->open();
    EXPECT_TRUE(plugin->isOpened());
    EXPECT_TRUE(plugin->isAllocated());
    d.resume();
    d.render(64);
    d.close();
}

TEST_F(SynthLifecycleTest, DestructionWithoutCloseReleasesEverything) {
    AudioEffect* effect = createEffectInstance(&TestHost::callback);
    ASSERT_NE(effect, nullptr);
    effect->resume();
    delete effect;  // the sanitizer build reports anything left behind
}

TEST_F(SynthLifecycleTest, OutputsAreClearedToThePatternBeforeRendering) {
    Driver d(create());
    d.resume();
    std::vector<float> out = d.render(301);
    ASSERT_EQ(out.size(), 301u);
    const float* pattern = antiDenormalPattern();
    for (int i = 0; i < 301; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], pattern[i % 256]) << i;
    EXPECT_EQ(out[0], -1e-7f);
    EXPECT_EQ(out[1], 1e-7f);
    // The next block goes on with the pattern where audio time is: its
    // first frame is odd.
    out = d.render(7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], pattern[(301 + i) % 256]) << i;
    // Zero frames leave the buffer alone.
    std::vector<float> untouched(4, 5.0f);
    float* outs[2] = {untouched.data(), untouched.data()};
    d.effect()->processReplacing(d.effect(), nullptr, outs, 0);
    EXPECT_EQ(untouched[0], 5.0f);
    d.close();
}

TEST_F(SynthLifecycleTest, IdleTimerRunsOnlyWhenTheHostSuppliesNoIdle) {
    host.supplyIdle = false;
    {
        Driver d(create());
        d.open();
        EXPECT_TRUE(d.plugin()->isIdleTimerRunning());
        EXPECT_TRUE(d.plugin()->isIdleDriven());
        d.close();
    }
    host.supplyIdle = true;
    Driver d(create());
    d.open();
    EXPECT_FALSE(d.plugin()->isIdleTimerRunning());
    EXPECT_TRUE(d.plugin()->isIdleDriven());
    EXPECT_EQ(d.call(effIdle), 1);
    d.close();
}

TEST(ConstantBuffersTest, HoldUnityAndAlternatingPattern) {
    fillConstantBuffers();
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(unityBuffer()[i], 1.0f);
        EXPECT_EQ(antiDenormalPattern()[i], (i % 2 == 0) ? -1e-7f : 1e-7f);
    }
}

}  // namespace
