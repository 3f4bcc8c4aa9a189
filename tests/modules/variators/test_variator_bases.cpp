// Processor bases: the tail after the input stops, fresh starts, bypass, the
// panned level stage and the summing sample writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "VariatorRig.h"
#include "framework/audio/InBuffer2.h"
#include "modules/variators/VariatorInst.h"
#include "modules/variators/VariatorTone.h"

namespace {

// Records every render call; its render consumes the fresh-start request.
class Recorder : public VariatorInst_c {
public:
    void render(int count) override {
        calls.push_back({count, tailCount(), freshStart_});
        freshStart_ = false;
    }
    float getTailTime() const override { return tail; }
    struct Call {
        int count;
        int tailBefore;  // tail samples still pending when render ran
        bool fresh;
    };
    std::vector<Call> calls;
    float tail = kDefaultTailSeconds;
};

TEST(VariatorBase, TailRendersWholeBlocksForTheTailTime) {
    Recorder r;
    r.setSampleRate(44100.0f);
    EXPECT_TRUE(r.processWithTail(true, 256));
    r.calls.clear();
    int inactive = 0;
    while (r.processWithTail(false, 256)) ++inactive;
    // 0.1 s at 44,100 Hz = 4,410 samples: 17 blocks of 256 leave 58, which
    // the 18th block renders (in full); the 19th call renders nothing.
    ASSERT_EQ(inactive, 18);
    ASSERT_EQ(r.calls.size(), 18u);
    EXPECT_EQ(r.calls[0].tailBefore, 4410);
    EXPECT_EQ(r.calls[17].tailBefore, 58);
    for (const auto& c : r.calls) EXPECT_EQ(c.count, 256);
    EXPECT_FALSE(r.processWithTail(false, 256));
    EXPECT_EQ(r.calls.size(), 18u);
}

// The first active call raises freshStart once; an input that returns while
// a tail is pending renders without it and, when it stops again, starts the
// full tail over.
TEST(VariatorBase, FreshStartAndReturningInput) {
    Recorder r;
    r.setSampleRate(44100.0f);
    r.processWithTail(true, 256);
    r.processWithTail(true, 256);
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_TRUE(r.calls[0].fresh);
    EXPECT_FALSE(r.calls[1].fresh);
    r.processWithTail(false, 256);
    r.processWithTail(false, 256);
    EXPECT_EQ(r.tailCount(), 4410 - 512);
    EXPECT_TRUE(r.processWithTail(true, 256));
    EXPECT_FALSE(r.calls.back().fresh);
    EXPECT_EQ(r.tailCount(), 4410 - 512);  // kept while the input is active
    r.processWithTail(false, 256);
    EXPECT_EQ(r.calls.back().tailBefore, 4410);
    // After the tail has run out, the next active call starts fresh again.
    while (r.processWithTail(false, 256)) {
    }
    r.processWithTail(true, 256);
    EXPECT_TRUE(r.calls.back().fresh);
}

// A part that left while it sounded (its input on, or its tail running) and
// joins again (a slot's kind changed away and back) rings nothing of its old
// sound: silent input renders nothing, and its next input starts fresh.
TEST(VariatorBase, APartThatJoinsAgainHasNoTailOfItsOldSound) {
    for (const int tailCallsBeforeLeaving : {0, 3}) {
        SCOPED_TRACE(std::to_string(tailCallsBeforeLeaving) + " tail calls before leaving");
        Recorder r;
        r.setSampleRate(44100.0f);
        r.processWithTail(true, 256);
        for (int i = 0; i < tailCallsBeforeLeaving; ++i) ASSERT_TRUE(r.processWithTail(false, 256));
        r.disableProcessing();
        r.enableProcessing();
        r.calls.clear();
        EXPECT_FALSE(r.processWithTail(false, 256));
        EXPECT_FALSE(r.processWithTail(false, 64));
        EXPECT_TRUE(r.calls.empty());
        EXPECT_TRUE(r.processWithTail(true, 256));
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_TRUE(r.calls[0].fresh);
        // Sounding again, it has its tail as before.
        EXPECT_TRUE(r.processWithTail(false, 256));
        EXPECT_EQ(r.calls.back().tailBefore, 4410);
    }
}

TEST(VariatorBase, ZeroTailStopsAtOnce) {
    Recorder r;
    r.tail = 0.0f;
    r.setSampleRate(44100.0f);
    r.processWithTail(true, 256);
    r.calls.clear();
    EXPECT_FALSE(r.processWithTail(false, 256));
    EXPECT_TRUE(r.calls.empty());
}

// A tail longer than 2^31 samples, or a rate not yet set, never overflows the counter.
TEST(VariatorBase, TailCountStaysInRange) {
    Recorder r;
    r.tail = 1e9f;
    r.setSampleRate(384000.0f);
    r.processWithTail(true, 8);
    EXPECT_TRUE(r.processWithTail(false, 8));
    EXPECT_GT(r.tailCount(), 2000000000);
    Recorder unset;
    unset.processWithTail(true, 8);
    EXPECT_FALSE(unset.processWithTail(false, 8));
}

struct BusPair {
    BusPair() {
        in.init("in", 64, 2, zeros.data(), false, false);
        out.init("out", 64, 2, zeros.data(), false, false);
        in.beginBlock(64);
        out.beginBlock(64);
    }
    std::array<float, 256> zeros{};
    InBuffer2_c in;
    InBuffer2_c out;
};

TEST(VariatorBase, PassThroughAddsOnlyAWrittenInput) {
    BusPair b;
    Recorder r;
    r.setInput(&b.in);
    r.setOutputs(&b.out, nullptr);
    r.passThrough(64);
    EXPECT_EQ(b.out.lastWrite(), InBuffer2_c::kNothing);
    const std::vector<float> x(64, 0.5f);
    b.in.writeMono(x.data(), 64);
    r.passThrough(64);
    float* l = nullptr;
    float* rr = nullptr;
    b.out.stereoReadPointers(&l, &rr, 64);
    EXPECT_FLOAT_EQ(l[10], 0.5f);
    EXPECT_FLOAT_EQ(rr[63], 0.5f);
}

TEST(VariatorBase, ProcessFromInputFollowsTheInputBus) {
    BusPair b;
    Recorder r;
    r.setSampleRate(44100.0f);
    r.processFromInput(64);  // no input bus: nothing at all
    EXPECT_TRUE(r.calls.empty());
    r.setInput(&b.in);
    r.processFromInput(64);  // input not written, no tail pending
    EXPECT_TRUE(r.calls.empty());
    const std::vector<float> x(64, 0.5f);
    b.in.writeMono(x.data(), 64);
    r.processFromInput(64);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_TRUE(r.wasActive());
}

TEST(VariatorInst, SummingWritersAddAndStore) {
    Recorder r;
    float cells[3] = {1.0f, 1.0f, 1.0f};
    float* cursor = cells;
    r.mixSampleSum(cursor, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ(cells[0], 1.75f);
    EXPECT_EQ(cursor, cells + 1);
    r.writeSampleSum(cursor, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ(cells[1], 0.75f);
    EXPECT_EQ(cursor, cells + 2);
}

// ---------------------------------------------------------------- panned level stage

class Panned : public VariatorTone_c {
public:
    void mixToOutput(int count) override {
        renderPanned(count, controlStream(kLevel), controlStream(kPan), level, pan);
    }
    float level = 0.0f;
    float pan = 1.0f;
};

TEST(VariatorTone, RenderPannedRampsLevelAndSmoothsPan) {
    Panned p;
    VariatorRig rig;
    rig.bind(p);
    const std::vector<float> dc(16, 1.0f);
    // Pan 0 keeps a pan state of 1: equal gains; the level ramps 0 -> 1 in 8 samples.
    StereoSignal out = rig.run([&](int n) { p.mixToOutput(n); }, dc, 16, VariatorRig::constant(0, 0, 1.0f, 0.0f));
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(out.left[static_cast<size_t>(i)], (i + 1) / 8.0f);
        EXPECT_FLOAT_EQ(out.right[static_cast<size_t>(i)], (i + 1) / 8.0f);
    }
    EXPECT_FLOAT_EQ(out.left[15], 1.0f);
    EXPECT_FLOAT_EQ(p.pan, 1.0f);
    // Pan -1 held: the state decays by 0.75 per tick and stops at 0.00001.
    rig.run([&](int n) { p.mixToOutput(n); }, std::vector<float>(8, 1.0f), 8, VariatorRig::constant(0, 0, 1.0f, -1.0f));
    EXPECT_FLOAT_EQ(p.pan, 0.75f);
    rig.run([&](int n) { p.mixToOutput(n); }, std::vector<float>(4096, 1.0f), 256,
            VariatorRig::constant(0, 0, 1.0f, -1.0f));
    EXPECT_FLOAT_EQ(p.pan, 0.00001f);
    // Full left: gains 2 - p and p.
    out = rig.run([&](int n) { p.mixToOutput(n); }, std::vector<float>(8, 1.0f), 8,
                  VariatorRig::constant(0, 0, 1.0f, -1.0f));
    EXPECT_FLOAT_EQ(out.left[7], 1.99999f);
    EXPECT_FLOAT_EQ(out.right[7], 0.00001f);
}

// A call of 13 samples takes two values of each stream (at 0 and 8): a
// processor that no voice tells otherwise begins each call on a tick.
TEST(VariatorTone, RenderPannedTakesOneValuePerTickOfEachCall) {
    Panned p;
    VariatorRig rig;
    rig.bind(p);
    int reads = 0;
    const StereoSignal out = rig.run([&](int n) { p.mixToOutput(n); }, std::vector<float>(13, 1.0f), 13,
                                     [&](int s, long frame) {
                                         if (s == VariatorTone_c::kLevel) ++reads;
                                         return s == VariatorTone_c::kLevel ? (frame == 0 ? 0.8f : 1.6f) : 0.0f;
                                     });
    EXPECT_EQ(reads, 2);
    EXPECT_FLOAT_EQ(out.left[7], 0.8f);
    EXPECT_FLOAT_EQ(out.left[12], 0.8f + 5 * 0.1f);
}

TEST(VariatorTone, RenderPannedCommitsEvenForZeroFrames) {
    Panned p;
    VariatorRig rig;
    rig.bind(p);
    rig.input().beginBlock(0);
    rig.output().beginBlock(0);
    p.mixToOutput(0);
    EXPECT_EQ(rig.output().lastWrite(), InBuffer2_c::kCommitted);
    EXPECT_TRUE(rig.output().isStereo());
}

// An input that received nothing this block is skipped, yet the level ramp
// and the pan smoothing move on exactly as over a sounding input, also
// once they settle and later move again: the states agree after every call
// and the next sounding block matches sample for sample.
TEST(VariatorTone, RenderPannedOverAnEmptyInputAddsNothingAndKeepsTheRamp) {
    const auto held = [](long levelStep, long panStep) -> VariatorRig::StreamFn {
        return [=](int s, long frame) {
            if (s == VariatorTone_c::kLevel) return frame < levelStep ? 0.7f : 0.2f;
            return s == VariatorTone_c::kPan ? (frame < panStep ? -0.4f : 0.5f) : 0.0f;
        };
    };
    struct Case {
        const char* name;
        VariatorRig::StreamFn streams;
        int block;
        bool offsets;  // calls begin inside ticks, as a voice's do
    };
    const Case cases[] = {
        {"a level that moves every tick",
         [](int s, long frame) {
             if (s == VariatorTone_c::kLevel) return 0.3f + 0.05f * static_cast<float>(frame / 8 % 40);
             return s == VariatorTone_c::kPan ? -0.4f : 0.0f;
         },
         21, false},
        {"settled, then a level step", held(1203, 1 << 20), 37, false},
        {"settled, then a pan step", held(1 << 20, 1500), 256, false},
        {"settled, then a level step, calls inside ticks", held(1203, 1 << 20), 13, true},
        {"settled, then a pan step, calls inside ticks", held(1 << 20, 1501), 29, true},
    };
    constexpr long kQuiet = 2000;
    const std::vector<float> ones(256, 1.0f);
    for (const Case& c : cases) {
        Panned silent;
        Panned sounding;
        VariatorRig rigs[2];
        rigs[0].bind(silent);
        rigs[1].bind(sounding);
        StereoSignal quiet{std::vector<float>(kQuiet, 0.0f), std::vector<float>(kQuiet, 0.0f)};
        for (long frame = 0; frame < kQuiet; frame += c.block) {
            const int n = static_cast<int>(std::min<long>(c.block, kQuiet - frame));
            const int offset = c.offsets ? static_cast<int>(frame % 8) : 0;
            silent.setTickOffset(offset);
            sounding.setTickOffset(offset);
            // The silent part's input is restarted and not written.
            rigs[0].input().beginBlock(n);
            rigs[0].output().beginBlock(n);
            rigs[0].fillStreams(frame - offset, n + offset, c.streams);
            silent.mixToOutput(n);
            rigs[0].endCall(quiet, frame, n);
            rigs[1].beginCall(ones.data(), nullptr, frame, n, c.streams);
            rigs[1].fillStreams(frame - offset, n + offset, c.streams);
            sounding.mixToOutput(n);
            ASSERT_FALSE(rigs[0].input().hasContent()) << c.name;
            ASSERT_EQ(silent.level, sounding.level) << c.name << " at " << frame;
            ASSERT_EQ(silent.pan, sounding.pan) << c.name << " at " << frame;
        }
        EXPECT_EQ(quiet.left, std::vector<float>(kQuiet, 0.0f)) << c.name;
        EXPECT_TRUE(rigs[0].output().isStereo()) << c.name;
        StereoSignal a{std::vector<float>(16), std::vector<float>(16)};
        StereoSignal b = a;
        for (int r = 0; r < 2; ++r) {
            Panned& part = r == 0 ? silent : sounding;
            part.setTickOffset(0);
            rigs[r].beginCall(ones.data(), nullptr, kQuiet, 16, c.streams);
            part.mixToOutput(16);
            rigs[r].endCall(r == 0 ? a : b, 0, 16);
        }
        EXPECT_EQ(a.left, b.left) << c.name;
        EXPECT_EQ(a.right, b.right) << c.name;
    }
}

}  // namespace
