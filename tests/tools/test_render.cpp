// Rendering through the host: events cut into blocks, the song position the
// plug-in sees, output channel mapping and the host options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/DemoPhrase.h"
#include "tools/render/PluginHost.h"
#include "tools/render/Render.h"

namespace {

using hosttest::logOf;
using hosttest::ScopedMode;
using vsthost::HostSettings;
using vsthost::MidiEvent;
using vsthost::PluginHost;
using vsthost::SampleLayout;

// Events on and around block edges for the sizes below, two of them on one
// frame, one given out of order and one at the end of the render (not sent).
const std::vector<MidiEvent> kEdgeEvents = {
    {0, {0x90, 60, 100}},  {1, {0x90, 64, 100}},  {6, {0xB0, 64, 127}},    {7, {0x80, 60, 0}},   {7, {0x90, 67, 90}},
    {63, {0xE0, 0, 64}},   {64, {0x80, 64, 0}},   {255, {0x90, 72, 80}},   {256, {0xD0, 50, 0}}, {1023, {0x80, 67, 0}},
    {1024, {0x80, 72, 0}}, {2047, {0x80, 48, 0}}, {1025, {0x90, 48, 100}}, {2099, {0xC0, 5, 0}}, {2100, {0x90, 50, 50}},
};
// The event at this frame is one past the last valid frame, 2099. The length leaves a remainder of
// 52 for blocks of 64, 256 and 1024, which makes those renders end in a short block.
constexpr std::int64_t kEdgeFrames = 2100;

// The sort must be stable: the two events on frame 7 have to keep the order they were given in,
// while 1025 moves ahead of 2047.
std::vector<MidiEvent> inFrameOrder(std::vector<MidiEvent> events) {
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return events;
}

// The fixture's gate output: 0.1 per held note, events applied at their frame.
std::vector<float> expectedGate(const std::vector<MidiEvent>& ordered, std::int64_t frames) {
    std::vector<float> gate(static_cast<std::size_t>(frames));
    std::vector<int> held;
    // One index walks the list alongside the frames, so the events must already be in frame order;
    // one out of order would block those after it.
    std::size_t next = 0;
    for (std::int64_t f = 0; f < frames; ++f) {
        // Every event on a frame is applied before its sample is written. On frame 7 note 60 ends
        // and note 67 starts, so the value stays at 0.2 with no dip between them.
        for (; next < ordered.size() && ordered[next].frame == f; ++next) {
            const auto& d = ordered[next].data;
            // A note on with velocity 0 falls through to the branch below and counts as a note
            // off.
            if ((d[0] & 0xF0) == 0x90 && d[2] > 0) {
                held.push_back(d[1]);
            } else if ((d[0] & 0xF0) == 0x80 || (d[0] & 0xF0) == 0x90) {
                // Releases one entry for the key and ignores a note off for a key that is not
                // held. The pedal event on frame 6 plays no part in the gate.
                if (auto it = std::find(held.begin(), held.end(), d[1]); it != held.end()) held.erase(it);
            }
        }
        gate[static_cast<std::size_t>(f)] = 0.1f * static_cast<float>(held.size());
    }
    return gate;
}

// Block sizes for one render, used in turn and started over when the list runs out.
struct SplitCase {
    const char* name;
    std::vector<int> sizes;

    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
};

class BlockSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplit, EventsArriveInTheirBlockAtTheirFrame) {
    const std::vector<int>& sizes = GetParam().sizes;
    HostSettings settings;
    // The largest size in any case. The host refuses blocks bigger than its setting, so this must
    // grow if a larger size is added.
    settings.blockSize = 1024;
    PluginHost host(settings);
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();

    std::vector<float> left;
    std::vector<float> right;
    const vsthost::RenderSummary summary =
        vsthost::renderStream(host, kEdgeEvents, kEdgeFrames, sizes, [&](const float* l, const float* r, int n) {
            // The render arrives in pieces of n frames; joined in order they make up the whole
            // output.
            left.insert(left.end(), l, l + n);
            right.insert(right.end(), r, r + n);
        });

    const fakeplugin::Log& log = logOf(host);
    EXPECT_EQ(log.violations, 0) << log.firstViolation;

    // Blocks follow the size sequence, the last one cut to the end.
    std::vector<std::int64_t> starts;
    // The start advances by the current size before the index moves on, and that order matters.
    // For the varying list the starts are 0, 5, 69, 70, 370, 1394, 1411, 1416, 1480, 1481 and
    // 1781, and the last block is cut from 1024 to 319 frames.
    for (std::int64_t start = 0, i = 0; start < kEdgeFrames;
         start += sizes[static_cast<std::size_t>(i)], i = (i + 1) % static_cast<std::int64_t>(sizes.size()))
        starts.push_back(start);
    ASSERT_EQ(log.numBlocks, static_cast<int>(starts.size()));
    EXPECT_EQ(summary.blocks, starts.size());
    for (std::size_t b = 0; b < starts.size(); ++b) {
        // The last block has no successor, so it ends with the render.
        const std::int64_t end = b + 1 < starts.size() ? starts[b + 1] : kEdgeFrames;
        ASSERT_EQ(log.blocks[b].frames, end - starts[b]) << "block " << b;
    }

    // Every event once, in order, in the block holding its frame.
    const std::vector<MidiEvent> ordered = inFrameOrder(kEdgeEvents);
    // Sorting puts the event at frame 2100 last, and dropping that entry leaves what the plug-in
    // should get.
    const std::vector<MidiEvent> sent(ordered.begin(), ordered.end() - 1);
    ASSERT_EQ(log.numEvents, static_cast<int>(sent.size()));
    EXPECT_EQ(summary.eventsSent, sent.size());
    EXPECT_EQ(summary.eventsDropped, 1u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const fakeplugin::ReceivedEvent& got = log.events[i];
        EXPECT_EQ(got.frame, sent[i].frame) << "event " << i;
        // The offset counts from the start of the event's own block. In blocks of 64, frame 255
        // has offset 63 in the block starting at 192, while frame 256 has offset 0 in the next.
        EXPECT_EQ(got.deltaFrames, sent[i].frame - starts[static_cast<std::size_t>(got.block)]) << "event " << i;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(got.data[k], sent[i].data[k]) << "event " << i;
    }

    // The plug-in's echo comes back at the same song positions.
    EXPECT_EQ(host.receivedMidi(), sent);
    // The output reflects each event from its own frame on.
    EXPECT_EQ(right, expectedGate(sent, kEdgeFrames));
    // The left channel carries the fixture's sine, so only its length is checked here.
    EXPECT_EQ(left.size(), static_cast<std::size_t>(kEdgeFrames));
}

// Size 1 makes each offset 0, and size 7 puts the two events on frame 7 exactly on a block edge.
// The varying list moves the edges to uneven places.
INSTANTIATE_TEST_SUITE_P(, BlockSplit,
                         ::testing::Values(SplitCase{"Size1", {1}}, SplitCase{"Size7", {7}}, SplitCase{"Size64", {64}},
                                           SplitCase{"Size256", {256}}, SplitCase{"Size1024", {1024}},
                                           SplitCase{"Varying", {5, 64, 1, 300, 1024, 17}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each layout gets a fresh host, so both renders start from the same plug-in state.
TEST(Render, InterleavedAndPlanarHoldTheSameSamples) {
    std::vector<std::vector<float>> renders;
    for (SampleLayout layout : {SampleLayout::Interleaved, SampleLayout::Planar}) {
        PluginHost host;
        ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
        renders.push_back(vsthost::renderBlocks(host, kEdgeEvents, kEdgeFrames, 100, layout));
    }
    const std::vector<float>& interleaved = renders[0];
    const std::vector<float>& planar = renders[1];
    ASSERT_EQ(interleaved.size(), static_cast<std::size_t>(2 * kEdgeFrames));
    ASSERT_EQ(planar.size(), interleaved.size());
    const auto frames = static_cast<std::size_t>(kEdgeFrames);
    // Frame i is at 2i and 2i + 1 when interleaved, and at i and frames + i when planar, where the
    // whole left channel comes first.
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(interleaved[2 * i], planar[i]) << i;
        ASSERT_EQ(interleaved[2 * i + 1], planar[frames + i]) << i;
    }
    // Two silent renders would also be equal, so this makes sure there is sound to compare.
    EXPECT_NE(*std::max_element(planar.begin(), planar.begin() + kEdgeFrames), 0.0f);
}

TEST(Render, MapsThePluginsOutputsToAStereoPair) {
    struct Case {
        const char* mode;
        bool rightCopiesLeft;
    };
    // A single output is copied to both sides, and with six outputs the first two are used and the
    // rest ignored.
    for (const Case& c : {Case{"normal", false}, Case{"mono", true}, Case{"six", false}}) {
        SCOPED_TRACE(c.mode);
        ScopedMode mode(c.mode);
        PluginHost host;
        ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
        const std::vector<float> out =
            vsthost::renderBlocks(host, {{0, {0x90, 69, 100}}}, 256, 64, SampleLayout::Planar);
        // In the planar layout the first 256 samples are the left channel and the rest the right.
        const std::vector<float> left(out.begin(), out.begin() + 256);
        const std::vector<float> right(out.begin() + 256, out.end());
        // Tested a few samples in, since a sine may be exactly zero on its first one.
        EXPECT_NE(left[10], 0.0f) << "the sine on output 1";
        if (c.rightCopiesLeft)
            EXPECT_EQ(right, left);
        else
            EXPECT_EQ(right, std::vector<float>(256, 0.1f)) << "output 2, not a later one";
    }
}

TEST(Render, FollowsAChangeOfOutputsReportedThroughIOChanged) {
    ScopedMode mode("io-change");
    PluginHost host;
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
    // Stop here if the fixture did not start with two outputs, as the later checks would then
    // prove nothing.
    ASSERT_EQ(host.numOutputs(), 2);
    // The fixture drops to one output during the second block.
    const std::vector<float> out = vsthost::renderBlocks(host, {{0, {0x90, 69, 100}}}, 256, 64, SampleLayout::Planar);
    EXPECT_EQ(host.numOutputs(), 1);
    // The second block covers frames 64 to 127 and still delivers its own right channel. The new
    // mapping takes effect with the third block, at frame 128, from where the right side is a copy
    // of the left.
    for (std::size_t i = 0; i < 128; ++i) ASSERT_EQ(out[256 + i], 0.1f) << i;
    for (std::size_t i = 128; i < 256; ++i) ASSERT_EQ(out[256 + i], out[i]) << i;
}

TEST(Render, ReportsTheSongPositionOfEveryBlock) {
    struct Case {
        const char* name;
        double sampleRate;
        double tempo;
        int numerator;
        int denominator;
        std::vector<vsthost::TempoChange> map;  // empty: the settings' tempo
        std::vector<int> sizes;
        std::function<double(double)> ppqAt;  // quarter notes at a sample position
        std::function<double(double)> tempoAt;
    };
    // 150 bpm is 2.5 quarter notes per second. In the second case 22050 frames at 120 bpm are
    // exactly one quarter note, after which each takes 44100 frames. The change falls inside the
    // block starting at 22016, which still reports 120; the next, at 22528, reports 60.
    const Case cases[] = {
        {"150 bpm in 3/4",
         48000.0,
         150.0,
         3,
         4,
         {},
         {100, 37, 512},
         [](double pos) { return pos / 48000.0 * 2.5; },
         [](double) { return 150.0; }},
        {"120 then 60 bpm",
         44100.0,
         120.0,
         6,
         8,
         {{0, 120.0}, {22050, 60.0}},
         {512},
         [](double pos) { return pos < 22050 ? pos / 22050.0 : 1.0 + (pos - 22050.0) / 44100.0; },
         [](double pos) { return pos < 22050 ? 120.0 : 60.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings settings;
        settings.sampleRate = c.sampleRate;
        settings.tempo = c.tempo;
        settings.timeSigNumerator = c.numerator;
        settings.timeSigDenominator = c.denominator;
        PluginHost host(settings);
        ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
        // The map goes in after loading and before the render. Cases without one keep the tempo
        // from the settings.
        if (!c.map.empty()) host.transport().setTempoMap(c.map);
        vsthost::renderBlocks(host, {}, 60000, c.sizes);

        const fakeplugin::Log& log = logOf(host);
        // Bar length in quarter notes: both 3/4 and 6/8 come to 3.
        const double barLength = c.numerator * 4.0 / c.denominator;
        const int always = vst::kVstTransportPlaying | vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                           vst::kVstTimeSigValid;
        double position = 0.0;
        for (int b = 0; b < log.numBlocks; ++b) {
            const fakeplugin::Block& block = log.blocks[b];
            SCOPED_TRACE("block " + std::to_string(b));
            // Exact equality holds because these are whole sample counts, which a double stores
            // without rounding. Everything derived from a tempo gets a tolerance instead.
            ASSERT_EQ(block.samplePos, position);
            EXPECT_EQ(block.sampleRate, c.sampleRate);
            EXPECT_EQ(block.tempo, c.tempoAt(position));
            EXPECT_NEAR(block.ppqPos, c.ppqAt(position), 1e-9);
            // The small amount added before rounding down keeps a position that lands a hair below
            // a bar line in the new bar. The first case crosses one at frame 57600, so the bar
            // start moves from 0 to 3.
            EXPECT_NEAR(block.barStartPos, std::floor(c.ppqAt(position) / barLength + 1e-9) * barLength, 1e-9);
            EXPECT_EQ(block.timeSigNumerator, c.numerator);
            EXPECT_EQ(block.timeSigDenominator, c.denominator);
            EXPECT_EQ(block.timeFlags & always, always);
            // The host supplies no system time, so it must not claim that the field is valid.
            EXPECT_EQ(block.timeFlags & vst::kVstNanosValid, 0);
            EXPECT_EQ((block.timeFlags & vst::kVstTransportChanged) != 0, b == 0) << "changed only as play starts";
            position += block.frames;
        }
        // The block lengths must add up to the requested length, which also rules out a log with
        // no blocks.
        EXPECT_EQ(position, 60000.0);
    }
}

TEST(Render, HonoursTheHostOptions) {
    struct Case {
        const char* name;
        std::function<void(HostSettings&)> apply;
        bool idleEveryBlock;
        int supplyIdleAnswer;
        int inPlace;
        int processLevel;
    };
    // Each row after the first changes one option, and the other columns must keep their default
    // answers. The process level is 4 for offline rendering and 2 for real time.
    const Case cases[] = {
        {"defaults", [](HostSettings&) {}, false, 0, 0, 4},
        {"supply idle", [](HostSettings& s) { s.supplyIdle = true; }, true, 1, 0, 4},
        {"in place", [](HostSettings& s) { s.inPlace = true; }, false, 0, 1, 4},
        {"real time", [](HostSettings& s) { s.offline = false; }, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings settings;
        // Options are applied before the host is built, since it takes its settings in the
        // constructor.
        c.apply(settings);
        PluginHost host(settings);
        ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
        const std::vector<float> out =
            vsthost::renderBlocks(host, {{0, {0x90, 60, 100}}}, 1000, 256, SampleLayout::Planar);
        const fakeplugin::Log& log = logOf(host);
        EXPECT_EQ(log.violations, 0) << log.firstViolation;
        // 1000 frames in blocks of 256 make three full blocks and one of 232, so one idle call per
        // block gives four.
        ASSERT_EQ(log.numBlocks, 4);
        EXPECT_EQ(log.idleCalls, c.idleEveryBlock ? 4 : 0);
        EXPECT_EQ(log.supplyIdleAnswer, c.supplyIdleAnswer);
        for (int b = 0; b < log.numBlocks; ++b) {
            EXPECT_EQ(log.blocks[b].inPlace, c.inPlace) << "block " << b;
            EXPECT_EQ(log.blocks[b].processLevel, c.processLevel) << "block " << b;
        }
        // The right channel starts at index 1000 in the planar layout, so this is its last sample.
        EXPECT_EQ(out[1000 + 999], 0.1f) << "the held note still sounds";
    }
}

TEST(Render, RefusesImpossibleRequests) {
    HostSettings settings;
    // Deliberately smaller than the 512 requested first, which exceeds what the plug-in was told
    // to expect.
    settings.blockSize = 256;
    PluginHost host(settings);
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
    EXPECT_THROW(vsthost::renderBlocks(host, {}, 1000, 512), std::invalid_argument);
    EXPECT_THROW(vsthost::renderBlocks(host, {}, 1000, 0), std::invalid_argument);
    // A negative frame belongs to no block, so it is refused instead of being moved to the start.
    EXPECT_THROW(vsthost::renderBlocks(host, {{-1, {0x90, 60, 1}}}, 1000, 64), std::invalid_argument);
    EXPECT_THROW(host.processBlock({}, 64), std::logic_error) << "not resumed";
    // Without this the next call would fail for not being resumed, and the event's position would
    // go untested.
    host.resume();
    // A block of 64 frames holds offsets 0 to 63, so 64 is the first that is too late.
    const MidiEvent late{64, {0x90, 60, 1}};
    EXPECT_THROW(host.processBlock({&late, 1}, 64), std::invalid_argument);
    // The checks must come before the plug-in is called, or a refused request would already have
    // changed its state.
    EXPECT_EQ(logOf(host).numBlocks, 0) << "nothing reached the plug-in";
}

TEST(DemoPhrase, PlaysChordsMelodyPedalAndBendAndLeavesNothingHanging) {
    // Two tempos show that the phrase is laid out in beats: its 20 quarter notes take 480000
    // frames at 120 bpm and 640000 at 90.
    for (double tempo : {120.0, 90.0}) {
        SCOPED_TRACE(tempo);
        const vsthost::DemoPhrase phrase = vsthost::demoPhrase(48000.0, tempo);
        // Five bars of 4/4.
        EXPECT_EQ(phrase.lengthFrames, std::llround(20 * 60.0 / tempo * 48000.0));
        // Events on the same frame are allowed, as only a step backwards counts as unsorted.
        ASSERT_TRUE(std::is_sorted(phrase.events.begin(), phrase.events.end(),
                                   [](const auto& a, const auto& b) { return a.frame < b.frame; }));

        std::vector<int> held;
        int pedal = 0;
        // The middle of the 14-bit bend range, meaning no bend.
        int bend = 8192;
        int notes = 0;
        int pedalChanges = 0;
        int bends = 0;
        int mostHeld = 0;
        for (const MidiEvent& event : phrase.events) {
            ASSERT_GE(event.frame, 0);
            // An event on the end frame would be dropped by the renderer, and if it were a note
            // off its note would never be released.
            ASSERT_LT(event.frame, phrase.lengthFrames);
            const auto& d = event.data;
            // The whole status byte is compared, so only messages on the first channel are
            // followed.
            if (d[0] == 0x90) {
                held.push_back(d[1]);
                ++notes;
            } else if (d[0] == 0x80) {
                // Removes one entry per note off, so a key struck twice needs two releases.
                auto it = std::find(held.begin(), held.end(), d[1]);
                ASSERT_NE(it, held.end()) << "note off without a note on";
                held.erase(it);
            } else if (d[0] == 0xB0 && d[1] == 64) {
                pedal = d[2];
                ++pedalChanges;
            } else if (d[0] == 0xE0) {
                // The low seven bits come first: data bytes 0 and 64 give 64 * 128 = 8192, the
                // centre.
                bend = d[1] | (d[2] << 7);
                ++bends;
            }
            // Taken after each event, so it records the peak and not just the state at the end.
            mostHeld = std::max(mostHeld, static_cast<int>(held.size()));
        }
        // At the end no key is down, the pedal is up and the bend is back at its centre, so
        // nothing carries over into whatever is played next.
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(pedal, 0);
        EXPECT_EQ(bend, 8192);
        EXPECT_GT(notes, 20);
        EXPECT_GT(pedalChanges, 4);
        EXPECT_GT(bends, 4);
        EXPECT_GE(mostHeld, 4) << "chords under a melody";
    }
}

}  // namespace
