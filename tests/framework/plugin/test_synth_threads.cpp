// Commands crossing between the audio thread, the user-interface thread and
// the idle timer: none is lost, and each producer's order is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/layer/InstrumentWithSeq.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/PluginEntry.h"
#include "platform/os/Clock.h"
#include "platform/os/ThreadRole.h"
#include "platform/os/ThreadWord.h"
#include "product/HostParameterTable.h"
#include "support/EffectDriver.h"
#include "support/TestSynth.h"

namespace {

class CountingSynth : public TestSynth {
public:
    bool handleCommand(int code, int a, int b, void* object) override {
        if (code != 'V') return TestSynth::handleCommand(code, a, b, object);
        if (b != idleSeen.load() + 1) idleOrderBroken.store(true);
        idleSeen.store(b);
        return true;
    }
    void executeAudioCommand(const BufferedCommand& command) override {
        if (command.type != 'T') return TestSynth::executeAudioCommand(command);
        if (command.b != audioSeen.load() + 1) audioOrderBroken.store(true);
        audioSeen.store(command.b);
    }
    std::atomic<int> idleSeen{0}, audioSeen{0};
    std::atomic<bool> idleOrderBroken{false}, audioOrderBroken{false};
};

TEST(SynthThreadsTest, NoCommandIsLostBetweenAudioUserInterfaceAndTimer) {
    TestHost host;
    host.supplyIdle = false;  // the idle timer drains the idle queue
    TestHostScope scope(host);
    CountingSynth synth;
    // Through the dispatcher: the idle timer's drains must not run beside it.
    synth.getAeffect()->dispatcher(synth.getAeffect(), vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_TRUE(synth.isIdleTimerRunning());
    constexpr int kCommands = 3000;

    std::atomic<bool> audioDone{false};
    std::thread audio([&] {
        os::ThreadRoleScope role(os::ThreadRole::Audio);
        std::vector<float> left(64), right(64);
        float* outs[2] = {left.data(), right.data()};
        int posted = 0;
        while (posted < kCommands || synth.audioSeen.load() < kCommands) {
            for (int i = 0; i < 8 && posted < kCommands; ++i)
                if (synth.postIdleCommand('V', 0, posted + 1)) ++posted;  // full: retried next block
            synth.processReplacing(nullptr, outs, 64);
            std::this_thread::yield();
        }
        audioDone.store(true);
    });

    {
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        int posted = 0;
        while (posted < kCommands) {
            if (synth.postAudioCommand('T', 0, posted + 1))
                ++posted;
            else
                std::this_thread::yield();
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((synth.idleSeen.load() < kCommands || !audioDone.load()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    audio.join();
    EXPECT_EQ(synth.audioSeen.load(), kCommands);
    EXPECT_EQ(synth.idleSeen.load(), kCommands);
    EXPECT_FALSE(synth.audioOrderBroken.load());
    EXPECT_FALSE(synth.idleOrderBroken.load());
    synth.close();
}

}  // namespace

// Notes and automation play on the audio thread while the user-interface
// side saves and loads banks and programs through the dispatcher; the
// thread-sanitizer build reports any unsynchronised access between them.
TEST(SynthThreadsTest, SavingAndLoadingWhilePlaying) {
    TestHost host;
    TestHostScope scope(host);
    test_support::Driver d(test_support::createProduct());
    d.rate(48000.0f);
    d.block(128);
    d.open();
    d.resume();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        test_support::MidiEvents events;
        for (int i = 0; !stop.load() || blocks.load() < 50; ++i) {
            events.clear();
            events.add(i % 128, 0x90, static_cast<unsigned char>(48 + i % 24), 100);
            events.add((i + 64) % 128, 0x80, static_cast<unsigned char>(48 + (i + 12) % 24), 0);
            d.events(events.list());
            d.setParameter(i % 700, static_cast<float>(i % 11) / 10.0f);
            d.render(128);
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        for (const bool preset : {false, true}) {
            void* data = nullptr;
            const int size = d.getChunk(&data, preset);
            ASSERT_GT(size, 0);
            std::vector<unsigned char> copy(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
            EXPECT_EQ(d.setChunk(copy.data(), size, preset), size);
        }
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(d.plugin()->audioEntries(), 0);
    d.close();
}

namespace {

// The product at 44.1 kHz in blocks of 128 frames, resumed, with a chord
// held from the first block.
std::unique_ptr<test_support::Driver> playingProduct() {
    auto d = std::make_unique<test_support::Driver>(test_support::createProduct());
    d->rate(44100.0f);
    d->block(128);
    d->open();
    d->resume();
    test_support::MidiEvents chord;
    for (const unsigned char key : {48, 55, 60, 64}) chord.add(0, 0x90, key, 100);
    d->events(chord.list());
    return d;
}

float blockPeak(const std::vector<float>& block) {
    float peak = 0.0f;
    for (const float x : block) peak = std::max(peak, std::fabs(x));
    return peak;
}

}  // namespace

// Hosts save (autosave, undo snapshots) while the musician plays: a save
// from the user-interface thread never makes the audio skip a block.
TEST(SynthThreadsTest, SavesWhileAChordIsHeldSilenceNoBlock) {
    TestHost host;
    TestHostScope scope(host);
    const auto d = playingProduct();
    constexpr int kSaves = 1000;
    std::atomic<bool> saving{true};
    std::atomic<int> blocks{0};
    std::vector<int> silentBlocks;
    std::thread audio([&] {
        // The chord's attack first: the sound is up before the saves begin.
        for (int i = 0; i < 40; ++i) d->render(128);
        blocks.store(1);
        for (int i = 0; saving.load(); ++i) {
            if (blockPeak(d->render(128)) < 1e-3f) silentBlocks.push_back(i);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0) std::this_thread::yield();
    for (int i = 0; i < kSaves; ++i) {
        void* data = nullptr;
        ASSERT_GT(d->getChunk(&data, i % 2 == 1), 0);
    }
    saving.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 1);
    EXPECT_EQ(silentBlocks.size(), 0u) << "first silent block " << (silentBlocks.empty() ? -1 : silentBlocks[0]);
    d->close();
}

// A save right after a write holds the write and what its change rules set
// with it ("Exactness" sets the layer's analog drift), although the write
// came from a host thread while the audio thread renders, which hands the
// rules to the next block. The saved values are read from the chunk's
// bytes as they are (a load would run the rules again).
TEST(SynthThreadsTest, ASaveHoldsTheValuesChangeRulesSetForAWriteJustBefore) {
    TestHost host;
    TestHostScope scope(host);
    const auto d = playingProduct();
    const auto reader = playingProduct();  // its layer settings take the saved block
    ParaSet_c* settings = reader->plugin()->layerGlobalPart().parameterSet();
    ASSERT_NE(settings, nullptr);
    const auto word = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    };
    const auto typeId = static_cast<std::uint32_t>(reader->plugin()->layerGlobalPart().getTypeId());
    const auto blockSize = static_cast<std::uint32_t>(settings->chunkSize(0));
    // The first layer's block of layer settings in a bank chunk, read into
    // the reader's row 0 without change rules.
    auto readSavedSettings = [&](const unsigned char* bytes, int size) {
        for (int at = 0; at + static_cast<int>(blockSize) <= size; at += 4)
            if (word(bytes + at) == typeId && word(bytes + at + 4) == blockSize)
                return settings->readChunk(bytes + at, static_cast<int>(blockSize), 0) > 0;
        return false;
    };
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        // About real time: a block every 2.9 ms.
        while (playing.load()) {
            d->render(128);
            std::this_thread::sleep_for(std::chrono::microseconds(2900));
        }
    });
    // The rule's table: 91 gives 0.7, then 0.05 less per step to none at 100.
    auto driftFor = [](int exactness) { return exactness == 91 ? 0.7f : static_cast<float>(100 - exactness) * 0.05f; };
    constexpr int kExactnessIndex = 510;  // "Precision", layer 0's block
    int mismatches = 0;
    for (int round = 0; round < 40; ++round) {
        const int written = round % 2 == 0 ? 91 : 95;
        d->setParameter(kExactnessIndex, static_cast<float>(written - 90) / 10.0f);
        void* data = nullptr;
        const int size = d->getChunk(&data, false);
        ASSERT_GT(size, 0);
        ASSERT_TRUE(readSavedSettings(static_cast<const unsigned char*>(data), size));
        EXPECT_EQ(settings->getValue(0, VesprainGlo_c::kExactness), written) << "round " << round;
        if (std::fabs(settings->getNormalized(0, VesprainGlo_c::kAnaDri) - driftFor(written)) > 1e-3f) ++mismatches;
    }
    playing.store(false);
    audio.join();
    EXPECT_EQ(mismatches, 0);
    d->close();
    reader->close();
}

// The same when the block that takes the write finds the layer's lock held
// by another thread (it hands the write on to the block after it): the save,
// here from a host's saving thread, waits for the block that runs it instead
// of saving without it. This thread renders; the write comes between blocks.
TEST(SynthThreadsTest, ASaveWaitsForAWriteItsFirstBlockCouldNotRun) {
    TestHost host;
    TestHostScope scope(host);
    const auto d = playingProduct();
    for (int i = 0; i < 8; ++i) d->render(128);
    constexpr int kExactnessIndex = 510;  // "Precision", layer 0's block
    Lock_c& lock = d->plugin()->instrument(0)->parameterLock();
    for (const int written : {91, 95}) {
        SCOPED_TRACE(written);
        std::atomic<bool> locked{false}, wrote{false}, retaken{false}, release{false}, saved{false};
        // Holds the lock over the write; lets the save take it once (the
        // save stores the layers' voice counts under it before it looks at
        // the writes), takes it back for the block after that, then gives
        // it back.
        std::thread holder([&] {
            lock.lock();
            locked.store(true);
            while (!wrote.load()) std::this_thread::yield();
            lock.unlock();
            bool seenTaken = false, holding = false;
            while (!holding && !saved.load()) {
                std::this_thread::yield();
                if (!lock.tryLock())
                    seenTaken = true;
                else if (seenTaken)
                    holding = true;
                else
                    lock.unlock();
            }
            retaken.store(true);
            while (!release.load()) std::this_thread::yield();
            if (holding) lock.unlock();
        });
        while (!locked.load()) std::this_thread::yield();
        d->setParameter(kExactnessIndex, static_cast<float>(written - 90) / 10.0f);
        void* data = nullptr;
        int size = 0;
        std::thread saver([&] {
            size = d->getChunk(&data, false);
            saved.store(true);
        });
        wrote.store(true);
        while (!retaken.load()) std::this_thread::yield();
        // The save waits for a block by now; the block finds the lock held.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        d->render(128);
        release.store(true);
        holder.join();
        for (int i = 0; i < 100 && !saved.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (!saved.load()) d->render(128);
        }
        saver.join();
        ASSERT_GT(size, 0);
        // The saved bank loaded into a second instance: its layer holds the
        // written value.
        const auto reader = playingProduct();
        ASSERT_EQ(reader->setChunk(data, size, false), size);
        ParaSet_c* settings = reader->plugin()->layerGlobalPart().parameterSet();
        EXPECT_EQ(settings->getValue(0, VesprainGlo_c::kExactness), written);
        reader->close();
    }
    d->close();
}

// More threads inside plug-in calls at once than the process's thread
// table has slots: each thread past it is taken for no side (it reads the
// role Other: it never waits for a lock and runs no blocking work itself)
// and counted. A parameter write from such a thread cannot keep the lock it
// takes in mind, so it leaves the layer's lock free and its write lands with
// the next block.
TEST(SynthThreadsTest, ThreadsPastTheRoleTableAreTakenForNoSideAndCounted) {
    TestHost host;
    TestHostScope scope(host);
    TestSynth synth;
    synth.resume();
    constexpr int kThreads = os::ThreadWord::kSlots + 44;
    const std::uint64_t refusedBefore = os::threadWordRefusals();
    std::atomic<int> marked{0}, withoutRole{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            const os::ThreadRoleScope role(os::ThreadRole::Audio);
            if (os::currentThreadRole() == os::ThreadRole::Other) withoutRole.fetch_add(1);
            marked.fetch_add(1);
            while (!release.load()) std::this_thread::yield();
        });
    while (marked.load() < kThreads) std::this_thread::yield();
    EXPECT_GE(withoutRole.load(), kThreads - os::ThreadWord::kSlots);
    EXPECT_EQ(os::threadWordRefusals() - refusedBefore, static_cast<std::uint64_t>(withoutRole.load()));

    // No block has run yet: the write may run on its own thread, which has no slot.
    std::thread([&] { synth.getAeffect()->setParameter(synth.getAeffect(), TestSynth::kCutoffEntry, 0.9f); }).join();
    bool lockFree = false;
    std::thread([&] {
        lockFree = synth.layer(0).parameterLock().tryLock();
        if (lockFree) synth.layer(0).parameterLock().unlock();
    }).join();
    release.store(true);
    for (auto& t : threads) t.join();
    EXPECT_TRUE(lockFree);
    if (!lockFree) {
        synth.close();  // the lock is lost: the synth cannot render any more
        return;
    }
    std::vector<float> left(64), right(64);
    float* outs[2] = {left.data(), right.data()};
    synth.processReplacing(nullptr, outs, 64);
    EXPECT_EQ(synth.testVoice(0).module.getInt(0, TestModule::kCutoff), 90);
    synth.close();
}

// The editor's step grid edits the arpeggiator's pattern on the
// user-interface side while the arpeggio runs and the block rewrites the
// running step into the same text: every edit stays in the pattern, and
// the thread-sanitizer build sees the two sides' writes ordered.
TEST(SynthThreadsTest, PatternEditsSurviveTheRunningArpeggio) {
    TestHost host;
    TestHostScope scope(host);
    test_support::Driver d(test_support::createProduct());
    d.rate(44100.0f);
    d.block(64);
    d.open();
    d.resume();
    Vesprain_c* synth = d.plugin();
    auto* layer = dynamic_cast<InstrumentWithSeq_c*>(synth->instrument(0));
    ASSERT_NE(layer, nullptr);
    // Up, in 1/64 steps: the running step moves every 1,378 frames.
    layer->stepSeq().setInt(0, StepSeq_c::kMode, StepSeq_c::kModeUp);
    layer->stepSeq().setInt(0, StepSeq_c::kResolution, 18);
    constexpr int kEdits = 200;
    constexpr int kSteps = 16;
    std::atomic<bool> editing{true};
    std::thread audio([&] {
        test_support::MidiEvents held;
        held.add(0, 0x90, 60, 100);
        d.events(held.list());
        while (editing.load()) d.render(64);
        d.render(64);  // edits still on their way to the block
    });
    int lastValue[kSteps] = {};
    {
        const os::ThreadRoleScope ui(os::ThreadRole::UserInterface);
        for (int edit = 0; edit < kEdits; ++edit) {
            std::string text;
            synth->getParameterString(host_index::kStepData, text);
            ASSERT_EQ(text.size(), static_cast<std::size_t>(StepSeq_c::kStepDataLength));
            const int step = edit % kSteps;
            lastValue[step] = 1 + edit % 127;
            text[static_cast<std::size_t>(3 + 2 * step)] = static_cast<char>(lastValue[step] + 1);
            synth->setParameterText(host_index::kStepData, text.c_str());
            std::this_thread::yield();
        }
    }
    editing.store(false);
    audio.join();
    std::string pattern;
    synth->getParameterString(host_index::kStepData, pattern);
    ASSERT_EQ(pattern.size(), static_cast<std::size_t>(StepSeq_c::kStepDataLength));
    for (int step = 0; step < kSteps; ++step) {
        EXPECT_EQ(static_cast<unsigned char>(pattern[static_cast<std::size_t>(3 + 2 * step)]), lastValue[step] + 1)
            << "step " << step;
        EXPECT_EQ(layer->stepSeq().stepValue(step), lastValue[step]) << "step " << step;
    }
    d.close();
}

// Automation writes more parameters from a thread of its own than the
// command queue holds, while the user-interface side holds every layer's
// lock: the next block runs every one of them, and the instrument ends
// where the same writes made one by one on the audio thread leave it.
TEST(SynthThreadsTest, NoAutomationWriteIsLostBeforeTheNextBlock) {
    TestHost host;
    TestHostScope scope(host);
    constexpr int kLayers = 4;
    constexpr int kEntriesPerLayer = 200;  // every layer's first entries: oscillators and filters
    constexpr int kStride = 1280;
    static_assert(kLayers * kEntriesPerLayer > Synth::kQueueCapacity);
    auto value = [](int i) { return static_cast<float>((i * 37) % 101) / 100.0f; };
    auto started = [] {
        auto d = std::make_unique<test_support::Driver>(test_support::createProduct());
        d->rate(44100.0f);
        d->block(64);
        d->open();
        d->resume();
        d->render(64);
        return d;
    };
    auto writeAll = [&](test_support::Driver& d) {
        for (int l = 0, i = 0; l < kLayers; ++l)
            for (int m = 0; m < kEntriesPerLayer; ++m, ++i) d.setParameter(l * kStride + m, value(i));
    };

    const auto reference = started();
    writeAll(*reference);
    reference->render(64);

    const auto d = started();
    {
        std::atomic<bool> held{false}, written{false};
        std::thread userInterface([&] {
            const os::ThreadRoleScope ui(os::ThreadRole::UserInterface);
            for (int l = 0; l < kLayers; ++l) d->plugin()->instrument(l)->parameterLock().lock();
            held.store(true);
            while (!written.load()) std::this_thread::yield();
            for (int l = 0; l < kLayers; ++l) d->plugin()->instrument(l)->parameterLock().unlock();
        });
        while (!held.load()) std::this_thread::yield();
        std::thread automation([&] {
            writeAll(*d);
            written.store(true);
        });
        automation.join();
        userInterface.join();
    }
    d->render(64);

    const int count = d->effect()->numParams;
    int differing = 0;
    for (int index = 0; index < count; ++index)
        if (d->effect()->getParameter(d->effect(), index) !=
            reference->effect()->getParameter(reference->effect(), index))
            ++differing;
    EXPECT_EQ(differing, 0);
    reference->close();
    d->close();
}

// A state the host loads, and a save with a write still handed to the
// block, wait for no block that cannot come: not when the host renders and
// loads from one thread, and not when a host call (the host's audio thread
// asking between its blocks) waits meanwhile for the user-interface side.
// The clock is the test's: waiting moves it, so a wait shows as time.
TEST(SynthThreadsTest, LoadsAndSavesWaitForNoBlockThatCannotCome) {
    TestHost host;
    TestHostScope scope(host);
    os::ManualClock clock{1000000};
    os::ScopedClockSource clockScope{clock};
    const auto d = playingProduct();
    for (int i = 0; i < 4; ++i) d->render(128);
    std::vector<unsigned char> state;
    {
        void* data = nullptr;
        const int size = d->getChunk(&data, false);
        ASSERT_GT(size, 0);
        state.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    }
    const int size = static_cast<int>(state.size());
    constexpr std::uint64_t kNoWait = 50;  // ms; a wait for a block takes 250 or 500

    // Loaded between blocks on the thread that renders them.
    std::uint64_t from = clock.nowMs();
    EXPECT_EQ(d->setChunk(state.data(), size, false), size);
    EXPECT_LT(clock.nowMs() - from, kNoWait);
    d->render(128);

    // `work` runs on the user-interface side while a host call from this
    // thread waits for it.
    const auto whileAHostCallWaits = [&](const std::function<void()>& work) {
        std::atomic<bool> locked{false};
        std::thread userInterface([&] {
            const std::unique_lock<std::recursive_mutex> guard(d->plugin()->uiLock());
            locked.store(true);
            while (!d->plugin()->hostWaitsForUserInterface()) std::this_thread::yield();
            work();
        });
        while (!locked.load()) std::this_thread::yield();
        d->call(vst::effGetProgram);
        userInterface.join();
    };
    int loaded = 0;
    from = clock.nowMs();
    whileAHostCallWaits([&] { loaded = d->setChunk(state.data(), size, false); });
    EXPECT_EQ(loaded, size);
    EXPECT_LT(clock.nowMs() - from, kNoWait);
    d->render(128);

    // A write handed to the block (the layer's lock was held), then a save
    // while a host call waits: the save holds the write.
    constexpr int kExactnessIndex = 510;  // "Precision", layer 0's block
    Lock_c& lock = d->plugin()->instrument(0)->parameterLock();
    {
        std::atomic<bool> held{false}, written{false};
        std::thread holder([&] {
            lock.lock();
            held.store(true);
            while (!written.load()) std::this_thread::yield();
            lock.unlock();
        });
        while (!held.load()) std::this_thread::yield();
        d->setParameter(kExactnessIndex, 0.7f);
        written.store(true);
        holder.join();
    }
    std::vector<unsigned char> saved;
    from = clock.nowMs();
    whileAHostCallWaits([&] {
        void* data = nullptr;
        const int bytes = d->getChunk(&data, false);
        if (bytes > 0) saved.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + bytes);
    });
    EXPECT_LT(clock.nowMs() - from, kNoWait);
    ASSERT_FALSE(saved.empty());
    const auto reader = playingProduct();
    ASSERT_EQ(reader->setChunk(saved.data(), static_cast<int>(saved.size()), false), static_cast<int>(saved.size()));
    EXPECT_EQ(reader->plugin()->layerGlobalPart().parameterSet()->getValue(0, VesprainGlo_c::kExactness), 97);
    reader->close();
    d->close();
}
