// What a layer does with each message: transposition, the zone test, mono
// last-note priority, the sustain pedal, controllers, RPN 0, pitch bend,
// pressure and the tempo clocks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "LayerFixture.h"
#include "framework/globals/SynGloIns.h"
#include "platform/os/Clock.h"

namespace {

using layer_test::LayerTestSynth;
using layer_test::Midi;
using layer_test::RecordingLayer;

class LayerNotesTest : public ::testing::Test {
protected:
    RecordingLayer& layer(int i = 0) { return synth->layers[i]; }
    void send(Midi m, int layerIndex = 0) { layer(layerIndex).handleMidiMessage(m.bytes, true); }
    LayerTestSynth::Call lastCall(char kind) const {
        const auto calls = synth->callsOf(kind);
        return calls.empty() ? LayerTestSynth::Call{0, -1, -1, -1, -1} : calls.back();
    }

    os::ManualClock clock{1000};
    os::ScopedClockSource clockScope{clock};
    TestHost host;
    TestHostScope scope{host};
    std::unique_ptr<LayerTestSynth> synth = std::make_unique<LayerTestSynth>();
};

TEST_F(LayerNotesTest, TranspositionFoldsByOctavesIntoPlayableKeys) {
    const struct {
        int semitones;
        int key;
        int played;
    } cases[] = {
        {24, 110, 110},  // 134 -> 122 -> 110
        {-24, 10, 10},   // -14 -> -2 -> 10
        {12, 115, 115},  // 127 -> 115
        {7, 60, 67},
    };
    for (const auto& c : cases) {
        layer().setTranspose(c.semitones);
        send(Midi(0x90, c.key, 100));
        EXPECT_EQ(lastCall('+').key, c.played) << c.semitones << " on " << c.key;
        send(Midi(0x80, c.key, 0));
        EXPECT_EQ(lastCall('-').key, c.played) << c.semitones << " on " << c.key;
    }
}

// Queued notes and the editor's keyboard pass the zone test; notes sent
// without it (trigger pads) play anyway. Bytes above 0x7F are masked.
TEST_F(LayerNotesTest, ZoneTestGatesOnlyNotesThatAskForIt) {
    synth->outOfZoneKey = 60;
    send(Midi(0x90, 60, 100));
    EXPECT_TRUE(synth->callsOf('+').empty());
    const Midi pad(0x93, 0x80 | 60, 0x80 | 100);
    layer().handleMidiMessage(pad.bytes, false);
    ASSERT_EQ(synth->callsOf('+').size(), 1u);
    EXPECT_EQ(lastCall('+').key, 60);
    EXPECT_EQ(lastCall('+').velocity, 100);
    EXPECT_EQ(lastCall('+').channel, 3);
}

class MonoPriorityTest : public LayerNotesTest, public ::testing::WithParamInterface<int> {};

// Mono: the released sounding key hands its voice to the newest key still
// held, with that key's own velocity; releasing a key that is not sounding
// changes nothing audible.
TEST_P(MonoPriorityTest, ReleasedSoundingKeyFallsBackToNewestHeldKey) {
    const int t = GetParam();
    layer().setTranspose(t);
    ASSERT_TRUE(layer().setVoiceMode(1));

    send(Midi(0x90, 60, 90));
    clock.advance(5);
    send(Midi(0x90, 64, 110));
    synth->calls.clear();
    send(Midi(0x80, 64, 0));
    ASSERT_EQ(synth->callsOf('+').size(), 1u);
    EXPECT_EQ(lastCall('+').key, 60 + t);
    EXPECT_EQ(lastCall('+').velocity, 90);
    EXPECT_EQ(lastCall('-').key, 64 + t);
    EXPECT_EQ(synth->entryState(0, 60 + t), PolyNoteTable_c::kHeld);
    EXPECT_EQ(synth->entryState(0, 64 + t), -1);

    synth->calls.clear();
    send(Midi(0x80, 60, 0));
    EXPECT_TRUE(synth->callsOf('+').empty());
    EXPECT_EQ(synth->entryState(0, 60 + t), PolyNoteTable_c::kReleased);

    // With three keys the newest still held wins, not the lowest.
    clock.advance(5);
    send(Midi(0x90, 60, 90));
    clock.advance(5);
    send(Midi(0x90, 67, 80));
    clock.advance(5);
    send(Midi(0x90, 64, 110));
    synth->calls.clear();
    send(Midi(0x80, 64, 0));
    EXPECT_EQ(lastCall('+').key, 67 + t);
    EXPECT_EQ(lastCall('+').velocity, 80);
    send(Midi(0x80, 67, 0));
    EXPECT_EQ(lastCall('+').key, 60 + t);
    send(Midi(0x80, 60, 0));

    // Releasing the older key while the newer one sounds.
    clock.advance(5);
    send(Midi(0x90, 60, 90));
    clock.advance(5);
    send(Midi(0x90, 64, 110));
    synth->calls.clear();
    send(Midi(0x80, 60, 0));
    EXPECT_TRUE(synth->callsOf('+').empty());
    EXPECT_EQ(synth->entryState(0, 64 + t), PolyNoteTable_c::kHeld);
}

INSTANTIATE_TEST_SUITE_P(Transposition, MonoPriorityTest, ::testing::Values(0, 12));

TEST_F(LayerNotesTest, SustainPedalHoldsBackNoteOffsOfItsChannelOnly) {
    send(Midi(0xB1, 64, 127));
    send(Midi(0xB3, 64, 127));
    send(Midi(0x91, 60, 100));
    send(Midi(0x92, 62, 100));
    send(Midi(0x93, 65, 100));
    send(Midi(0x81, 60, 0));
    send(Midi(0x82, 62, 0));
    send(Midi(0x83, 65, 0));
    ASSERT_EQ(synth->callsOf('-').size(), 1u);
    EXPECT_EQ(lastCall('-').key, 62);
    EXPECT_EQ(layer().sustainCount(), 2);

    send(Midi(0xB1, 64, 0));
    ASSERT_EQ(synth->callsOf('-').size(), 2u);
    EXPECT_EQ(lastCall('-').key, 60);
    EXPECT_EQ(lastCall('-').channel, 1);
    EXPECT_EQ(layer().sustainCount(), 1);
    send(Midi(0xB3, 64, 0));
    EXPECT_EQ(lastCall('-').key, 65);
    EXPECT_EQ(layer().sustainCount(), 0);

    // The list holds twice the polyphony; one more note-off goes at once.
    synth->calls.clear();
    send(Midi(0xB0, 64, 127));
    const int capacity = 2 * LayerTestSynth::kPolyphony;
    for (int i = 0; i <= capacity; ++i) send(Midi(0x80, 40 + i, 0));
    EXPECT_EQ(layer().sustainCount(), capacity);
    ASSERT_EQ(synth->callsOf('-').size(), 1u);
    EXPECT_EQ(lastCall('-').key, 40 + capacity);

    // Switching sustain reception off lets the held-back notes go.
    layer().setSustainEnabled(false);
    EXPECT_EQ(layer().sustainCount(), 0);
    EXPECT_EQ(synth->callsOf('-').size(), static_cast<std::size_t>(capacity + 1));
    EXPECT_FALSE(layer().sustainDown(0));
}

// RPN 0 (pitch-bend range) through controllers 101, 100 and 6; the range is
// stored in the first layer's row with the down amount linked.
TEST_F(LayerNotesTest, RpnZeroDataEntrySetsThePitchBendRange) {
    const struct {
        const char* name;
        std::vector<Midi> messages;
        int layerIndex;
        bool sets;
    } cases[] = {
        {"101, 100, 6", {Midi(0xB0, 101, 0), Midi(0xB0, 100, 0), Midi(0xB0, 6, 12)}, 0, true},
        {"100, 101, 6", {Midi(0xB0, 100, 0), Midi(0xB0, 101, 0), Midi(0xB0, 6, 12)}, 0, true},
        {"a note before the data entry",
         {Midi(0xB0, 101, 0), Midi(0xB0, 100, 0), Midi(0x90, 60, 100), Midi(0xB0, 6, 12)},
         0,
         true},
        {"a third select", {Midi(0xB0, 101, 0), Midi(0xB0, 100, 0), Midi(0xB0, 101, 0), Midi(0xB0, 6, 12)}, 0, false},
        {"another parameter (RPN 1)", {Midi(0xB0, 101, 0), Midi(0xB0, 100, 1), Midi(0xB0, 6, 12)}, 0, false},
        {"received by the second layer", {Midi(0xB0, 101, 0), Midi(0xB0, 100, 0), Midi(0xB0, 6, 12)}, 1, true},
    };
    for (const auto& c : cases) {
        LayerTestSynth fresh;
        fresh.layerGlobals().setInt(0, SynGloIns_c::kPitchBendDownAmount, 5);
        const int upBefore = fresh.layerGlobals().getInt(0, SynGloIns_c::kPitchBendUpAmount);
        const int downBefore = fresh.layerGlobals().getInt(0, SynGloIns_c::kPitchBendDownAmount);
        ASSERT_NE(upBefore, 12);
        ASSERT_EQ(downBefore, 5);
        for (const Midi& m : c.messages) fresh.layers[c.layerIndex].handleMidiMessage(m.bytes, true);
        EXPECT_EQ(fresh.layerGlobals().getInt(0, SynGloIns_c::kPitchBendUpAmount), c.sets ? 12 : upBefore) << c.name;
        EXPECT_EQ(fresh.layerGlobals().getInt(0, SynGloIns_c::kPitchBendDownAmount), c.sets ? -1 : downBefore)
            << c.name;
    }
}

TEST_F(LayerNotesTest, BankSelectProgramChangeAndAllNotesOff) {
    send(Midi(0x90, 60, 100));
    ASSERT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kHeld);
    synth->clearIdleQueue();
    synth->calls.clear();

    send(Midi(0xB0, 0, 5));  // bank select MSB: nothing
    EXPECT_EQ(synth->idleQueue().size(), 0);
    EXPECT_TRUE(synth->controllerMessages.empty());

    send(Midi(0xB0, 32, 3), 1);
    send(Midi(0xC2, 7, 0), 1);
    BufferedCommand command;
    ASSERT_TRUE(synth->idleQueue().pop(command));
    EXPECT_EQ(command.type, 'N');
    EXPECT_EQ(command.a, 1);
    EXPECT_EQ(command.b, 3);
    ASSERT_TRUE(synth->idleQueue().pop(command));
    EXPECT_EQ(command.type, 'M');
    EXPECT_EQ(command.a, 1);
    EXPECT_EQ(command.b, 7);
    EXPECT_TRUE(synth->controllerMessages.empty());

    send(Midi(0xB0, 123, 0));
    ASSERT_EQ(synth->callsOf('R').size(), 1u);
    EXPECT_EQ(lastCall('R').layer, 0);
    EXPECT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kReleased);
}

// Reset All Controllers puts the performance controllers back at rest and
// lets the pedal's notes go; All Sound Off ends every voice of the layer at
// once, released ones too.
TEST_F(LayerNotesTest, ResetAllControllersAndAllSoundOff) {
    const auto target = [this](int which) { return layer().smoothedTarget(which); };
    send(Midi(0xB0, 64, 127));
    send(Midi(0x90, 60, 100));
    send(Midi(0x80, 60, 0));
    send(Midi(0x90, 64, 100));
    send(Midi(0xE0, 0, 127));
    send(Midi(0xB0, 1, 127));
    send(Midi(0xB0, 11, 0));
    send(Midi(0xB0, 7, 20));
    ASSERT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kHeld);
    ASSERT_GT(target(Instrument_c::kPitchBend), 0.98f);

    send(Midi(0xB0, 121, 0));
    EXPECT_EQ(target(Instrument_c::kPitchBend), 0.0f);
    EXPECT_EQ(target(Instrument_c::kModWheel), 0.0f);
    EXPECT_EQ(target(Instrument_c::kController11), 1.0f);
    EXPECT_FALSE(layer().sustainDown(0));
    EXPECT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kReleased) << "the pedal's note goes";
    EXPECT_EQ(synth->entryState(0, 64), PolyNoteTable_c::kHeld);
    EXPECT_NEAR(layer().volume(), 20.0f / 127.0f - 1.0f, 1e-6f) << "volume keeps its setting";

    send(Midi(0xB0, 120, 0));
    EXPECT_EQ(synth->entryState(0, 60), PolyNoteTable_c::kKilled);
    EXPECT_EQ(synth->entryState(0, 64), PolyNoteTable_c::kKilled);
}

// Controllers 1..122 of the first layer pass the plug-in's controller
// handling (assignments, NRPN) before the layer's own; other layers skip it.
TEST_F(LayerNotesTest, FirstLayerPassesControllersToThePlugin) {
    send(Midi(0xB3, 0x80 | 74, 0x80 | 20), 1);
    EXPECT_TRUE(synth->controllerMessages.empty());
    send(Midi(0xB3, 0x80 | 74, 0x80 | 20), 0);
    ASSERT_EQ(synth->controllerMessages.size(), 1u);
    EXPECT_EQ(synth->controllerMessages[0].status, 0xB3);
    EXPECT_EQ(synth->controllerMessages[0].data1, 74);
    EXPECT_EQ(synth->controllerMessages[0].data2, 20);
}

TEST_F(LayerNotesTest, ContinuousControllersScaleTheirDataBytes) {
    using Read = std::function<float(const Instrument_c&)>;
    const Read bend = [](const Instrument_c& l) { return l.smoothedTarget(Instrument_c::kPitchBend); };
    const Read pan = [](const Instrument_c& l) { return l.pan(); };
    const Read volume = [](const Instrument_c& l) { return l.volume(); };
    const Read general17 = [](const Instrument_c& l) { return l.generalController(1); };
    const Read wheel = [](const Instrument_c& l) { return l.smoothedTarget(Instrument_c::kModWheel); };
    const struct {
        const char* name;
        Midi message;
        Read read;
        float expected;
    } cases[] = {
        {"bend centre", Midi(0xE0, 0x00, 0x40), bend, 0.0f},
        {"bend top", Midi(0xE0, 0x7F, 0x7F), bend, 1.0f},
        {"bend bottom", Midi(0xE0, 0x00, 0x00), bend, -1.0f},
        {"bend half down", Midi(0xE0, 0x00, 0x20), bend, -0.5f},
        {"bend bytes masked", Midi(0xE5, 0xFF, 0xFF), bend, 1.0f},
        {"pan centre", Midi(0xB0, 10, 64), pan, 0.0f},
        {"pan left", Midi(0xB0, 10, 0), pan, -1.0f},
        {"pan right", Midi(0xB0, 10, 127), pan, 1.0f},
        {"volume full", Midi(0xB0, 7, 127), volume, 0.0f},
        {"volume off", Midi(0xB0, 7, 0), volume, -1.0f},
        {"controller 17", Midi(0xB0, 17, 0), general17, -1.0f},
        {"mod wheel", Midi(0xB0, 1, 127), wheel, 1.0f},
    };
    for (const auto& c : cases) {
        send(c.message);
        if (c.expected == 0.0f)
            EXPECT_EQ(c.read(layer()), 0.0f) << c.name;  // exactly
        else
            EXPECT_NEAR(c.read(layer()), c.expected, 1e-6f) << c.name;
    }
    layer().setModWheelEnabled(false);
    EXPECT_EQ(wheel(layer()), 0.0f);
    send(Midi(0xB0, 1, 127));
    EXPECT_EQ(wheel(layer()), 0.0f);
}

// Channel pressure reaches every voice of the layer; poly pressure the
// voice of its key and channel; neither while reception is off.
TEST_F(LayerNotesTest, PressureReachesTheLayersVoices) {
    send(Midi(0x90, 60, 100));
    send(Midi(0x90, 64, 100));
    send(Midi(0x90, 67, 100), 1);
    const int v60 = synth->voiceOf(0, 60);
    const int v64 = synth->voiceOf(0, 64);
    const int v67 = synth->voiceOf(1, 67);
    ASSERT_TRUE(v60 >= 0 && v64 >= 0 && v67 >= 0);

    send(Midi(0xD0, 127, 0));
    send(Midi(0xA0, 64, 127));
    EXPECT_FLOAT_EQ(layer().pressureValue(), 1.0f);
    EXPECT_FLOAT_EQ(synth->tones[v60].channelPressureValue(), 1.0f);
    EXPECT_FLOAT_EQ(synth->tones[v64].channelPressureValue(), 1.0f);
    EXPECT_EQ(synth->tones[v67].channelPressureValue(), 0.0f);
    EXPECT_EQ(synth->tones[v60].polyPressure(), 0.0f);
    EXPECT_FLOAT_EQ(synth->tones[v64].polyPressure(), 1.0f);

    layer().setPressureEnabled(false);
    EXPECT_EQ(layer().pressureValue(), 0.0f);
    send(Midi(0xD0, 0, 0));
    send(Midi(0xA0, 64, 0));
    EXPECT_FLOAT_EQ(synth->tones[v60].channelPressureValue(), 1.0f);
    EXPECT_FLOAT_EQ(synth->tones[v64].polyPressure(), 1.0f);
    layer().setPressureEnabled(true);
    EXPECT_FLOAT_EQ(layer().pressureValue(), 1.0f);  // the last received while on
}

TEST_F(LayerNotesTest, TempoClocksRunAtTheirRatesAndWrap) {
    Instrument_c& l = layer();
    EXPECT_FALSE(l.clocksRunning());
    l.setClockRate(0, 0.01);
    l.setClockRate(2, 0.001);
    l.setClockRate(4, 1.0);  // no such clock
    EXPECT_TRUE(l.clocksRunning());

    l.advanceClocks(50);
    EXPECT_NEAR(l.clockPhase(0), 0.5, 1e-12);
    EXPECT_NEAR(l.clockPhase(2), 0.05, 1e-12);
    EXPECT_EQ(l.clockPhase(1), 0.0);
    l.advanceClocks(75);  // 1.25 wraps to 0.25
    EXPECT_NEAR(l.clockPhase(0), 0.25, 1e-12);
    l.setClockRate(0, 0.25);
    l.advanceClocks(3);  // exactly 1.0 stays
    EXPECT_EQ(l.clockPhase(0), 1.0);
    l.advanceClocks(9);  // 3.25 loses whole cycles
    EXPECT_NEAR(l.clockPhase(0), 0.25, 1e-12);

    l.restart();
    for (int c = 0; c < Instrument_c::kClocks; ++c) EXPECT_EQ(l.clockPhase(c), 0.0) << c;

    l.setClockRate(0, 0.0);
    l.setClockRate(2, 1e-12);
    EXPECT_FALSE(l.clocksRunning());
}

// A clock that follows the song position takes, at a note-on, the phase it
// would have there; when the bar holds no whole number of cycles, the one of
// the possible phases nearest to its own.
TEST_F(LayerNotesTest, SyncedClockAlignsToTheSongPosition) {
    host.provideTime = true;
    host.timeInfo.tempo = 120.0;
    host.timeInfo.ppqPos = 0.5;  // 11,025 frames into a bar of 88,200
    host.timeInfo.timeSigNumerator = 4;
    host.timeInfo.timeSigDenominator = 4;
    host.timeInfo.flags =
        vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid | vst::kVstTransportPlaying;
    const struct {
        double cyclesPerBar;
        double phase;
        double aligned;
    } cases[] = {
        {4.0, 0.9, 0.5},      // whole cycles: the position decides alone
        {2.5, 0.9, 0.8125},   // 0.3125 or 0.8125: nearest to 0.9
        {2.5, 0.25, 0.3125},  // nearest to 0.25
    };
    for (const auto& c : cases) {
        RecordingLayer& l = layer();
        l.restart();
        l.setClockRate(0, c.phase);
        l.advanceClocks(1);
        l.setClockRate(0, c.cyclesPerBar / 88200.0);
        l.syncClock(0);
        l.alignClocks(NoteC_c(60, 100, 0));
        EXPECT_NEAR(l.clockPhase(0), c.aligned, 1e-9) << c.cyclesPerBar << " from " << c.phase;
    }
}

}  // namespace
