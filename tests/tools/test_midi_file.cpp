// Standard MIDI files, built byte by byte here, read into frame-timed events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/MidiFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using vsthost::MidiEvent;
using vsthost::MidiLimits;
using vsthost::parseMidiFile;

// The parts are joined in the order listed, so a test file reads top to bottom as its bytes lie.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Encodes a MIDI variable-length number: seven bits per byte, highest group first, with the top
// bit set on each byte except the last. 480 (0x1E0) gives 0x60 as the low group and 3 above it, so
// the result is 0x83 0x60. Zero still yields one byte.
Bytes number(std::uint32_t value) {
    Bytes groups = {static_cast<std::uint8_t>(value & 0x7F)};
    while ((value >>= 7) != 0) groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return groups;
}

// Most significant byte first, as chunk lengths are stored: 100 becomes 0, 0, 0, 100.
Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// The fixed 6 is the length of the three 16-bit fields that follow. The track count is written as
// given and is not tied to the tracks added later, which lets MissingTrack declare two and supply
// one.
Bytes header(unsigned format, unsigned tracks, unsigned division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            static_cast<std::uint8_t>(format >> 8),
            static_cast<std::uint8_t>(format),
            static_cast<std::uint8_t>(tracks >> 8),
            static_cast<std::uint8_t>(tracks),
            static_cast<std::uint8_t>(division >> 8),
            static_cast<std::uint8_t>(division)};
}

// The id must have at least four characters. The length comes from the body, so it is right by
// construction; a case that needs a wrong length, such as TrackPastEnd, has to spell out its chunk
// by hand.
Bytes chunk(const char* id, const Bytes& body) {
    return cat({Bytes(id, id + 4), be32(static_cast<std::uint32_t>(body.size())), body});
}

// No End of Track is added here. Callers append kEnd themselves, and some leave it out on purpose.
Bytes track(std::initializer_list<Bytes> events) { return chunk("MTrk", cat(events)); }

// One event: its delta time, then its bytes.
Bytes ev(std::uint32_t delta, Bytes bytes) { return cat({number(delta), bytes}); }

// The End of Track meta event without a delta time, so it normally goes through ev().
const Bytes kEnd = {0xFF, 0x2F, 0x00};

// One note, 96 ticks per quarter note at the default 120 bpm.
Bytes simpleFile() {
    // 96 ticks are one quarter note, or 0.5 s, and the file holds two events. The limit cases
    // below depend on both facts: one allowed event and 0.4 s are each just too little.
    return cat({header(0, 1, 96), track({ev(0, {0x90, 60, 100}), ev(96, {0x80, 60, 0}), ev(0, kEnd)})});
}

// Tempo and time signature sit in the first track and the notes in the second, so the right frames
// come out only if the tempo map applies across tracks.
TEST(MidiFile, ConvertsEveryChannelMessageThroughTheTempoMap) {
    // 480 ticks per quarter note; 120 bpm for two beats, then 60 bpm.
    const Bytes file = cat({
        header(1, 2, 480),
        track({ev(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}),         // 3/4
               ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}),    // 500000 us per quarter
               ev(960, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}),  // 1000000 us per quarter
               ev(960, kEnd)}),
        track({ev(0, {0x90, 0x3C, 0x64}), ev(0, {0xFF, 0x01, 0x02, 'h', 'i'}),  // text: skipped
               ev(480, {0x3C, 0x00}),                                           // running status across the text
               ev(480, {0xC0, 0x05}),                                           // on the tempo change
               ev(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}),                           // system exclusive: skipped
               ev(480, {0xE0, 0x00, 0x50}), ev(0, {0xD0, 0x40}), ev(0, {0xA0, 0x3C, 0x20}), ev(0, {0xB0, 0x07, 0x64}),
               ev(480, {0x80, 0x3C, 0x40}), ev(0, kEnd)}),
    });

    // At 48000 Hz and 120 bpm, 480 ticks last 0.5 s, or 24000 frames; after tick 960 they last 1
    // s, or 48000 frames. Tick 1440 is therefore 48000 + 48000 = 96000, and tick 1920 is 144000.
    const vsthost::MidiFileResult result = parseMidiFile(file, 48000.0);
    ASSERT_TRUE(result.ok) << result.error;
    // Messages with one data byte are padded with a zero third byte. The note on with velocity 0
    // keeps its 0x90 status instead of becoming a note off, and events on the same frame stay in
    // file order.
    const std::vector<MidiEvent> expected = {
        {0, {0x90, 0x3C, 0x64}},     {24000, {0x90, 0x3C, 0x00}},  {48000, {0xC0, 0x05, 0x00}},
        {96000, {0xE0, 0x00, 0x50}}, {96000, {0xD0, 0x40, 0x00}},  {96000, {0xA0, 0x3C, 0x20}},
        {96000, {0xB0, 0x07, 0x64}}, {144000, {0x80, 0x3C, 0x40}},
    };
    EXPECT_EQ(result.sequence.events, expected);
    EXPECT_EQ(result.sequence.lengthFrames, 144000);
    // Tempo changes are keyed by frame, not tick. The bpm is 60000000 divided by the microseconds
    // per quarter note: 500000 gives 120 and 1000000 gives 60.
    const std::vector<vsthost::TempoChange> tempoMap = {{0, 120.0}, {48000, 60.0}};
    EXPECT_EQ(result.sequence.tempoMap, tempoMap);
    EXPECT_EQ(result.sequence.timeSigNumerator, 3);
    // The file stores the denominator as a power of two, so the byte 2 means 4.
    EXPECT_EQ(result.sequence.timeSigDenominator, 4);
}

TEST(MidiFile, AcceptsHarmlessQuirks) {
    struct Case {
        const char* name;
        Bytes file;
        double sampleRate;
        MidiLimits limits;
        std::vector<MidiEvent> expected;
    };
    // The gap in the last case lasts about 8192 s, so the limit has to be raised above that for
    // the file to be accepted.
    MidiLimits longFiles;
    longFiles.maxSeconds = 10000.0;
    // Two kept events more than the largest delta time apart once the
    // tracks are merged: 536870910 ticks at 32767 per quarter note, 120 bpm.
    const std::int64_t farFrame = std::llround(536870910.0 / 32767.0 * 0.5 * 1000.0);
    const Case cases[] = {
        {"no End of Track",
         cat({header(0, 1, 96), track({ev(0, {0x90, 60, 100}), ev(96, {0x80, 60, 0})})}),
         48000.0,
         {},
         {{0, {0x90, 60, 100}}, {24000, {0x80, 60, 0}}}},
        {"unknown chunk before the track",
         cat({header(0, 1, 96), chunk("XFIH", {1, 2, 3}), track({ev(0, {0x90, 60, 100}), ev(0, kEnd)})}),
         48000.0,
         {},
         {{0, {0x90, 60, 100}}}},
        {"huge gap",
         cat({header(1, 2, 32767), track({ev(0, {0x90, 60, 100}), ev(0, kEnd)}),
              track({ev(0x0FFFFFFF, {0xFF, 0x01, 0x00}), ev(0x0FFFFFFF, {0x80, 60, 0}), ev(0, kEnd)})}),
         1000.0,
         longFiles,
         {{0, {0x90, 60, 100}}, {farFrame, {0x80, 60, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vsthost::MidiFileResult result = parseMidiFile(c.file, c.sampleRate, c.limits);
        ASSERT_TRUE(result.ok) << result.error;
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(result.sequence.events.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // One frame of slack allows for rounding over the long gap, where the expected frame
            // is computed in a single step. The message bytes must match exactly.
            EXPECT_NEAR(static_cast<double>(result.sequence.events[i].frame), static_cast<double>(c.expected[i].frame),
                        1.0);
            EXPECT_EQ(result.sequence.events[i].data, c.expected[i].data);
        }
    }
}

// One malformed or oversized file and the text its error must contain. Limits come last and have a
// default, so only the limit cases need to give them.
struct Refusal {
    const char* name;
    Bytes file;
    const char* expected;  // part of the error text
    MidiLimits limits = {};

    // GoogleTest finds this by argument lookup and prints the name instead of dumping the file's
    // bytes.
    friend void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }
};

// This and the two helpers below change one limit and keep the other defaults, so a refusal can be
// traced to that limit.
MidiLimits withEvents(std::size_t n) {
    MidiLimits limits;
    limits.maxEvents = n;
    return limits;
}
MidiLimits withSeconds(double s) {
    MidiLimits limits;
    limits.maxSeconds = s;
    return limits;
}
MidiLimits withBytes(std::size_t n) {
    MidiLimits limits;
    limits.maxFileBytes = n;
    return limits;
}

// The header and chunk length are correct here, which leaves the event bytes as the only possible
// cause of a refusal.
Bytes oneTrack(std::initializer_list<Bytes> events) { return cat({header(0, 1, 96), track(events)}); }

class MidiFileRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(MidiFileRefusal, SaysWhatIsWrong) {
    const Refusal& c = GetParam();
    const vsthost::MidiFileResult result = parseMidiFile(c.file, 44100.0, c.limits);
    EXPECT_FALSE(result.ok);
    // Events read before the fault was found must not be handed out with a failed result.
    EXPECT_TRUE(result.sequence.events.empty());
    EXPECT_NE(result.error.find(c.expected), std::string::npos) << result.error;
}

// Nine of the largest delta times add up to 2415919095 ticks, past 2^31 = 2147483648. Eight would
// reach only 2147483640, so the ninth event is the one that crosses the limit.
Bytes overflowingTrack() {
    Bytes events;
    for (int i = 0; i < 9; ++i) events = cat({events, ev(0x0FFFFFFF, {0x90, 60, 100})});
    return cat({header(0, 1, 96), chunk("MTrk", events)});
}

// Each file is broken in one respect, so that the intended check is the one that answers. The zero
// padding after the hand-written headers keeps those files from being refused as too short. The
// names double as test names, so they must be unique and contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    , MidiFileRefusal,
    ::testing::Values(
        Refusal{"Empty", {}, "too short"},
        Refusal{"NotMidi", cat({Bytes{'R', 'I', 'F', 'F'}, Bytes(16, 0)}), "no MThd header"},
        Refusal{"ShortHeader", cat({Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 5}, Bytes(12, 0)}), "MThd header chunk of 5"},
        Refusal{"HeaderPastEnd", cat({Bytes{'M', 'T', 'h', 'd', 0, 0, 1, 0}, Bytes(12, 0)}), "runs past the end"},
        Refusal{"Format2", cat({header(2, 1, 96), track({ev(0, kEnd)})}), "format 2"},
        Refusal{"Format3", cat({header(3, 1, 96), track({ev(0, kEnd)})}), "unknown file format 3"},
        Refusal{"NoTracks", header(0, 0, 96), "declares no tracks"},
        Refusal{"Smpte", cat({header(0, 1, 0xE728), track({ev(0, kEnd)})}), "SMPTE"},
        Refusal{"ZeroDivision", cat({header(0, 1, 0), track({ev(0, kEnd)})}), "time division of 0"},
        Refusal{"TrackPastEnd", cat({header(0, 1, 96), Bytes{'M', 'T', 'r', 'k'}, be32(100), kEnd}),
                "runs past the end of the file"},
        Refusal{"MissingTrack", cat({header(1, 2, 96), track({ev(0, kEnd)})}),
                "declares 2 tracks but the file holds 1"},
        Refusal{"LongNumber", oneTrack({Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100}}), "longer than four bytes"},
        Refusal{"CutNumber", oneTrack({Bytes{0x81}}), "inside a variable-length number"},
        Refusal{"NoStatus", oneTrack({ev(0, {60, 100})}), "no status byte"},
        Refusal{"StatusInsideMessage", oneTrack({ev(0, {0x90, 60, 0x90})}), "inside a message"},
        Refusal{"CutMessage", oneTrack({ev(0, {0x90, 60})}), "inside a channel message"},
        Refusal{"MetaPastEnd", oneTrack({ev(0, {0xFF, 0x01, 0x10, 'a'})}), "meta event runs past"},
        Refusal{"SysexPastEnd", oneTrack({ev(0, {0xF0, 0x20, 0x01, 0x02})}), "system exclusive message runs past"},
        Refusal{"ShortTempo", oneTrack({ev(0, {0xFF, 0x51, 0x02, 0x07, 0xA1}), ev(0, kEnd)}), "tempo event with 2"},
        Refusal{"ZeroTempo", oneTrack({ev(0, {0xFF, 0x51, 0x03, 0, 0, 0}), ev(0, kEnd)}), "tempo of zero"},
        Refusal{"SystemCommon", oneTrack({ev(0, {0xF2, 0, 0}), ev(0, kEnd)}), "does not belong"},
        Refusal{"TickOverflow", overflowingTrack(), "longer than 2^31 ticks"},
        Refusal{"TooManyEvents", simpleFile(), "more than 1 events", withEvents(1)},
        Refusal{"TooLong", simpleFile(), "longer than the limit", withSeconds(0.4)},
        Refusal{"TooLarge", simpleFile(), "larger than 10 bytes", withBytes(10)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MidiFile, ReadsOnlyRegularFiles) {
    hosttest::TempDir dir;
    const std::string good = dir.write("one-note.mid", simpleFile());
    const vsthost::MidiFileResult read = vsthost::readMidiFile(good, 48000.0);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.sequence.events.size(), 2u);

    EXPECT_NE(vsthost::readMidiFile(dir.file("missing.mid"), 48000.0).error.find("No such file"), std::string::npos);
    // This path exists, so the refusal has to come from the kind of file and not from a missing
    // one.
    EXPECT_NE(vsthost::readMidiFile(dir.file(""), 48000.0).error.find("not a regular file"), std::string::npos);
}

}  // namespace
