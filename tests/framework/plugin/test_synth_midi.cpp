// MIDI from the host into the layers' queues, and the host timing the layers
// read (tempo, transport, song position).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/TestSynth.h"

namespace {

class SynthMidiTest : public ::testing::Test {
protected:
    void SetUp() override { synth.resume(); }
    void TearDown() override { synth.close(); }

    void send(std::vector<std::array<unsigned char, 3>> messages, int frame = 0) {
        std::vector<vst::VstMidiEvent> events(messages.size());
        std::vector<vst::VstEvent*> pointers;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            events[i].type = vst::kVstMidiType;
            events[i].byteSize = 24;  // some hosts send this; the fields are read anyway
            events[i].deltaFrames = frame;
            for (int b = 0; b < 3; ++b)
                events[i].midiData[b] = static_cast<char>(messages[i][static_cast<std::size_t>(b)]);
            pointers.push_back(reinterpret_cast<vst::VstEvent*>(&events[i]));
        }
        std::vector<char> storage(sizeof(vst::VstEvents) + pointers.size() * sizeof(vst::VstEvent*));
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = static_cast<int>(pointers.size());
        vst::VstEvent** slots = list->events;
        for (std::size_t i = 0; i < pointers.size(); ++i) slots[i] = pointers[i];
        EXPECT_EQ(synth.processEvents(list), 1);
    }
    void channel(int layer, int ch) {
        synth.layerGlobals().parameterSet()->setValue(layer, SynGloIns_c::kInsChIdx, ch);
    }
    std::vector<int> queued() {
        std::vector<int> counts;
        for (int l = 0; l < 4; ++l) counts.push_back(synth.layer(l).queuedEvents());
        return counts;
    }
    void render(int frames) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* outs[2] = {left.data(), right.data()};
        synth.processReplacing(nullptr, outs, frames);
    }

    TestHost host;
    TestHostScope scope{host};
    TestSynth synth;
};

TEST_F(SynthMidiTest, NotesReachTheLayersListeningOnTheirChannel) {
    channel(0, 3);
    channel(1, 16);
    channel(2, 4);
    channel(3, 3);
    send({{0x93, 60, 100}});
    EXPECT_EQ(queued(), (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(synth.processEvents(nullptr), 1);
}

TEST_F(SynthMidiTest, ProgramChangesAndBankSelectsGoToTheFirstLayerInBankMode) {
    for (int l = 0; l < 4; ++l) channel(l, l == 0 ? 0 : 5);
    synth.setBankLists(false, false);
    send({{0xC5, 3, 0}});  // a layer's preset: routed by channel
    EXPECT_EQ(queued(), (std::vector<int>{0, 1, 1, 1}));
    synth.setBankLists(true, true);
    // In bank mode a block's events wait for its audio call (a program the
    // host selects before it plays first); the bank's program is the
    // plug-in's own, applied by the block at its frame: no layer queues it.
    send({{0xB5, 0, 1}, {0xB5, 32, 2}, {0xB5, 33, 2}, {0xC5, 3, 0}});
    EXPECT_EQ(queued(), (std::vector<int>{0, 1, 1, 1}));
    // Handed on by the block: bank selects to the first layer, the rest by channel.
    const unsigned char bankHigh[4] = {0xB5, 0, 1, 0}, bankLow[4] = {0xB5, 32, 2, 0}, other[4] = {0xB5, 33, 2, 0};
    synth.dispatchMidiEvent(0, bankHigh);
    synth.dispatchMidiEvent(0, bankLow);
    EXPECT_EQ(queued(), (std::vector<int>{2, 1, 1, 1}));
    synth.dispatchMidiEvent(0, other);
    EXPECT_EQ(queued(), (std::vector<int>{2, 2, 2, 2}));
}

TEST_F(SynthMidiTest, SystemResetStopsAllNotesAtItsFrame) {
    render(64);
    send({{0x90, 60, 100}});
    render(64);
    EXPECT_EQ(synth.layer(0).voiceCount(), 1);
    send({{0xF0, 0, 0}, {0xF7, 0, 0}});
    render(64);
    EXPECT_EQ(synth.layer(0).voiceCount(), 1);
    send({{0xFF, 0, 0}});
    render(64);
    EXPECT_EQ(synth.layer(0).voiceCount(), 0);
}

TEST_F(SynthMidiTest, NotesSentToTheHost) {
    synth.sendNote(NoteC_c(64, 90, 2), true);
    synth.sendControlChange(1, 7, 100);
    ASSERT_EQ(host.sentMidi.size(), 2u);
    EXPECT_EQ(host.sentMidi[0], (std::array<unsigned char, 3>{0x92, 64, 90}));
    EXPECT_EQ(host.sentMidi[1], (std::array<unsigned char, 3>{0xB1, 7, 100}));
}

TEST_F(SynthMidiTest, SongPositionFromTheHost) {
    host.provideTime = true;
    host.timeInfo.flags =
        vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid | vst::kVstTransportPlaying;
    host.timeInfo.tempo = 120.0;
    struct Case {
        int numerator, denominator;
        double ppq;
        int bar, offset;
    } cases[] = {
        {4, 4, 0.0, 88200, 0},      {6, 8, 0.0, 66150, 0},
        {4, 4, -1.5, 88200, 55125},                             // 2.5 quarter notes into the bar
        {4, 4, 5.0, 88200, 22050},
        // Signatures outside 1..64 over a power of two count as 4/4: a zero
        // numerator never ends the walk back from a negative position, a
        // zero denominator divides by zero.
        {0, 4, 1.0, 88200, 22050},
        {3, 0, 1.0, 88200, 22050},
        {4, 4, NAN, 88200, 0},
        {4, 4, -1e300, 88200, -1},  // finite but absurd: any in-bar offset, no endless loop
    };
    for (const Case& c : cases) {
        host.timeInfo.timeSigNumerator = c.numerator;
        host.timeInfo.timeSigDenominator = c.denominator;
        host.timeInfo.ppqPos = c.ppq;
        int bar = 0, offset = 0;
        EXPECT_TRUE(synth.songPosition(bar, offset)) << c.numerator << "/" << c.denominator << " at " << c.ppq;
        EXPECT_EQ(bar, c.bar) << c.numerator << "/" << c.denominator;
        if (c.offset >= 0) {
            EXPECT_EQ(offset, c.offset) << c.ppq;
        } else {
            EXPECT_TRUE(offset >= 0 && offset < bar);
        }
    }
    // A host's position is seconds x tempo / 60 quarter notes, with its
    // rounding: it still names its own frame, never the one before.
    host.timeInfo.timeSigNumerator = 4;
    host.timeInfo.timeSigDenominator = 4;
    for (int frame = 0; frame < 3 * 88200; frame += 37) {
        host.timeInfo.ppqPos = frame / 44100.0 * 120.0 / 60.0;
        int bar = 0, offset = 0;
        ASSERT_TRUE(synth.songPosition(bar, offset));
        EXPECT_EQ(offset, frame % 88200) << "frame " << frame;
    }
    for (double tempo : {0.0, -120.0, double(NAN), double(INFINITY)}) {
        host.timeInfo.tempo = tempo;
        int bar = 0, offset = 0;
        EXPECT_FALSE(synth.songPosition(bar, offset)) << tempo;
        EXPECT_EQ(bar, 88200);
        EXPECT_EQ(offset, 0);
    }
}

TEST_F(SynthMidiTest, HostTempoReachesThePartsOnlyWhenItChanges) {
    host.provideTime = true;
    host.timeInfo.flags = vst::kVstTempoValid;
    host.timeInfo.tempo = 120.0;
    render(32);
    EXPECT_DOUBLE_EQ(synth.hostTempo(), 120.0);
    host.timeInfo.tempo = 120.0000001;
    render(32);
    EXPECT_DOUBLE_EQ(synth.hostTempo(), 120.0000001);
    // At or below 1 BPM, not a number, or above 1000 BPM (no host means it;
    // step lengths and note values would collapse to nothing): ignored.
    for (double bad : {0.5, double(NAN), 1e9}) {
        host.timeInfo.tempo = bad;
        render(32);
        EXPECT_DOUBLE_EQ(synth.hostTempo(), 120.0000001) << bad;
    }
    host.timeInfo.tempo = 90.0;
    render(32);
    EXPECT_FLOAT_EQ(synth.testVoice(0).module.tempo(), 90.0f);
    EXPECT_FLOAT_EQ(synth.layer(2).tempo(), 90.0f);
}

}  // namespace
