// Commands crossing between the audio thread, the user-interface thread and
// the idle timer: none is lost, and each producer's order is kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/ThreadRole.h"
#include "framework/plugin/PluginEntry.h"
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
