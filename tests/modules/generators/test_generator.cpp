// The generator base: the unison pass, render modes, sync-bit clearing, the
// pitch of a note through the tuning table, and the octave folding that the
// oscillators' increment loops rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/generators/Generator.h"
#include "modules/generators/OscAnalog3.h"
#include "tests/modules/generators/GeneratorRig.h"

namespace {

// Records every kernel call; answers `answerFor[copy]`.
class ProbeGenerator : public Generator_c {
public:
    // One kernel call as the kernel saw it. The factor has to be stored here because renderUnison
    // sets it back to 1 before it returns.
    struct Call {
        int mode;
        int copy;
        float factor;
    };
    // mayFinish goes straight to the base, so a test can pair a kernel that answers true with
    // either setting.
    explicit ProbeGenerator(bool mayFinish) : Generator_c(mayFinish) {}
    bool renderPlain(int, int copy) override { return record(kPlain, copy); }
    bool renderFm(int, int copy) override { return record(kFrequencyModulation, copy); }
    bool renderRingMod(int, int copy) override { return record(kRingModulation, copy); }

    std::vector<Call> calls;
    // Starts all false, so a true result can only come from a copy the test has set.
    bool answerFor[kUnisonCopies] = {};

private:
    bool record(int mode, int copy) {
        calls.push_back({mode, copy, unisonFactor()});
        return answerFor[copy];
    }
};

TEST(GeneratorTest, UnisonPassRendersTheDetunedCopiesInOrder) {
    // Built with mayFinish false, yet the pass below returns true: the flag gates render, not
    // renderUnison.
    ProbeGenerator g(false);
    g.answerFor[1] = true;
    EXPECT_TRUE(g.renderUnison(64, 10.0f));  // the second copy's answer
    // At detune 10 copy 0 stays in tune and the others move by +1.1, -1.17, -0.56 and +0.6
    // percent; the offsets are not mirrored, so the order of copies matters.
    const float expected[] = {1.0f, 1.011f, 0.9883f, 0.9944f, 1.006f};
    ASSERT_EQ(g.calls.size(), 5u);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(g.calls[static_cast<std::size_t>(c)].copy, c);
        EXPECT_NEAR(g.calls[static_cast<std::size_t>(c)].factor, expected[c], 1e-6f) << "copy " << c;
    }
    // A factor left over from the last copy would detune the next plain render.
    EXPECT_EQ(g.unisonFactor(), 1.0f);

    g.calls.clear();
    g.answerFor[1] = false;
    // The answers are now swapped: copy 0 says true and copy 1 false, so a pass that returned the
    // first copy's answer, or any true one, would fail.
    g.answerFor[0] = true;
    // Three copies means indices 0 to 2. Copy 2 keeps the factor it had among five, so the detune
    // pattern is not respread.
    g.setUnisonCount(3);
    EXPECT_FALSE(g.renderUnison(64, 10.0f));
    ASSERT_EQ(g.calls.size(), 3u);
    EXPECT_NEAR(g.calls[2].factor, 0.9883f, 1e-6f);
}

TEST(GeneratorTest, RenderModeSelectsTheKernelAndMayFinishGatesTheAnswer) {
    for (bool mayFinish : {false, true}) {
        ProbeGenerator g(mayFinish);
        g.answerFor[0] = true;
        for (int mode : {0, 1, 2, 3, -1}) {
            g.calls.clear();
            g.setRenderMode(mode);
            const bool finished = g.render(16);
            // Modes 3 and -1 call no kernel and report false even when mayFinish is true.
            if (mode < 0 || mode > 2) {
                EXPECT_TRUE(g.calls.empty()) << "mode " << mode;
                EXPECT_FALSE(finished);
                continue;
            }
            ASSERT_EQ(g.calls.size(), 1u);
            EXPECT_EQ(g.calls[0].mode, mode);
            EXPECT_EQ(finished, mayFinish);
        }
    }
}

TEST(GeneratorTest, SyncSourceClearsTheWordsCoveringItsFrames) {
    struct Case {
        int frames;
        int clearedWords;
    };
    // A word covers 32 frames, rounded up: 33 frames need 2 words. 4096 frames would need 128, but
    // clearing must stop at 8.
    for (Case c : {Case{1, 1}, Case{32, 1}, Case{33, 2}, Case{256, 8}, Case{4096, 8}}) {
        std::uint32_t words[Generator_c::kUnisonCopies][Generator_c::kSyncWords];
        std::uint32_t* arrays[Generator_c::kUnisonCopies];
        for (int a = 0; a < Generator_c::kUnisonCopies; ++a) {
            arrays[a] = words[a];
            // Set bits everywhere make a cleared word stand out from an untouched one, in the
            // other copies' arrays too.
            for (auto& w : words[a]) w = 0xFFFFFFFFu;
        }
        ProbeGenerator g(false);
        g.attachToVoice(nullptr, arrays);
        g.setSyncSource(true);
        g.renderCopy(c.frames, 2);
        for (int a = 0; a < Generator_c::kUnisonCopies; ++a)
            for (int w = 0; w < Generator_c::kSyncWords; ++w)
                EXPECT_EQ(words[a][w], (a == 2 && w < c.clearedWords) ? 0u : 0xFFFFFFFFu)
                    << c.frames << " frames, array " << a << ", word " << w;
    }
}

TEST(GeneratorTest, NotePitchFollowsTrackOctaveAndSemitone) {
    PartFixture<OscAnalog3_c> f;
    f.setInt(0, OscAnalog3_c::kTrack, 0);
    f.setInt(0, OscAnalog3_c::kOctave, 1);
    f.setInt(0, OscAnalog3_c::kSemitone, -3);
    f.start(Note_c(90, 100));
    OscAnalog3_c& g = f.part();
    // With Track at 0 the key is ignored, so all three keys give 33.
    for (int key : {0, 64, 127}) EXPECT_EQ(g.notePitch(key, 7, 5, 6), 24 + 12 - 3);
    f.setInt(0, OscAnalog3_c::kTrack, 1);
    EXPECT_EQ(g.notePitch(64, 7, 5, 6), 64 + 12 - 3);
    // An index of -1 leaves its parameter out: the octave and semitone still set above do not
    // shift the key.
    EXPECT_EQ(g.notePitch(64, -1, -1, -1), 64);

    // 127 and +99 cents clamp to the last note of the table.
    f.setInt(0, OscAnalog3_c::kOctave, 0);
    f.setInt(0, OscAnalog3_c::kSemitone, 0);
    f.setInt(0, OscAnalog3_c::kCent, 99);
    EXPECT_FLOAT_EQ(g.noteFrequency(127, 7, 5, 6, 8), f.tuning().frequencies()[127]);
    // Fractional notes interpolate the table linearly.
    f.setInt(0, OscAnalog3_c::kCent, 50);
    const float* table0 = f.tuning().frequencies();
    // The midpoint is taken in Hz, not in pitch: between 440 and 466.16 it is 453.08, where an
    // even quarter tone would be 452.89.
    EXPECT_FLOAT_EQ(g.noteFrequency(69, 7, 5, 6, 8), 0.5f * (table0[69] + table0[70]));

    // An octave spans the tuning's steps per octave: 19 in a 19-step scale.
    Parameter_c* table = f.tuning().getParameter(0, NoteFreqTable_c::kFrequencies);
    for (int n = 0; n < NoteFreqTable_c::kNotes; ++n)
        table->setFloatAt(n, static_cast<float>(NoteFreqTable_c::kNoteZeroHz * std::pow(2.0, n / 19.0)));
    // Must follow the last table write, since the octave shift below uses the step count found
    // here.
    f.tuning().analyzeScale();
    ASSERT_EQ(f.tuning().getStepsPerOctave(), 19);
    f.setInt(0, OscAnalog3_c::kOctave, 1);
    EXPECT_EQ(g.notePitch(40, 7, 5, 6), 40 + 19);

    // Without a tuning table: pitch 60, 440 Hz.
    g.setTuning(nullptr);
    // Key 10 and the octave still set to 1 are both ignored.
    EXPECT_EQ(g.notePitch(10, 7, 5, 6), 60);
    EXPECT_EQ(g.noteFrequency(10, 7, 5, 6, 8), 440.0f);
}

TEST(GeneratorTest, FoldOctavesDownEqualsRepeatedHalvingAndEndsForAnyInput) {
    // Reference for finite input only: infinity halved stays infinite, so this loop would never
    // end. Infinities and NaN are checked separately below.
    auto halving = [](double x, double limit) {
        while (x > limit) x *= 0.5;
        return x;
    };
    for (double limit : {0.5, 0.25, 1024.0}) {
        // The comparison is strict, so 0.25 into 0.25 stays while 0.2500001 is halved. Halving is
        // exact for these values, which allows an exact comparison.
        for (double x : {0.0, -3.0, 0.1, 0.25, 0.2500001, 0.5, 0.75, 1.0, 3.3, 1000.0, 1025.0, 2048.0, 123456.789, 1e30,
                         1e300, std::numeric_limits<double>::max()})
            EXPECT_EQ(Generator_c::foldOctavesDown(x, limit), halving(x, limit)) << x << " into " << limit;
        EXPECT_EQ(Generator_c::foldOctavesDown(std::numeric_limits<double>::infinity(), limit), limit);
        EXPECT_EQ(Generator_c::foldOctavesDown(-std::numeric_limits<double>::infinity(), limit),
                  -std::numeric_limits<double>::infinity());
        EXPECT_EQ(Generator_c::foldOctavesDown(std::nan(""), limit), 0.0);
    }
}

TEST(GeneratorTest, PitchFactorIsAboutTwoToTheFourM) {
    EXPECT_NEAR(Generator_c::pitchFactor(0.2), 1.74, 0.01);
    EXPECT_NEAR(Generator_c::pitchFactor(1.0), 15.9, 0.05);
    // A step of 0.125 is exact in binary, so the loop does reach 1.0, where 15.9 instead of 16 is
    // an error of about 0.01 octave.
    for (double m = -1.0; m <= 1.0; m += 0.125) EXPECT_NEAR(std::log2(Generator_c::pitchFactor(m)), 4.0 * m, 0.02) << m;
    EXPECT_EQ(Generator_c::clampPitchOffset(std::nanf("")), 0.0f);
    EXPECT_EQ(Generator_c::clampPitchOffset(-7.0f), -1.0f);
}

}  // namespace
