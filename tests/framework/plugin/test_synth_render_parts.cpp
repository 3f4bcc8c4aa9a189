// The render driver beyond the layers: the optional global parts (before the
// layers) and the fx parts (after them) with their rate, tempo and transport,
// and the host input read positions that move with the output positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/layer/Instrument.h"
#include "framework/parts/GlobalPart.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/Synth.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/TestHost.h"

namespace {

// Every render of every object, in order: "G0:64" is global part 0 rendering
// 64 frames, "L1" a piece of layer 1, "F0:64" fx part 0.
std::vector<std::string> gTrace;

// Records each piece it renders and where the input cursors stand then.
class TraceLayer : public Instrument_c {
public:
    void bind(Synth* owner, int index, const char* prefix) {
        Instrument_c::init(owner, index, 0, false);
        synth_ = owner;
        prefix_ = prefix;
    }
    void renderVoices(int frames) override {
        gTrace.push_back(prefix_ + std::to_string(layerIndex()) + ":" + std::to_string(frames));
        float* const* cursors = synth_->inputCursors();
        inputSeen.push_back(cursors[0]);
        inputSeen.push_back(cursors[1]);
    }
    std::vector<float*> inputSeen;

private:
    Synth* synth_ = nullptr;
    std::string prefix_;
};

class TraceGlobal : public GlobalPart_c {
public:
    explicit TraceGlobal(int index) : index_(index) {}
    std::int32_t getTypeId() const override { return typeIdOf("TGLO"); }
    void defineGlobalParameters(ParaSet_c** slot) override {
        if (!beginDefinition(slot, 1, 1)) return;
        defineVersion(set_->row(0)[0]);
        endDefinition();
    }
    void render(int frames) override { gTrace.push_back("G" + std::to_string(index_) + ":" + std::to_string(frames)); }
    void onTransportStart() override { events.push_back("start"); }
    void setSongPosition(int bar, int offset) override {
        events.push_back("position " + std::to_string(bar) + " " + std::to_string(offset));
    }
    void onTransportStop() override { events.push_back("stop"); }
    void onBroadcast(Part_c* sender, char message) override {
        events.push_back(std::string("heard ") + message + (sender ? "" : " from nobody"));
    }
    std::vector<std::string> events;

private:
    int index_;
};

// Two layers, one fx part, two global parts; one stereo output pair and a
// stereo input pair.
class PartsSynth : public Synth {
public:
    PartsSynth() : Synth(&TestHost::callback, dimensions()), globals_{TraceGlobal(0), TraceGlobal(1)} {
        for (TraceGlobal& g : globals_) addGlobalPart(&g);
    }
    static SynthDimensions dimensions() {
        SynthDimensions d = Vesprain_c::productDimensions();
        d.layers = 2;
        d.voices = 0;
        d.fxParts = 1;
        return d;
    }
    void open() override {
        if (opened_.load()) return;
        const AudioPause pause(*this);
        Synth::open();
        if (!layerTable_ || !fxPartTable_) return;
        for (int i = 0; i < 2; ++i) {
            layers_[i].bind(this, i, "L");
            layerTable_[i] = &layers_[i];
        }
        fx_.bind(this, 0, "F");
        fxPartTable_[0] = &fx_;
        configureOutputs(1, 0, 2);
        opened_.store(isAllocated());
    }
    TraceLayer& layer(int i) { return layers_[i]; }
    TraceGlobal& global(int i) { return globals_[i]; }

private:
    TraceLayer layers_[2];
    TraceLayer fx_;
    TraceGlobal globals_[2];
};

class SynthRenderPartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTrace.clear();
        synth.resume();
    }
    void TearDown() override { synth.close(); }
    void render(int frames, float** inputs = nullptr) {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        float* outs[2] = {left.data(), right.data()};
        synth.processReplacing(inputs, outs, frames);
    }

    TestHost host;
    TestHostScope scope{host};
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    PartsSynth synth;
};

TEST_F(SynthRenderPartsTest, GlobalPartsRenderBeforeTheLayersAndFxPartsAfter) {
    render(64);
    ASSERT_TRUE(synth.isReady());
    EXPECT_EQ(gTrace, (std::vector<std::string>{"G0:64", "G1:64", "L0:64", "L1:64", "F0:64"}));
    // Open bound each with a set of its own, ordered by its place.
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(synth.global(i).parameterSet(), nullptr);
        EXPECT_EQ(synth.global(i).parameterSet()->order(), i);
    }
}

TEST_F(SynthRenderPartsTest, GlobalPartsFollowRateTempoAndTransport) {
    synth.setSampleRate(48000.0f);
    EXPECT_FLOAT_EQ(synth.global(1).sampleRate(), 48000.0f);

    host.provideTime = true;
    host.timeInfo.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstTimeSigValid;
    host.timeInfo.tempo = 120.0;
    host.timeInfo.timeSigNumerator = 4;
    host.timeInfo.timeSigDenominator = 4;
    host.timeInfo.ppqPos = 1.0;
    render(32);
    EXPECT_FLOAT_EQ(synth.global(0).tempo(), 120.0f);
    EXPECT_TRUE(synth.global(0).events.empty());

    host.timeInfo.flags |= vst::kVstTransportPlaying;
    render(32);
    render(32);
    host.timeInfo.flags &= ~vst::kVstTransportPlaying;
    render(32);
    // 4/4 at 120 BPM and 48 kHz: a bar of 96,000 samples; one quarter note in.
    const std::vector<std::string> expected = {"start", "position 96000 24000", "stop"};
    EXPECT_EQ(synth.global(0).events, expected);
    EXPECT_EQ(synth.global(1).events, expected);
}

TEST_F(SynthRenderPartsTest, BroadcastReachesEveryOtherGlobalPart) {
    synth.broadcastToGlobalParts(&synth.global(0), 'x');
    EXPECT_TRUE(synth.global(0).events.empty());
    EXPECT_EQ(synth.global(1).events, std::vector<std::string>{"heard x"});
    PartsSynth other;
    EXPECT_FALSE(other.addGlobalPart(nullptr));
    for (int i = 2; i < Synth::kMaxGlobalParts; ++i) EXPECT_TRUE(other.addGlobalPart(&synth.global(0))) << i;
    EXPECT_FALSE(other.addGlobalPart(&synth.global(0)));  // a ninth
}

// Each layer reads its piece of the host input: the read positions start at
// the block's input channels for every layer and advance with every piece
// of 256 frames, as the write positions do.
TEST_F(SynthRenderPartsTest, InputCursorsMoveWithTheRenderedPieces) {
    std::vector<float> inLeft(600), inRight(600);
    float* ins[2] = {inLeft.data(), inRight.data()};
    render(600, ins);
    for (int l = 0; l < 2; ++l) {
        const std::vector<float*>& seen = synth.layer(l).inputSeen;
        ASSERT_EQ(seen.size(), 6u) << l;
        for (int piece = 0; piece < 3; ++piece) {
            EXPECT_EQ(seen[2 * piece], inLeft.data() + 256 * piece) << l;
            EXPECT_EQ(seen[2 * piece + 1], inRight.data() + 256 * piece) << l;
        }
    }
    // The next block without inputs: no read position at all.
    synth.layer(0).inputSeen.clear();
    render(64);
    EXPECT_EQ(synth.layer(0).inputSeen, (std::vector<float*>{nullptr, nullptr}));
}

}  // namespace
