// What a host does that the plug-in must take in its stride: handing back
// the buffer getChunk gave it, loading junk, sizing its channel arrays from
// the first counts it read, huge block sizes, automation while the user
// interface holds a layer, and redraw requests that must not come from its
// audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "framework/audio/EngineBlock.h"
#include "framework/plugin/PluginEntry.h"
#include "platform/os/ThreadRole.h"
#include "support/EffectDriver.h"
#include "support/ScriptedNotifier.h"
#include "support/TestSynth.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vst::AEffect;
using test_support::Driver;
using test_support::MidiEvents;

Bytes chunkOf(Synth& synth, bool preset) {
    void* data = nullptr;
    const int size = synth.getChunk(&data, preset);
    return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
}

class HostSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }
    int cutoff(int layer) { return synth.testVoice(0).module.getInt(layer, TestModule::kCutoff); }

    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    TestSynth synth;
};

// setChunk with the very buffer getChunk returned: read in place, the
// program would be freed before its copy and the bank rebuilt before its read.
TEST_F(HostSafetyTest, SetChunkWithTheBufferGetChunkReturned) {
    synth.testVoice(0).module.setInt(0, TestModule::kCutoff, 21);
    void* program = nullptr;
    const int programSize = synth.getChunk(&program, true);
    ASSERT_GT(programSize, 0);
    EXPECT_EQ(synth.setChunk(program, programSize, true), programSize);
    EXPECT_EQ(cutoff(0), 21);

    synth.testVoice(0).module.setInt(1, TestModule::kCutoff, 40);
    void* bank = nullptr;
    const int bankSize = synth.getChunk(&bank, false);
    ASSERT_GT(bankSize, 0);
    synth.testVoice(0).module.setInt(1, TestModule::kCutoff, 77);  // not saved
    EXPECT_EQ(synth.setChunk(bank, bankSize, false), bankSize);
    EXPECT_EQ(cutoff(1), 40);  // the state the host saved, not the one since
}

// A host sizes its input and output arrays from the counts it read; counts
// changed later reach it only through an accepted ioChanged.
TEST_F(HostSafetyTest, ChannelsStayWithinTheCountsTheHostKnows) {
    {
        AEffect* effect = test_support::createProduct();
        ASSERT_NE(effect, nullptr);
        const int inputs = effect->numInputs, outputs = effect->numOutputs;
        Driver d(effect);
        d.open();
        EXPECT_EQ(effect->numInputs, inputs);
        EXPECT_EQ(effect->numOutputs, outputs);
        EXPECT_EQ(host.ioChangedCalls, 0);
        d.close();
    }
    host.idleInsideNeedIdle = true;
    for (const bool accepted : {false, true}) {
        host.acceptIoChanged = accepted;
        TestSynth late;  // published with the framework's counts: no inputs
        late.publishRecord();
        AEffect* effect = late.getAeffect();
        const int announced = host.ioChangedCalls;
        const int asked = host.needIdleCalls;
        effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);  // opens with a stereo input pair
        EXPECT_EQ(effect->numInputs, 2);
        // The host hears of it at its first idle after setting the plug-in up,
        // not from the idle it sent from inside the resume.
        EXPECT_GT(host.needIdleCalls, asked);
        EXPECT_EQ(host.ioChangedCalls, announced);
        EXPECT_EQ(late.hostInputCount(), 0);
        effect->dispatcher(effect, vst::effIdle, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(host.ioChangedCalls, announced + 1);
        EXPECT_EQ(late.hostInputCount(), accepted ? 2 : 0);
        std::vector<float> in(64, 0.5f), left(64), right(64);
        float* outs[8] = {left.data(), right.data()};
        float* twoInputs[2] = {in.data(), in.data()};
        // A host that knows no inputs passes an empty array.
        std::unique_ptr<float*[]> noInputs(new float*[0]);
        late.processReplacing(accepted ? twoInputs : noInputs.get(), outs, 64);
        EXPECT_EQ(late.inputChannel(0) != nullptr, accepted);
        late.close();
    }
    EXPECT_GE(host.ioChangedCalls, 2);
}

// A block size near INT_MAX would overflow a signed sum and 2^28 frames
// allocate gigabytes: longer host blocks render in pieces of the largest
// block, with their MIDI events at the right frame.
TEST_F(HostSafetyTest, HugeBlocksAreRenderedInPieces) {
    for (const int frames : {INT_MAX, 268435456, kMaxBlockFrames + 1}) {
        synth.setBlockSize(frames);
        EXPECT_EQ(synth.blockSize(), kMaxBlockFrames) << frames;
    }
    constexpr int kFrames = 20000;
    constexpr int kNoteFrame = 15000;
    MidiEvents events;
    events.add(kNoteFrame, 0x90, 60, 100);
    synth.processEvents(events.list());
    std::vector<float> left(kFrames, 5.0f), right(kFrames, 5.0f);
    float* outs[2] = {left.data(), right.data()};
    synth.processReplacing(nullptr, outs, kFrames);
    EXPECT_EQ(synth.samplesRendered(), kFrames);
    int sounding = 0;
    for (int v = 0; v < 32; ++v) {
        if (synth.testVoice(v).renderedFrames == 0) continue;
        ++sounding;
        EXPECT_EQ(synth.testVoice(v).renderedFrames, kFrames - kNoteFrame) << v;  // from its own frame on
    }
    EXPECT_GT(sounding, 0);
    EXPECT_LT(std::fabs(left[kFrames - 1]), 1e-6f);  // every piece was written
    EXPECT_LT(std::fabs(right[kMaxBlockFrames + 7]), 1e-6f);
}

// A synth with an entry whose change callback records the value it sees,
// and a pair that copies its writes to the hidden level.
class CallbackSynth : public TestSynth {
public:
    static constexpr int kTrackedEntry = 12;
    void open() override {
        TestSynth::open();
        if (!isOpened()) return;
        mapEntry(kTrackedEntry)->define(kTrackedEntry, "Tracked", false, -1, 0, &testVoice(0).module,
                                        TestModule::kCutoff, false, -1, &Synth::onFxParameterChanged);
        addParameterPair(kTrackedEntry, kHiddenEntry, false);
    }
    void onFxParameterChanged(int, Part_c* part, int index) override {
        seenByCallback.push_back(part->getInt(0, index));
    }
    std::vector<int> seenByCallback;
};

class DeferredWriteTest : public ::testing::Test {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }
    int cutoff() { return synth.testVoice(0).module.getInt(0, TestModule::kCutoff); }
    float level() { return synth.testVoice(0).module.getNormalized(0, TestModule::kLevel); }
    void renderBlock() {
        std::vector<float> left(64), right(64);
        float* outs[2] = {left.data(), right.data()};
        AEffect* effect = synth.getAeffect();
        effect->processReplacing(effect, nullptr, outs, 64);
    }
    // A host automation write through the record's entry while another
    // thread holds layer 0's lock; returns once the writer has returned.
    void writeWhileLayerIsHeld(float value) {
        std::atomic<bool> held{false}, writerReturned{false};
        std::thread holder([&] {
            os::ThreadRoleScope ui(os::ThreadRole::UserInterface);
            synth.layer(0).parameterLock().lock();
            held.store(true);
            while (!writerReturned.load()) std::this_thread::yield();
            synth.layer(0).parameterLock().unlock();
        });
        while (!held.load()) std::this_thread::yield();
        std::thread writer([&] {
            AEffect* effect = synth.getAeffect();
            effect->setParameter(effect, CallbackSynth::kTrackedEntry, value);
            writerReturned.store(true);
        });
        writer.join();
        holder.join();
    }

    TestHost host;
    TestHostScope scope{host};
    CallbackSynth synth;
};

TEST_F(DeferredWriteTest, AutomationNeverWaitsAndTheNextBlockRunsTheWholeWrite) {
    renderBlock();
    const float levelBefore = level();
    writeWhileLayerIsHeld(0.9f);
    EXPECT_NE(cutoff(), 90);
    EXPECT_TRUE(synth.seenByCallback.empty());  // nothing ran against the old value
    EXPECT_FLOAT_EQ(level(), levelBefore);
    renderBlock();
    EXPECT_EQ(cutoff(), 90);
    EXPECT_EQ(synth.seenByCallback, (std::vector<int>{90}));
    EXPECT_NEAR(level(), 0.9f, 0.01f);  // the pair followed
}

TEST_F(DeferredWriteTest, ANewerWriteSupersedesADeferredOne) {
    renderBlock();
    writeWhileLayerIsHeld(0.9f);
    AEffect* effect = synth.getAeffect();
    effect->setParameter(effect, CallbackSynth::kTrackedEntry, 0.3f);  // the lock is free now
    EXPECT_EQ(cutoff(), 30);
    renderBlock();
    EXPECT_EQ(cutoff(), 30);
    EXPECT_EQ(synth.seenByCallback, (std::vector<int>{30}));
}

// Two automation threads write the same parameter at once while the user
// interface holds the layer (as while a change rule runs), round after
// round: the next block always ends at one of the two values, never at the
// value from before both (a writer that took its serial first and stored
// its record last must not void the newer write).
TEST_F(DeferredWriteTest, TwoWritersOfOneParameterLoseNothingWhileTheLayerIsHeld) {
    renderBlock();
    constexpr int kRounds = 10000;
    auto valueOf = [](int round, int writer) { return (round * 3 + 1 + writer) % 100; };
    std::atomic<int> round{-1}, done{0};
    auto writer = [&](int which) {
        AEffect* effect = synth.getAeffect();
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() < r) std::this_thread::yield();
            effect->setParameter(effect, CallbackSynth::kTrackedEntry, static_cast<float>(valueOf(r, which)) / 100.0f);
            done.fetch_add(1);
        }
    };
    std::thread first(writer, 0), second(writer, 1);
    int lost = 0, firstLost = -1;
    for (int r = 0; r < kRounds; ++r) {
        synth.layer(0).parameterLock().lock();
        round.store(r);
        while (done.load() < 2 * (r + 1)) std::this_thread::yield();
        synth.layer(0).parameterLock().unlock();
        renderBlock();
        const int now = cutoff();
        if (now != valueOf(r, 0) && now != valueOf(r, 1)) {
            if (firstLost < 0) firstLost = r;
            ++lost;
        }
    }
    first.join();
    second.join();
    EXPECT_EQ(lost, 0) << "first in round " << firstLost;
}

// Requests that make the host redraw or rescan arrive on its user-interface
// side, even when they arise in the audio thread (the output probe after a
// bank load, an edit bracket from an automation thread).
TEST(HostCallbackThreadTest, RedrawRequestsComeFromTheUserInterfaceSide) {
    TestHost host;
    TestHostScope scope(host);
    Driver d(test_support::createProduct());
    d.rate(44100.0f);
    d.block(64);
    d.open();
    d.resume();
    void* data = nullptr;
    const int size = d.getChunk(&data, false);
    ASSERT_GT(size, 0);
    Bytes bank(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    ASSERT_EQ(d.setChunk(bank.data(), size, false), size);
    const int displaysBefore = host.updateDisplayCalls;
    std::thread audio([&] {
        for (int i = 0; i < 3; ++i) d.render(64);
        os::ThreadRoleScope automation(os::ThreadRole::Audio);
        d.plugin()->beginEdit(3);
        d.plugin()->endEdit(3);
    });
    audio.join();
    EXPECT_EQ(host.redrawCallsOffUserInterface, 0);
    d.call(vst::effIdle);
    EXPECT_GT(host.updateDisplayCalls, displaysBefore);
    EXPECT_EQ(host.redrawCallsOffUserInterface, 0);
    d.close();
}

// A host that never idles: the notices that arise while it sets the
// plug-in up (more than any fixed hold), and a redraw from its audio
// thread, all wait while the plug-in's own idle timer runs, and arrive in
// order inside the host's next call on its user-interface thread. No
// callback comes on a thread the host did not call the plug-in on.
TEST(HostCallbackThreadTest, NoticesKeptWhileTheHostSetsUpAllArriveInsideItsNextCall) {
    TestHost host;
    host.supplyIdle = false;  // the plug-in runs its idle timer
    TestHostScope scope(host);
    Driver d(test_support::createProduct());
    d.rate(44100.0f);
    d.block(64);
    d.open();
    d.resume();
    constexpr int kNotices = 200;
    {
        const TestHost::InCall inCall;  // as inside the host's set-up calls
        const os::ThreadRoleScope ui(os::ThreadRole::UserInterface);
        for (int i = 0; i < kNotices; ++i) ASSERT_TRUE(d.plugin()->announceToHost(Synth::kNoticeAutomate, i, 0.5f));
    }
    {
        const std::lock_guard<std::mutex> lock(host.recordLock);
        host.automatedIndexes.clear();
    }
    const int displays = host.updateDisplayCalls;
    std::thread audio([&] {
        d.render(64);  // the host has set the plug-in up once it renders
        const TestHost::InCall inCall;
        const os::ThreadRoleScope role(os::ThreadRole::Audio);
        d.plugin()->announceToHost(Synth::kNoticeUpdateDisplay);
    });
    audio.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Synth::kIdleTimerMs));  // the timer ticks meanwhile
    EXPECT_EQ(host.updateDisplayCalls, displays);
    d.call(vst::effGetProgram);
    EXPECT_EQ(host.updateDisplayCalls, displays + 1);
    std::vector<int> expected(kNotices);
    for (int i = 0; i < kNotices; ++i) expected[static_cast<std::size_t>(i)] = i;
    {
        const std::lock_guard<std::mutex> lock(host.recordLock);
        std::vector<int> announced;
        for (int index : host.automatedIndexes)
            if (index < kNotices) announced.push_back(index);
        EXPECT_EQ(announced, expected);
        EXPECT_EQ(host.foreignThreadCalls, std::vector<vst::VstInt32>{});
    }
    EXPECT_EQ(d.plugin()->refusals().hostNotices, 0u);
    d.close();
}

// A refused load changes nothing, and whatever was accepted reads back to
// the same bytes: a bare layer part block is not a bank.
TEST(ProductChunkRefusalTest, RefusedLoadsChangeNothingAcceptedOnesAreFixedPoints) {
    TestHost host;
    TestHostScope scope(host);
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role(os::ThreadRole::UserInterface);
    Vesprain_c synth(&TestHost::callback);
    synth.resume();
    const Bytes before = chunkOf(synth, false);
    ASSERT_FALSE(before.empty());

    Bytes bareLayerPart(static_cast<std::size_t>(synth.layerGlobalPart().getChunkSize(0)));
    synth.layerGlobalPart().writeChunk(bareLayerPart.data(), static_cast<int>(bareLayerPart.size()), 0);
    EXPECT_EQ(synth.setChunk(bareLayerPart.data(), static_cast<int>(bareLayerPart.size()), false), -1);
    EXPECT_EQ(chunkOf(synth, false), before);
    Bytes junk(16, 0x5A);
    for (const bool preset : {false, true}) {
        EXPECT_EQ(synth.setChunk(junk.data(), static_cast<int>(junk.size()), preset), -1);
        EXPECT_EQ(chunkOf(synth, false), before);
    }
    Bytes copy = before;
    ASSERT_EQ(synth.setChunk(copy.data(), static_cast<int>(copy.size()), false), static_cast<int>(copy.size()));
    EXPECT_EQ(chunkOf(synth, false), before);
    synth.close();
}

}  // namespace
