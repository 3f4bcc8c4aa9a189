// Audio buses: pattern refills, lazy conversion between mono, stereo and six
// channels, commits through the add buffers, mixing, gains, offsets and the
// bounds every pointer and frame count is held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/audio/ConstantBuffers.h"
#include "framework/audio/InBuffer2.h"

namespace {

constexpr float kTolerance = 1e-6f;  // the anti-denormal pattern adds +-1e-7 per write

std::vector<float> ramp(int n, float start, float step) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) v[static_cast<std::size_t>(k)] = start + step * static_cast<float>(k);
    return v;
}

// Reads a stereo-form bus from its offset.
void readStereo(InBuffer2_c& bus, int n, std::vector<float>& left, std::vector<float>& right) {
    float* l = nullptr;
    float* r = nullptr;
    ASSERT_TRUE(bus.stereoReadPointers(&l, &r, n));
    left.assign(l, l + n);
    right.assign(r, r + n);
}

TEST(InBuffer2Test, FillRepeatsThePatternEvery256Samples) {
    float pattern[256];
    for (int i = 0; i < 256; ++i) pattern[i] = static_cast<float>(i + 1) * 1e-3f;
    auto expectPattern = [&pattern](InBuffer2_c& bus, int length, const char* when) {
        std::vector<float> left, right;
        readStereo(bus, length, left, right);
        for (int k = 0; k < length; ++k) {
            const auto i = static_cast<std::size_t>(k);
            ASSERT_EQ(left[i], pattern[k % 256]) << when << ", length " << length << ", frame " << k;
            ASSERT_EQ(right[i], pattern[k % 256]) << when << ", length " << length << ", frame " << k;
        }
    };
    for (int length : {256, 600}) {
        InBuffer2_c bus;
        bus.init("fill", length, 2, pattern, false, false);
        ASSERT_TRUE(bus.isValid());
        expectPattern(bus, length, "after init");
        // What a block wrote is refilled at the next block start.
        bus.beginBlock(length);
        const std::vector<float> loud(static_cast<std::size_t>(length), 0.5f);
        ASSERT_TRUE(bus.writeStereo(loud.data(), loud.data(), length));
        bus.beginBlock(length);
        expectPattern(bus, length, "after refill");
    }
}

// Blocks of any length, each told where it begins in audio time: every
// frame of audio holds the pattern's value for that frame, whatever the
// blocks before it wrote or reached (a write beyond a block's frames too).
TEST(InBuffer2Test, FillKeepsItsPlaceInAudioTime) {
    float ramp256[256];
    for (int i = 0; i < 256; ++i) ramp256[i] = static_cast<float>(i + 1) * 1e-3f;
    struct Pattern {
        const char* name;
        const float* values;
    };
    for (const Pattern& p : {Pattern{"ramp", ramp256}, Pattern{"anti-denormal", antiDenormalPattern()}}) {
        SCOPED_TRACE(p.name);
        InBuffer2_c bus;
        bus.init("fill", 600, 2, p.values, false, true);
        const std::vector<float> loud(600, 0.5f);
        long long start = 3;
        // Frames of each block, and the frames it writes.
        const int blocks[][2] = {{7, 7}, {64, 0}, {5, 200}, {256, 256}, {1, 1}, {100, 0}, {33, 600}, {600, 0}};
        for (const auto& [frames, written] : blocks) {
            bus.beginBlock(frames, start);
            std::vector<float> left, right;
            readStereo(bus, frames, left, right);
            for (int k = 0; k < frames; ++k) {
                const float expected = p.values[(start + k) % 256];
                ASSERT_EQ(left[static_cast<std::size_t>(k)], expected) << "block at " << start << ", frame " << k;
                ASSERT_EQ(right[static_cast<std::size_t>(k)], expected) << "block at " << start << ", frame " << k;
            }
            if (written > 0) {
                ASSERT_TRUE(bus.writeStereo(loud.data(), loud.data(), written));
            }
            start += frames;
        }
    }
}

TEST(InBuffer2Test, MonoThenStereoSourceMixIntoBothChannels) {
    const int n = 64;
    InBuffer2_c mono, stereo, bus;
    mono.init("mono", 256, 1, antiDenormalPattern(), false, false);
    stereo.init("stereo", 256, 2, antiDenormalPattern(), false, false);
    bus.init("mix", 256, 2, antiDenormalPattern(), false, false);
    for (InBuffer2_c* b : {&mono, &stereo, &bus}) b->beginBlock(n);
    const auto a = ramp(n, 0.1f, 0.01f);
    const auto b = ramp(n, -0.3f, 0.002f);
    const auto c = ramp(n, 0.7f, -0.004f);
    ASSERT_TRUE(mono.writeMono(a.data(), n));
    ASSERT_TRUE(stereo.writeStereo(b.data(), c.data(), n));

    ASSERT_TRUE(bus.mixFrom(&mono, n, false, nullptr));
    EXPECT_TRUE(bus.isMono());
    ASSERT_TRUE(bus.mixFrom(&stereo, n, false, nullptr));
    EXPECT_TRUE(bus.isStereo());

    std::vector<float> left, right;
    readStereo(bus, n, left, right);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        EXPECT_NEAR(left[k], a[k] + b[k], kTolerance) << k;
        EXPECT_NEAR(right[k], a[k] + c[k], kTolerance) << k;
    }
}

TEST(InBuffer2Test, MonoWritesIntoStereoContentReachBothChannelsOnceEach) {
    const int n = 32;
    InBuffer2_c bus, mono;
    bus.init("bus", 256, 2, antiDenormalPattern(), false, false);
    mono.init("mono", 256, 1, antiDenormalPattern(), false, false);
    bus.beginBlock(n);
    mono.beginBlock(n);
    const auto left0 = ramp(n, 0.2f, 0.01f);
    const auto right0 = ramp(n, -0.2f, -0.01f);
    const auto a = ramp(n, 0.05f, 0.001f);
    const auto d = ramp(n, -0.4f, 0.003f);
    ASSERT_TRUE(mono.writeMono(d.data(), n));
    ASSERT_TRUE(bus.writeStereo(left0.data(), right0.data(), n));
    // Two mono writers in one block: the shared add buffer must not carry the
    // first one into the second commit (the mix adds into it).
    ASSERT_TRUE(bus.writeMono(a.data(), n));
    ASSERT_TRUE(bus.mixFrom(&mono, n, false, nullptr));
    EXPECT_TRUE(bus.isStereo());

    std::vector<float> left, right;
    readStereo(bus, n, left, right);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        EXPECT_NEAR(left[k], left0[k] + a[k] + d[k], kTolerance) << k;
        EXPECT_NEAR(right[k], right0[k] + a[k] + d[k], kTolerance) << k;
    }
}

TEST(InBuffer2Test, MonoReadOfStereoContentNeedsTheMixdown) {
    const int n = 16;
    InBuffer2_c bus;
    bus.init("bus", 256, 2, antiDenormalPattern(), false, false);
    bus.beginBlock(n);
    const auto l = ramp(n, 0.5f, 0.02f);
    const auto r = ramp(n, -0.1f, 0.05f);
    ASSERT_TRUE(bus.writeStereo(l.data(), r.data(), n));

    float dummy = 0.0f;
    float* out = &dummy;  // a failing call hands out null
    EXPECT_FALSE(bus.monoReadPointer(&out, false, n));
    EXPECT_EQ(out, nullptr);

    ASSERT_TRUE(bus.monoReadPointer(&out, true, n));
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(out[k], (l[static_cast<std::size_t>(k)] + r[static_cast<std::size_t>(k)]) * 0.5f, kTolerance);

    // Mono content reads directly, with or without mix.
    bus.beginBlock(n);
    ASSERT_TRUE(bus.writeMono(l.data(), n));
    for (bool mix : {false, true}) {
        ASSERT_TRUE(bus.monoReadPointer(&out, mix, n));
        EXPECT_EQ(out[3], l[3]);
    }
}

TEST(InBuffer2Test, SixChannelContent) {
    const int n = 24;
    InBuffer2_c bus;
    bus.init("six", 256, 6, antiDenormalPattern(), false, false);
    bus.beginBlock(n);
    float* six[6];
    ASSERT_TRUE(bus.sixWritePointers(six, n));
    six[3][5] = 0.5f;  // one sample in channel 4
    bus.commitSix();
    ASSERT_TRUE(bus.isSix());
    EXPECT_FALSE(bus.isSilent());

    float* l = nullptr;
    float* r = nullptr;
    EXPECT_FALSE(bus.stereoReadPointers(&l, &r, n));
    EXPECT_EQ(l, nullptr);

    // A stereo source written into six channels reaches front and rear pairs;
    // channels 3 and 4 keep their content.
    const auto a = ramp(n, 0.3f, 0.01f);
    const auto b = ramp(n, -0.6f, 0.02f);
    ASSERT_TRUE(bus.writeStereo(a.data(), b.data(), n));
    float* in[6];
    ASSERT_TRUE(bus.sixReadPointers(in, n));
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        EXPECT_NEAR(in[0][k], a[i], kTolerance);
        EXPECT_NEAR(in[4][k], a[i], kTolerance);
        EXPECT_NEAR(in[1][k], b[i], kTolerance);
        EXPECT_NEAR(in[5][k], b[i], kTolerance);
        EXPECT_NEAR(in[2][k], 0.0f, kTolerance);
        EXPECT_NEAR(in[3][k], k == 5 ? 0.5f : 0.0f, kTolerance);
    }

    // Quiet six-channel content is silent.
    bus.beginBlock(n);
    ASSERT_TRUE(bus.sixWritePointers(six, n));
    six[3][5] = 0.001f;
    bus.commitSix();
    EXPECT_TRUE(bus.isSilent());
}

TEST(InBuffer2Test, QuietSourcesWriteNothing) {
    const int n = 40;
    InBuffer2_c bus;
    bus.init("bus", 256, 2, antiDenormalPattern(), false, false);
    bus.beginBlock(n);
    const std::vector<float> quiet(static_cast<std::size_t>(n), 1e-6f);
    EXPECT_FALSE(bus.writeMono(quiet.data(), n));
    EXPECT_FALSE(bus.writeStereo(quiet.data(), quiet.data(), n));
    EXPECT_FALSE(bus.hasContent());
    EXPECT_EQ(bus.lastWrite(), InBuffer2_c::kNothing);
    EXPECT_TRUE(bus.isSilent());
}

TEST(InBuffer2Test, GainsStepEvery8Samples) {
    const float gains[3] = {2.0f, 3.0f, 5.0f};
    std::vector<float> source = ramp(20, 1.0f, 1.0f);
    std::vector<float> added(20, 1.0f);
    std::vector<float> copied(20, 1.0f);
    InBuffer2_c::addWithGain(added.data(), source.data(), 20, gains);
    InBuffer2_c::copyWithGain(copied.data(), source.data(), 20, gains);
    for (int k = 0; k < 20; ++k) {
        const float gain = k < 8 ? 2.0f : (k < 16 ? 3.0f : 5.0f);
        const float s = static_cast<float>(k + 1);
        EXPECT_EQ(added[static_cast<std::size_t>(k)], 1.0f + s * gain) << k;
        EXPECT_EQ(copied[static_cast<std::size_t>(k)], s * gain) << k;
    }

    // Through a mix: a mono source with gains into an empty bus.
    const float zero[256] = {};
    InBuffer2_c from, to;
    from.init("from", 256, 1, zero, false, false);
    to.init("to", 256, 1, zero, false, false);
    from.beginBlock(20);
    to.beginBlock(20);
    ASSERT_TRUE(from.writeMono(source.data(), 20));
    ASSERT_TRUE(to.mixFrom(&from, 20, false, gains));
    float* out = nullptr;
    ASSERT_TRUE(to.monoReadPointer(&out, false, 20));
    EXPECT_EQ(out[7], 8.0f * 2.0f);
    EXPECT_EQ(out[8], 9.0f * 3.0f);
    EXPECT_EQ(out[19], 20.0f * 5.0f);
}

TEST(InBuffer2Test, ClaimFramesMovesOnlyUnfixedAndSharedBuses) {
    auto left = std::make_unique<float[]>(256);
    auto right = std::make_unique<float[]>(256);
    float* host[2] = {left.get(), right.get()};

    InBuffer2_c shared, fixedA, fixedB, plain;
    shared.initShared("out", 256, 2, antiDenormalPattern());
    shared.setChannelPointers(host);
    fixedA.init("a", 256, 2, antiDenormalPattern(), true, false);
    fixedB.init("b", 256, 2, antiDenormalPattern(), false, true);
    plain.init("plain", 256, 2, antiDenormalPattern(), false, false);

    struct Case {
        InBuffer2_c* bus;
        int offsetAfter64;
        bool answer;
    } cases[] = {{&shared, 64, false}, {&fixedA, 0, false}, {&fixedB, 0, false}, {&plain, 64, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.bus->isUsable()) << c.bus->name();
        c.bus->beginBlock(256);
        EXPECT_EQ(c.bus->claimFrames(64), c.answer) << c.bus->name();
        EXPECT_EQ(c.bus->offset(), c.offsetAfter64) << c.bus->name();
        c.bus->resetOffset();
    }

    // The offset never passes the length, however much is claimed.
    plain.claimFrames(200);
    plain.claimFrames(INT_MAX);
    EXPECT_EQ(plain.offset(), 256);
    EXPECT_EQ(plain.framesLeft(), 0);
}

// Every pointer and frame count stays behind the end of the channel buffers
// (AddressSanitizer reports any access beyond them; the shared bus wraps
// buffers of exactly its length).
TEST(InBuffer2Test, OperationsNearTheEndStayInsideTheBuffers) {
    const int length = 256;
    auto hostLeft = std::make_unique<float[]>(length);
    auto hostRight = std::make_unique<float[]>(length);
    float* host[2] = {hostLeft.get(), hostRight.get()};
    InBuffer2_c shared, owned, mono;
    shared.initShared("out", length, 2, antiDenormalPattern());
    shared.setChannelPointers(host);
    owned.init("owned", length, 6, antiDenormalPattern(), false, false);
    mono.init("mono", length, 1, antiDenormalPattern(), false, false);
    mono.beginBlock(length);
    const auto loud = ramp(length, 0.5f, 0.001f);
    ASSERT_TRUE(mono.writeMono(loud.data(), length));

    for (InBuffer2_c* bus : {&shared, &owned}) {
        bus->beginBlock(length);
        bus->claimFrames(200);
        ASSERT_EQ(bus->offset(), 200) << bus->name();
        float* p = nullptr;
        float* q = nullptr;
        float* six[6];
        EXPECT_FALSE(bus->monoWritePointer(&p, false, 57)) << bus->name();
        EXPECT_FALSE(bus->stereoWritePointers(&p, &q, 57)) << bus->name();
        EXPECT_FALSE(bus->sixWritePointers(six, 57)) << bus->name();
        EXPECT_FALSE(bus->monoReadPointer(&p, true, 57)) << bus->name();
        EXPECT_FALSE(bus->stereoReadPointers(&p, &q, 57)) << bus->name();
        EXPECT_EQ(p, nullptr);

        // Frame counts are cut to the 56 frames that fit.
        ASSERT_TRUE(bus->writeMono(loud.data(), length)) << bus->name();
        ASSERT_TRUE(bus->mixFrom(&mono, length, true, nullptr)) << bus->name();
        bus->duplicateFirst(length);
        ASSERT_TRUE(bus->stereoReadPointers(&p, &q, 56)) << bus->name();
        EXPECT_NEAR(p[55], 2.0f * loud[55], kTolerance) << bus->name();
        EXPECT_NEAR(q[55], 2.0f * loud[55], kTolerance) << bus->name();
        std::vector<float> sumLeft(length, 0.0f), sumRight(length, 0.0f);
        bus->addTo(sumLeft.data(), sumRight.data(), length);
        EXPECT_NEAR(sumLeft[55], 2.0f * loud[55], kTolerance) << bus->name();
        EXPECT_EQ(sumLeft[56], 0.0f) << bus->name();
        bus->isSilent();
        bus->toMono(true);
        ASSERT_TRUE(bus->writeMono(loud.data(), length));

        // The frames before the offset were not touched.
        bus->resetOffset();
        ASSERT_TRUE(bus->monoReadPointer(&p, true, 200)) << bus->name();
        EXPECT_NEAR(p[199], 0.0f, kTolerance) << bus->name();

        // At the very end nothing fits.
        bus->claimFrames(length);
        EXPECT_FALSE(bus->writeMono(loud.data(), length)) << bus->name();
        EXPECT_FALSE(bus->mixFrom(&mono, length, false, nullptr)) << bus->name();
        EXPECT_TRUE(bus->monoWritePointer(&p, false, 0)) << bus->name();
    }
}

// A shared bus spans the host block, however long, which its writers fill
// one chunk after another; it reaches no frame of the host's memory beyond
// the block (the host buffers below hold exactly the block: AddressSanitizer
// reports any access behind them), and new memory holds no frames until the
// next block begins.
TEST(InBuffer2Test, SharedBusCarriesEveryChunkOfTheHostBlock) {
    constexpr int kLength = 8192;
    constexpr int kChunk = 256;
    for (const int frames : {1, 255, 257, 1024, kLength}) {
        SCOPED_TRACE(frames);
        std::vector<float> left(static_cast<std::size_t>(frames), 0.0f), right(left);
        float* host[2] = {left.data(), right.data()};
        InBuffer2_c shared, mono;
        shared.initShared("out", kLength, 2, antiDenormalPattern());
        shared.setChannelPointers(host);
        float* p = nullptr;
        float* q = nullptr;
        EXPECT_FALSE(shared.stereoWritePointers(&p, &q, 1)) << "before the block begins";
        mono.init("mono", kChunk, 1, antiDenormalPattern(), false, false);
        shared.beginBlock(frames);

        // Chunk c writes 1 + c into both channels: once as stereo, once as
        // mono through the add buffer, like a layer's level and pan stage.
        for (int done = 0, c = 0; done < frames; ++c) {
            const int n = std::min(kChunk, frames - done);
            ASSERT_TRUE(shared.stereoWritePointers(&p, &q, n)) << "chunk " << c;
            for (int k = 0; k < n; ++k) p[k] = q[k] = 0.5f + static_cast<float>(c);
            shared.commitStereo();
            const std::vector<float> half(static_cast<std::size_t>(n), 0.5f);
            mono.beginBlock(n);
            ASSERT_TRUE(mono.writeMono(half.data(), n));
            ASSERT_TRUE(shared.mixFrom(&mono, n, false, nullptr)) << "chunk " << c;
            shared.claimFrames(n);
            done += n;
        }
        // Each commit through the add buffer adds the pattern (+-1e-7, each
        // add rounded) over the frames written so far.
        const float tolerance = 1e-4f;
        for (int k = 0; k < frames; ++k) {
            const float expected = 1.0f + static_cast<float>(k / kChunk);
            ASSERT_NEAR(left[static_cast<std::size_t>(k)], expected, tolerance) << "frame " << k;
            ASSERT_NEAR(right[static_cast<std::size_t>(k)], expected, tolerance) << "frame " << k;
        }
        // Nothing beyond the block is handed out, and the offset stays at its end.
        EXPECT_EQ(shared.offset(), frames);
        EXPECT_FALSE(shared.stereoWritePointers(&p, &q, 1));
        shared.resetOffset();
        EXPECT_FALSE(shared.stereoWritePointers(&p, &q, frames + 1));
        EXPECT_TRUE(shared.stereoWritePointers(&p, &q, frames));
        shared.commitStereo();
    }
}

// A source without content adds nothing; a bus that saw no write in this
// block takes over the source's last write, one that did keeps its own.
TEST(InBuffer2Test, MixFromAnEmptySourceHandsOnItsLastWrite) {
    const int n = 16;
    InBuffer2_c source, fresh, copied, written;
    for (InBuffer2_c* b : {&source, &fresh, &copied, &written}) {
        b->init("bus", 256, 2, antiDenormalPattern(), false, false);
        b->beginBlock(n);
    }
    const auto a = ramp(n, 0.3f, 0.01f);
    ASSERT_TRUE(written.writeMono(a.data(), n));
    EXPECT_FALSE(fresh.mixFrom(&source, n, false, nullptr));
    EXPECT_EQ(fresh.lastWrite(), InBuffer2_c::kNothing);

    float* pointer = nullptr;
    ASSERT_TRUE(source.monoWritePointer(&pointer, false, n));  // handed out, never committed
    ASSERT_FALSE(source.hasContent());
    EXPECT_FALSE(fresh.mixFrom(&source, n, false, nullptr));
    EXPECT_FALSE(copied.copyFrom(&source, n, true, nullptr));
    for (const InBuffer2_c* target : {&fresh, &copied}) {
        EXPECT_EQ(target->lastWrite(), InBuffer2_c::kMonoHandedOut);
        EXPECT_FALSE(target->hasContent());
    }
    EXPECT_FALSE(written.mixFrom(&source, n, false, nullptr));
    EXPECT_EQ(written.lastWrite(), InBuffer2_c::kCommitted);
    std::vector<float> left, right;
    readStereo(written, n, left, right);
    EXPECT_NEAR(left[5], a[5], kTolerance);
}

TEST(InBuffer2Test, CopyFromReplacesAndToMonoAverages) {
    const int n = 8;
    InBuffer2_c source, bus;
    source.init("source", 256, 2, antiDenormalPattern(), false, false);
    bus.init("bus", 256, 2, antiDenormalPattern(), false, false);
    source.beginBlock(n);
    bus.beginBlock(n);
    const auto first = ramp(n, 0.9f, -0.1f);
    const auto l = ramp(n, 0.2f, 0.1f);
    const auto r = ramp(n, 0.4f, -0.1f);
    ASSERT_TRUE(bus.writeStereo(first.data(), first.data(), n));
    ASSERT_TRUE(source.writeStereo(l.data(), r.data(), n));
    ASSERT_TRUE(bus.copyFrom(&source, n, false, nullptr));
    std::vector<float> left, right;
    readStereo(bus, n, left, right);
    EXPECT_NEAR(left[3], l[3], kTolerance);
    EXPECT_NEAR(right[3], r[3], kTolerance);

    bus.toMono(true);
    ASSERT_TRUE(bus.isMono());
    float* out = nullptr;
    ASSERT_TRUE(bus.monoReadPointer(&out, false, n));
    EXPECT_NEAR(out[3], (l[3] + r[3]) * 0.5f, kTolerance);
    // Channel 2 is back to the pattern; a stereo read now gives channel 1 twice.
    float* a = nullptr;
    float* b = nullptr;
    ASSERT_TRUE(bus.stereoReadPointers(&a, &b, n));
    EXPECT_EQ(a, b);
}

TEST(InBuffer2Test, InvalidSetUpLeavesAnInertBus) {
    const float* pattern = antiDenormalPattern();
    struct Case {
        int length;
        int channels;
        const float* pattern;
    } cases[] = {{0, 2, pattern},   {-5, 2, pattern},  {256, 0, pattern},
                 {256, 7, pattern}, {256, 2, nullptr}, {InBuffer2_c::kMaxLength + 1, 2, pattern}};
    const std::vector<float> loud(256, 0.5f);
    for (const Case& c : cases) {
        InBuffer2_c bus;
        bus.init("bad", c.length, c.channels, c.pattern, false, false);
        EXPECT_FALSE(bus.isValid());
        EXPECT_STREQ(bus.name(), "unnamed");
        bus.beginBlock(16);
        float* p = nullptr;
        EXPECT_FALSE(bus.monoWritePointer(&p, false, 16));
        EXPECT_FALSE(bus.writeMono(loud.data(), 16));
        EXPECT_TRUE(bus.isSilent());
    }

    // A shared bus is unusable until every channel pointer is set; an owned
    // bus refuses direct writes.
    InBuffer2_c shared, owned;
    shared.initShared("out", 256, 2, pattern);
    EXPECT_TRUE(shared.isValid());
    EXPECT_FALSE(shared.isUsable());
    float* p = nullptr;
    EXPECT_FALSE(shared.monoWritePointer(&p, true, 16));
    owned.init("owned", 256, 2, pattern, false, false);
    EXPECT_FALSE(owned.monoWritePointer(&p, true, 16));
    EXPECT_TRUE(owned.monoWritePointer(&p, false, 16));

    // beginBlock beyond the length changes nothing.
    owned.commitMono();
    owned.beginBlock(257);
    EXPECT_TRUE(owned.isMono());
}

}  // namespace
