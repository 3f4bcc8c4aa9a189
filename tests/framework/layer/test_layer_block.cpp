// The layer's MIDI queue and block render: event order, the full queue,
// pieces at step boundaries, chunks of 256 frames, the locks, controller
// smoothing and the MIDI switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LayerFixture.h"
#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/EngineBlock.h"
#include "platform/os/ThreadRole.h"

namespace {

using layer_test::Handled;
using layer_test::LayerTestSynth;
using layer_test::Midi;
using layer_test::RecordingLayer;

class LayerBlockTest : public ::testing::Test {
protected:
    RecordingLayer& layer() { return synth->layers[0]; }
    void queue(int frame, Midi m, int layerIndex = 0) { synth->layers[layerIndex].queueMidi(frame, m.bytes); }

    TestHost host;
    TestHostScope scope{host};
    std::unique_ptr<LayerTestSynth> synth = std::make_unique<LayerTestSynth>();
};

TEST_F(LayerBlockTest, EventsRunInFrameOrderAndEqualOffsetsInArrivalOrder) {
    queue(10, Midi(0xB0, 7, 1));
    queue(10, Midi(0xB0, 7, 2));
    queue(5, Midi(0xB0, 7, 3));
    layer().renderBlock(64);

    ASSERT_EQ(layer().handled.size(), 3u);
    const int expectedValue[] = {3, 1, 2};
    const int expectedFrame[] = {5, 10, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layer().handled[i].data2, expectedValue[i]) << i;
        EXPECT_EQ(layer().handled[i].frame, expectedFrame[i]) << i;
    }
    EXPECT_EQ(layer().framesRendered(), 64);
    EXPECT_EQ(layer().queuedEvents(), 0);
}

// A full queue drops new messages, but a release (note-off, either form;
// pedal up; all notes off) takes the place of the latest queued event that
// is not one. Each message lost is counted.
TEST_F(LayerBlockTest, FullQueueDropsNewMessagesButNeverARelease) {
    for (int i = 0; i < Instrument_c::kQueueCapacity; ++i) queue(i, Midi(0x90, i % 128, 100));
    queue(0, Midi(0x90, 1, 1));  // the 385th: dropped
    const struct {
        int frame;
        Midi message;
    } releases[] = {
        {50, Midi(0x80, 50, 0)},
        {60, Midi(0x90, 60, 0)},
        {70, Midi(0xB0, 64, 0)},
        {80, Midi(0xB0, 123, 0)},
    };
    for (const auto& r : releases) queue(r.frame, r.message);
    queue(0, Midi(0xB0, 7, 99));  // not a release: dropped
    EXPECT_EQ(layer().queuedEvents(), Instrument_c::kQueueCapacity);

    layer().renderBlock(512);

    const std::vector<Handled>& handled = layer().handled;
    ASSERT_EQ(handled.size(), static_cast<std::size_t>(Instrument_c::kQueueCapacity));
    // The four latest note-ons made room; the dropped messages never ran.
    for (const Handled& h : handled) {
        EXPECT_LT(h.frame, 380);
        EXPECT_FALSE(h.status == 0x90 && h.data2 == 1);
        EXPECT_FALSE(h.status == 0xB0 && h.data1 == 7);
    }
    for (const auto& r : releases) {
        int found = 0;
        for (const Handled& h : handled)
            if (h.status == r.message.bytes[0] && h.data1 == r.message.bytes[1] && h.data2 == r.message.bytes[2] &&
                h.frame == r.frame)
                ++found;
        EXPECT_EQ(found, 1) << "release at " << r.frame;
    }
    EXPECT_EQ(layer().refusedMidi(), 6u);  // two dropped, four made room
}

// With only releases queued, a further release still ends its note: its
// channel gets all notes off after the block's events.
TEST_F(LayerBlockTest, QueueFullOfReleasesStillEndsTheSoundingNote) {
    queue(0, Midi(0x95, 60, 100));
    layer().renderBlock(64);
    ASSERT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kHeld);

    for (int i = 0; i < Instrument_c::kQueueCapacity; ++i) queue(0, Midi(0x80, i % 128, 0));
    queue(10, Midi(0x85, 60, 0));
    layer().renderBlock(64);

    EXPECT_EQ(layer().allNotesOffCalls, std::vector<int>{5});
    EXPECT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kReleased);
    EXPECT_EQ(layer().refusedMidi(), 1u);
}

// More messages than the ring between the host's thread and the block
// holds: the note-ons beyond it never sound, the note-off beyond it still
// ends its note (all notes off on its channel), and each is counted.
TEST_F(LayerBlockTest, TheFullRingToTheBlockCountsWhatItRefuses) {
    queue(0, Midi(0x93, 60, 100));
    layer().renderBlock(64);
    ASSERT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kHeld);
    for (int i = 0; i < 1024; ++i) queue(0, Midi(0xB3, 7, i % 128));  // fills the ring
    queue(0, Midi(0x93, 61, 100));
    queue(0, Midi(0x83, 60, 0));
    EXPECT_EQ(layer().refusedMidi(), 2u);
    layer().renderBlock(64);
    EXPECT_EQ(layer().allNotesOffCalls, std::vector<int>{3});
    EXPECT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kReleased);
    EXPECT_NE(synth->entryState(0, 61), PolyNoteTable_c::kHeld);
    EXPECT_EQ(layer().refusedMidi(), 2u + (1024 - Instrument_c::kQueueCapacity));  // the block's queue kept 384
}

// Step length at 44,100 Hz and 120 BPM: one sixteenth note = 5,512.5 frames.
TEST_F(LayerBlockTest, BlockIsCutIntoChunksAndAtStepBoundaries) {
    ASSERT_DOUBLE_EQ(layer().stepLength(), 5512.5);
    const struct {
        const char* name;
        double framesToBoundary;  // from the block start; 0 keeps the initial position
        int frames;
        std::vector<int> chunks;
        int steps;
    } cases[] = {
        {"no boundary", 0, 1024, {256, 256, 256, 256}, 0},
        {"257 frames", 0, 257, {256, 1}, 0},
        // The piece ends on the first frame at or after the boundary (frame
        // 300 included: 301 frames); the step comes with the next piece.
        {"boundary at frame 300", 300, 1024, {256, 45, 256, 256, 211}, 1},
    };
    RecordingLayer& l = layer();
    l.setAlwaysRender(true);  // keeps rendering without voices
    for (const auto& c : cases) {
        l.chunks.clear();
        l.steps = 0;
        l.setStepPosition(c.framesToBoundary > 0 ? l.stepLength() - c.framesToBoundary - 2.0 : 0.0);
        l.renderBlock(c.frames);
        EXPECT_EQ(l.chunks, c.chunks) << c.name;
        EXPECT_EQ(l.steps, c.steps) << c.name;
        EXPECT_EQ(l.framesRendered(), c.frames) << c.name;
    }
}

TEST_F(LayerBlockTest, EventBeyondTheBlockIsHandledAfterItsLastFrame) {
    queue(700, Midi(0xB0, 7, 5));
    queue(-3, Midi(0xB0, 7, 6));
    layer().renderBlock(512);
    ASSERT_EQ(layer().handled.size(), 2u);
    EXPECT_EQ(layer().handled[0].data2, 6);
    EXPECT_EQ(layer().handled[0].frame, 0);
    EXPECT_EQ(layer().handled[1].data2, 5);
    EXPECT_EQ(layer().handled[1].frame, 512);
    EXPECT_EQ(layer().chunks, (std::vector<int>{256, 256}));
}

TEST_F(LayerBlockTest, IdleLayerRendersNothingAndAdvancesNoClock) {
    layer().renderBlock(64);  // no voices: the layer stops being active
    ASSERT_FALSE(layer().isActive());
    layer().setClockRate(0, 0.001);
    layer().chunks.clear();

    layer().renderBlock(512);
    EXPECT_TRUE(layer().chunks.empty());
    EXPECT_EQ(layer().clockPhase(0), 0.0);

    // An event brings the block back; the clock runs with it.
    queue(0, Midi(0xB0, 7, 64));
    layer().renderBlock(256);
    EXPECT_EQ(layer().chunks, std::vector<int>{256});
    EXPECT_NEAR(layer().clockPhase(0), 0.256, 1e-12);

    // So does the always-render flag.
    layer().setAlwaysRender(true);
    layer().renderBlock(128);
    EXPECT_NEAR(layer().clockPhase(0), 0.384, 1e-12);
}

// The render waits while a program is applied on another thread, then
// renders the whole block; the step clock moves once per piece.
// The render never waits for a program being applied: the layer is silent
// for that block, and its events are played by the next one.
TEST_F(LayerBlockTest, ProgramBeingAppliedSkipsTheBlockAndKeepsItsEvents) {
    queue(100, Midi(0xB0, 7, 1));
    std::atomic<bool> held{false}, done{false};
    std::thread loader([&] {
        layer().programLock().lock();
        held.store(true);
        while (!done.load()) std::this_thread::yield();
        layer().programLock().unlock();
    });
    while (!held.load()) std::this_thread::yield();
    layer().renderBlock(1024);  // returns without waiting
    EXPECT_TRUE(layer().chunks.empty());
    EXPECT_TRUE(layer().handled.empty());
    EXPECT_EQ(layer().queuedEvents(), 1);
    done.store(true);
    loader.join();

    layer().renderBlock(1024);
    EXPECT_EQ(layer().framesRendered(), 1024);
    ASSERT_EQ(layer().handled.size(), 1u);
    EXPECT_EQ(layer().handled[0].frame, 100);
}

// A parameter write holding the layer's parameter lock never stops the
// render: every chunk runs while the writer still holds it.
TEST_F(LayerBlockTest, ParameterLockHeldElsewhereNeverStopsTheRender) {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    bool rendered = false;
    std::thread writer([&] {
        layer().parameterLock().lock();
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        // Bounded only so that a render that waits fails instead of hanging.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return rendered; });
        layer().parameterLock().unlock();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    std::vector<bool> lockFreeDuringChunk;
    layer().duringChunk = [&] {
        const bool taken = layer().parameterLock().tryLock();
        if (taken) layer().parameterLock().unlock();
        lockFreeDuringChunk.push_back(taken);
    };
    layer().renderBlock(512);
    {
        std::lock_guard<std::mutex> lock(m);
        rendered = true;
    }
    cv.notify_all();
    writer.join();
    EXPECT_EQ(lockFreeDuringChunk, (std::vector<bool>{false, false}));
}

// Each layer renders into the same frames of the host's outputs: the write
// positions advance per chunk and go back by the block at its end.
TEST_F(LayerBlockTest, EveryLayerWritesFromTheStartOfTheBlock) {
    synth->resume();
    const int channels = synth->getAeffect()->numOutputs;
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(512));
    std::vector<float*> outs;
    for (auto& c : out) outs.push_back(c.data());
    std::vector<long> offsets[LayerTestSynth::kLayers];
    for (int l = 0; l < LayerTestSynth::kLayers; ++l)
        synth->layers[l].duringChunk = [&, l] {
            const float* cursor = synth->outputCursor(0);
            offsets[l].push_back(cursor ? cursor - outs[0] : -1);
        };
    synth->layers[0].setAlwaysRender(true);
    synth->layers[1].setAlwaysRender(true);

    synth->processReplacing(nullptr, outs.data(), 512);

    EXPECT_EQ(offsets[0], (std::vector<long>{0, 256}));
    EXPECT_EQ(offsets[1], (std::vector<long>{0, 256}));
    EXPECT_EQ(synth->outputCursor(0), outs[0]);
}

// The layers render a host block side by side, cut where either has an
// event: their notes take voices from the shared pool in the order of audio
// time (at one frame, in the order of the layers), each layer having
// rendered up to its note's frame, and writing there into the host's
// outputs; afterwards the write positions are back at the block's start.
TEST_F(LayerBlockTest, LayersTakeVoicesInTheOrderOfAudioTime) {
    synth->resume();
    const int channels = synth->getAeffect()->numOutputs;
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(512));
    std::vector<float*> outs;
    for (auto& c : out) outs.push_back(c.data());
    bool cursorsAtTheirFrames = true;
    for (int l = 0; l < LayerTestSynth::kLayers; ++l)
        synth->layers[l].duringChunk = [&, l] {
            cursorsAtTheirFrames = cursorsAtTheirFrames &&
                                   synth->outputCursor(0) == outs[0] + synth->layers[l].framesRendered();
        };
    queue(300, Midi(0x90, 60, 100), 0);
    queue(10, Midi(0x90, 61, 100), 1);
    queue(300, Midi(0x90, 62, 100), 1);
    queue(450, Midi(0x90, 63, 100), 0);

    synth->processReplacing(nullptr, outs.data(), 512);

    EXPECT_EQ(synth->voiceOf(1, 61), 0);
    EXPECT_EQ(synth->voiceOf(0, 60), 1);
    EXPECT_EQ(synth->voiceOf(1, 62), 2);
    EXPECT_EQ(synth->voiceOf(0, 63), 3);
    const std::vector<LayerTestSynth::Call> starts = synth->callsOf('+');
    ASSERT_EQ(starts.size(), 4u);
    const int frames[] = {10, 300, 300, 450};
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(starts[i].frame, frames[i]) << "note " << i;
    EXPECT_TRUE(cursorsAtTheirFrames);
    EXPECT_EQ(synth->outputCursor(0), outs[0]);
}

TEST_F(LayerBlockTest, SongPositionCountsTheFramesAlreadyRendered) {
    host.provideTime = true;
    host.timeInfo.tempo = 120.0;
    host.timeInfo.ppqPos = 1.0;  // one beat into the bar: 22,050 frames
    host.timeInfo.timeSigNumerator = 4;
    host.timeInfo.timeSigDenominator = 4;
    host.timeInfo.flags =
        vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid | vst::kVstTransportPlaying;
    layer().renderBlock(256);
    int bar = 0;
    int position = 0;
    EXPECT_TRUE(layer().songPosition(bar, position));
    EXPECT_EQ(bar, 88200);
    EXPECT_EQ(position, 22050 + 256);
}

// Controller 11 jumping from 0 to 1 at 44,100 Hz: each 64-frame sub-block
// moves by k = 1400 / 44100 towards the target.
TEST_F(LayerBlockTest, ControllerSmoothingStepsOncePerSubBlock) {
    layer().renderBlock(64);  // no voices: inactive, so the next note-on jumps to the targets
    ASSERT_FALSE(layer().isActive());
    layer().controlChange(0, 11, 0);
    layer().triggerNote(NoteC_c(60, 100, 0), NoteC_c(60, 100, 0));
    ASSERT_EQ(layer().smoothedValue(Instrument_c::kController11), 0.0f);
    layer().controlChange(0, 11, 127);
    ASSERT_FLOAT_EQ(layer().smoothedTarget(Instrument_c::kController11), 1.0f);

    const double k = 1400.0 / 44100.0;
    layer().smoothControllers(256);
    layer().nextControllerState(0, nullptr);
    EXPECT_NEAR(layer().smoothedValue(Instrument_c::kController11), 0.0317, 5e-5);
    for (int j = 2; j <= 4; ++j) {
        layer().nextControllerState(0, nullptr);
        EXPECT_NEAR(layer().smoothedValue(Instrument_c::kController11), 1.0 - std::pow(1.0 - k, j), 1e-6) << j;
    }
    layer().nextControllerState(0, nullptr);  // past the last sub-block: unchanged
    EXPECT_NEAR(layer().smoothedValue(Instrument_c::kController11), 1.0 - std::pow(1.0 - k, 4), 1e-6);

    // The next chunk starts from the last sub-block of the one before.
    layer().restartSmoothing();
    layer().smoothControllers(64);
    layer().nextControllerState(0, nullptr);
    EXPECT_NEAR(layer().smoothedValue(Instrument_c::kController11), 1.0 - std::pow(1.0 - k, 5), 1e-6);

    // Chunks shorter than a sub-block step with audio time: 64 chunks of one
    // frame take one step, at the first (the sub-block that begins there).
    for (int frame = 0; frame < 64; ++frame) {
        layer().smoothControllers(1);
        layer().currentControllerState();
        EXPECT_NEAR(layer().smoothedValue(Instrument_c::kController11), 1.0 - std::pow(1.0 - k, 6), 1e-6) << frame;
    }
    layer().smoothControllers(1);
    layer().currentControllerState();
    EXPECT_NEAR(layer().smoothedValue(Instrument_c::kController11), 1.0 - std::pow(1.0 - k, 7), 1e-6);
}

// A layer renders its own voices once per chunk, each voice from the same
// controller values; a voice that reports its end is freed, and a layer left
// without voices is no longer rendered.
TEST_F(LayerBlockTest, LayerRendersItsOwnVoicesAndFreesFinishedOnes) {
    queue(0, Midi(0x90, 67, 100), 1);
    synth->layers[1].renderBlock(64);
    queue(0, Midi(0x90, 60, 100));
    queue(0, Midi(0x90, 64, 100));
    queue(0, Midi(0xB0, 1, 127));
    for (auto& tone : synth->tones) tone.owner = &layer();
    layer().renderBlock(512);

    const int v60 = synth->voiceOf(0, 60);
    const int v64 = synth->voiceOf(0, 64);
    const int v67 = synth->voiceOf(1, 67);
    ASSERT_GE(v60, 0);
    ASSERT_GE(v64, 0);
    ASSERT_GE(v67, 0);
    EXPECT_EQ(synth->tones[v60].renders, (std::vector<int>{256, 256}));
    EXPECT_EQ(synth->tones[v64].renders, (std::vector<int>{256, 256}));
    EXPECT_EQ(synth->tones[v67].renders, std::vector<int>{64});

    // Mod wheel 0 -> 1: each 64 frames move by k = 1400 / 44100.
    const double k = 1400.0 / 44100.0;
    const std::vector<float>& seen = synth->tones[v60].modWheelSeen;
    ASSERT_EQ(seen.size(), 8u);
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(seen[j], 1.0 - std::pow(1.0 - k, j + 1), 1e-6) << j;
    EXPECT_EQ(synth->tones[v64].modWheelSeen, seen);

    synth->tones[v60].finishes = true;
    layer().renderBlock(256);
    EXPECT_EQ(synth->entryState(0, 60), -1);
    EXPECT_EQ(synth->entryState(0, 64), PolyNoteTable_c::kHeld);
    EXPECT_EQ(layer().voiceCount(), 1);

    synth->tones[v64].finishes = true;
    layer().renderBlock(256);
    EXPECT_EQ(layer().voiceCount(), 0);
    EXPECT_FALSE(layer().isActive());
    layer().renderBlock(256);
    EXPECT_EQ(synth->tones[v64].renders.size(), 4u);
}

// Input buses with flag A start a block before every voice, those with flag
// B once per chunk; the layer's own buses move with the chunks and return to
// the block start at its end.
TEST_F(LayerBlockTest, BusesStartPerVoiceOrPerChunkAndFollowTheChunks) {
    InBuffer2_c perVoice, perChunk, layerOut;
    perVoice.init("per voice", kChunkFrames, 1, antiDenormalPattern(), true, false);
    perChunk.init("per chunk", kChunkFrames, 1, antiDenormalPattern(), false, true);
    layerOut.init("layer out", 4 * kChunkFrames, 1, antiDenormalPattern(), false, false);
    LayerTestSynth s;
    s.connectRowClient(-1, &perVoice, false);
    s.connectRowClient(-1, &perChunk, false);
    RecordingLayer& l = s.layers[0];
    l.output = &layerOut;

    struct Seen {
        bool perVoiceWritten;
        bool perChunkWritten;
        int layerOffset;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    const std::vector<float> ones(kChunkFrames, 1.0f);
    for (auto& tone : s.tones)
        tone.duringRender = [&](int frames) {
            seen.push_back({perVoice.hasContent(), perChunk.hasContent(), layerOut.offset()});
            perVoice.writeMono(ones.data(), frames);
            perChunk.writeMono(ones.data(), frames);
        };
    const unsigned char first[4] = {0x90, 60, 100, 0};
    const unsigned char second[4] = {0x90, 64, 100, 0};
    l.queueMidi(0, first);
    l.queueMidi(0, second);
    l.renderBlock(512);

    const std::vector<Seen> expected = {{false, false, 0}, {false, true, 0}, {false, false, 256}, {false, true, 256}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(layerOut.offset(), 0);
}

TEST_F(LayerBlockTest, SwitchingMidiOffEmptiesTheQueueAndStopsTheVoices) {
    queue(0, Midi(0x90, 60, 100));
    layer().renderBlock(64);
    ASSERT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kHeld);

    queue(5, Midi(0x90, 62, 100));
    layer().setActive(false);
    EXPECT_EQ(layer().queuedEvents(), 0);
    EXPECT_EQ(synth->callsOf('S').size(), 1u);
    EXPECT_EQ(synth->entryState(0, 60), -1);
    queue(5, Midi(0x90, 62, 100));
    EXPECT_EQ(layer().queuedEvents(), 0);

    layer().setActive(true);
    queue(5, Midi(0x90, 62, 100));
    EXPECT_EQ(layer().queuedEvents(), 1);
}

}  // namespace
