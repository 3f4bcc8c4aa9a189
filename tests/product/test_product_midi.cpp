// A standard MIDI file played through the instrument: every note reaches the
// layers of its channel at its own frame, whatever the host's block size;
// and the render tool plays the same file through the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "product/CreateInstance.h"
#include "product/Vesprain.h"
#include "support/TestHost.h"
#include "tests/tools/HostTestSupport.h"
#include "tools/render/MidiFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Format 0, 480 ticks per quarter, 120 BPM: notes on channels 1 and 2 at
// irregular tick positions, with a tempo change to 90 BPM half way.
Bytes songFile() {
    Bytes track;
    // Writes a variable-length number. Groups of seven bits are collected lowest first, then
    // pushed in reverse, so the last byte sent is the one without the 0x80 flag. 500 ticks become
    // 0x83 0x74. Four bytes hold up to 28 bits.
    auto delta = [&track](std::uint32_t ticks) {
        std::uint8_t bytes[4];
        int n = 0;
        bytes[n++] = ticks & 0x7F;
        while (ticks >>= 7) bytes[n++] = static_cast<std::uint8_t>((ticks & 0x7F) | 0x80);
        while (n > 0) track.push_back(bytes[--n]);
    };
    auto event = [&](std::uint32_t ticks, std::initializer_list<std::uint8_t> bytes) {
        delta(ticks);
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500000 us per quarter
    event(3, {0x90, 60, 100});
    event(117, {0x91, 64, 90});
    event(500, {0x80, 60, 0});
    event(1, {0x90, 67, 80});
    // The song is at tick 861 here. All three note-ons come earlier, at ticks 3, 120 and 621, so
    // the new tempo moves only the note-offs that follow.
    event(240, {0xFF, 0x51, 0x03, 0x0A, 0x2C, 0x2A});  // 666666 us: 90 BPM
    event(77, {0x81, 64, 0});
    event(1000, {0x80, 67, 0});
    event(0, {0xFF, 0x2F, 0x00});
    // Header fields are big-endian: a body length of 6, format 0, one track, and 0x01E0 = 480
    // ticks per quarter.
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const auto length = static_cast<std::uint32_t>(track.size());
    // The track length goes before the track data, highest byte first, so the track has to be
    // complete by now. Its 45 bytes give 0, 0, 0, 45.
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The instrument, recording every note start with its frame in the song.
class RecordingInstrument : public Vesprain_c {
public:
    struct Start {
        int layer;
        int key;
        std::int64_t frame;
    };
    RecordingInstrument() : Vesprain_c(&TestHost::callback) {}
    int noteOn(int layer, NoteC_c note, NoteC_c zoneNote) override {
        // The frame is the instrument's rendered total plus the layer's own progress. The
        // parameter hides the layer() method, hence this->.
        starts.push_back({layer, note.key, samplesRendered() + this->layer(layer).framesRendered()});
        return Vesprain_c::noteOn(layer, note, zoneNote);
    }
    std::vector<Start> starts;
};

class ProductMidiTest : public ::testing::Test {
protected:
    TestHost host;
    // Declared after host, which it refers to, so it is also destroyed first.
    TestHostScope scope{host};
};

TEST_F(ProductMidiTest, NotesReachTheirLayersAtTheirFramesAtAnyBlockSize) {
    const Bytes file = songFile();
    // Event frames are computed for 44100 Hz, so the instrument below must run at the same rate
    // for them to match.
    const vsthost::MidiFileResult song = vsthost::parseMidiFile(file, 44100.0);
    ASSERT_TRUE(song.ok) << song.error;
    std::vector<vsthost::MidiEvent> noteOns;
    // A note-on with velocity 0 means note-off in MIDI and is left out.
    for (const auto& e : song.sequence.events)
        if ((e.data[0] & 0xF0) == 0x90 && e.data[2] > 0) noteOns.push_back(e);
    ASSERT_EQ(noteOns.size(), 3u);

    for (int blockSize : {1, 7, 64, 256, 1024}) {
        SCOPED_TRACE(blockSize);
        // A fresh instrument for each block size, so recorded starts and frame counts do not carry
        // over.
        RecordingInstrument synth;
        synth.setSampleRate(44100.0f);
        synth.setBlockSize(blockSize);
        synth.resume();
        // Layer 0 listens on channel 1, layer 1 on channel 2, the others on none of them.
        ParaSet_c* settings = synth.layerGlobals().parameterSet();
        for (int l = 0; l < 4; ++l) settings->setValue(l, SynGloIns_c::kInsChIdx, l < 2 ? l : 9);
        // With all four unmuted, layers 2 and 3 are kept out by their channel alone.
        for (int l = 0; l < 4; ++l) settings->setValue(l, SynGloIns_c::kMute, 0);

        const std::int64_t total = song.sequence.lengthFrames + 1000;
        std::vector<float> left(static_cast<std::size_t>(blockSize)), right(static_cast<std::size_t>(blockSize));
        float* outs[2] = {left.data(), right.data()};
        // Runs on across blocks, so each event is sent once. This relies on the events being
        // sorted by frame.
        std::size_t next = 0;
        for (std::int64_t start = 0; start < total; start += blockSize) {
            std::vector<vst::VstMidiEvent> events;
            while (next < song.sequence.events.size() && song.sequence.events[next].frame < start + blockSize) {
                vst::VstMidiEvent midi{};
                midi.type = vst::kVstMidiType;
                midi.byteSize = sizeof(midi);
                // Offset within the block, from 0 to blockSize - 1. With blocks of 64, an event at
                // frame 200 goes into the block starting at 192 with offset 8.
                midi.deltaFrames = static_cast<int>(song.sequence.events[next].frame - start);
                for (int b = 0; b < 3; ++b) midi.midiData[b] = static_cast<char>(song.sequence.events[next].data[b]);
                events.push_back(midi);
                ++next;
            }
            // VstEvents ends in a short pointer array, so raw storage is sized to let the list run
            // past it.
            std::vector<char> storage(sizeof(vst::VstEvents) + (events.size() + 2) * sizeof(vst::VstEvent*));
            auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
            list->numEvents = static_cast<int>(events.size());
            vst::VstEvent** slots = list->events;
            // Pointers are taken only once events is full, because a push_back could move its
            // elements.
            for (std::size_t i = 0; i < events.size(); ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
            // Events go in before the block they belong to is rendered, since their offsets count
            // from its start.
            synth.processEvents(list);
            synth.processReplacing(nullptr, outs, blockSize);
        }

        // Fatal, because the loop below indexes both lists together. An extra start on another
        // layer would also fail here.
        ASSERT_EQ(synth.starts.size(), noteOns.size());
        for (std::size_t i = 0; i < noteOns.size(); ++i) {
            // The low four bits hold the channel, which equals the layer number under the settings
            // above: 0x91 belongs to layer 1.
            const int channel = noteOns[i].data[0] & 0x0F;
            EXPECT_EQ(synth.starts[i].layer, channel) << i;
            EXPECT_EQ(synth.starts[i].key, noteOns[i].data[1]) << i;
            EXPECT_EQ(synth.starts[i].frame, noteOns[i].frame) << i;
        }
        synth.close();
    }
}

TEST_F(ProductMidiTest, RenderToolPlaysAMidiFileThroughTheLibrary) {
    hosttest::TempDir dir;
    const std::string midi = dir.write("song.mid", songFile());
    // Passed as text because they become command line arguments.
    for (const char* blockSize : {"1", "7", "64", "256", "1024"}) {
        const hosttest::ToolResult result = hosttest::runTool(
            dir,
            {"--plugin", ZARVEL_PLUGIN_PATH, "--midi", midi, "--out", dir.file("song.wav"), "--block-size", blockSize},
            // Settings of its own: the factory bank beside the built library
            // is remembered there, not in the settings the other tests share.
            {"ZARVEL_SETTINGS_DIR=" + dir.file("settings/user"),
             "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("settings/machine")});
        EXPECT_EQ(result.exitCode, 0) << blockSize << ": " << result.err;
        EXPECT_NE(result.out.find("MIDI events"), std::string::npos);
    }
}

}  // namespace
