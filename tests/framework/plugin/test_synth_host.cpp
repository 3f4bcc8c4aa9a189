// What the host asks of the plug-in: names, version, category, capabilities,
// pins, host detection and the mouse wheel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/AEffEditor.h"
#include "support/TestSynth.h"

namespace {

// Builds plug-in objects against a scripted host and checks what they answer, and how they adapt
// to what that host says of itself. Each test gets a fresh host, which it sets up first through
// fields such as the product string or the unconnected outputs. The synth is then constructed on
// the host's callback and queried directly, without an effect record. Where outputs matter, the
// layout is settled first, by open or configureOutputs, and probeOutputs then fits it to the host.
class SynthHostTest : public ::testing::Test {
protected:
    // Declared before the scope, which takes a reference to it: members are destroyed in reverse
    // order, so the host outlives its scope.
    TestHost host;
    TestHostScope scope{host};
};

SynthDimensions withVersion(const char* text) {
    SynthDimensions d = Vesprain_c::productDimensions();
    d.versionText = text;
    return d;
}

TEST_F(SynthHostTest, VendorVersionFromTheVersionText) {
    struct Case {
        const char* text;
        // Expected values are the first four digits with dots skipped, filled up with zeros on the
        // right: "12.3" gives 123, then 1230, while "12345" loses its 5.
        int expected;
    } cases[] = {{"3.1.1", 3110}, {"12.3", 1230}, {"1", 1000}, {"12345", 1234}, {"v0.0", 0}, {"", 0}};
    for (const Case& c : cases) {
        Synth synth(&TestHost::callback, withVersion(c.text));
        EXPECT_EQ(synth.getVendorVersion(), c.expected) << c.text;
    }
}

TEST_F(SynthHostTest, NamesCategoryAndCapabilities) {
    Vesprain_c synth(&TestHost::callback);
    char text[64];
    EXPECT_TRUE(synth.getEffectName(text));
    EXPECT_STREQ(text, "Zarvel3");
    EXPECT_TRUE(synth.getProductString(text));
    EXPECT_STREQ(text, "Zarvel3");
    EXPECT_TRUE(synth.getVendorString(text));
    EXPECT_STREQ(text, "Merovin");
    EXPECT_FALSE(synth.getVendorString(nullptr));
    EXPECT_EQ(synth.getPlugCategory(), vst::kPlugCategSynth);
    for (const char* yes :
         {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent", "midiProgramNames"}) {
        // canDo takes a writable char pointer, so each literal is copied into a string first.
        std::string copy = yes;
        EXPECT_EQ(synth.canDo(copy.data()), 1) << yes;
    }
    // The last entry differs from a supported one only by its trailing space, so a prefix match
    // would fail here.
    for (const char* no : {"receiveVstTimeInfo", "bypass", "receiveVstEvents "}) {
        std::string copy = no;
        EXPECT_EQ(synth.canDo(copy.data()), -1) << no;
    }
    EXPECT_EQ(synth.getNumMidiInputChannels(), 16);
    EXPECT_EQ(synth.getNumMidiOutputChannels(), 16);
}

TEST_F(SynthHostTest, PinLabels) {
    TestSynth synth;  // the framework's four stereo pairs before open
    vst::VstPinProperties pin{};
    // Pins count from 0 and pairs from 1: pin 5 is the right side of pins 4 and 5, the third pair,
    // hence S03.
    ASSERT_TRUE(synth.getOutputProperties(5, &pin));
    EXPECT_STREQ(pin.label, "Za S03");
    EXPECT_EQ(pin.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    synth.open();  // one stereo pair
    for (int i : {0, 1}) {
        ASSERT_TRUE(synth.getOutputProperties(i, &pin));
        EXPECT_STREQ(pin.label, "Zarvel");
        EXPECT_EQ(pin.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    }
    synth.close();
    SynthDimensions d = Vesprain_c::productDimensions();
    d.stereoOutputs = 1;
    d.monoOutputs = 2;
    Synth mono(&TestHost::callback, d);
    // The stereo pair takes pins 0 and 1, so pin 2 is the first mono output and carries no stereo
    // flag.
    ASSERT_TRUE(mono.getOutputProperties(2, &pin));
    EXPECT_STREQ(pin.label, "Za M01");
    EXPECT_EQ(pin.flags, vst::kVstPinIsActive);
}

TEST_F(SynthHostTest, HostDetectionByProductString) {
    struct Case {
        const char* product;
        const char* vendor;
        int kind;
    } cases[] = {
        {"Cubase VST", "", kHostCubase}, {"Live 8", "", kHostLive},     {"", "", kHostOther},
        {"REAPER", "", kHostReaper},     {"Orion Pro", "", kHostOrion}, {"Rack", "Muse Research", kHostReceptor},
        {"Kore 2", "", kHostKore}};
    for (const Case& c : cases) {
        host.product = c.product;
        // Both strings are set in every row, since the host is shared by the loop: a vendor left
        // from the "Rack" row would reach the next one.
        host.vendor = c.vendor;
        Synth synth(&TestHost::callback, Vesprain_c::productDimensions());
        EXPECT_EQ(synth.hostKind(), c.kind) << c.product;
    }
}

TEST_F(SynthHostTest, UnconnectedOutputsShrinkTheConfiguration) {
    host.disconnectedOutputs[3] = true;  // the second pair is half connected
    TestSynth synth;
    synth.configureOutputs(4, 0, 0);
    synth.probeOutputs();
    EXPECT_EQ(synth.stereoOutputCount(), 1);
    host.disconnectedOutputs[0] = true;  // nothing left: one pair stays
    // Output 3 is still marked unconnected here, so neither of the first two pairs is whole.
    synth.configureOutputs(2, 0, 0);
    synth.probeOutputs();
    EXPECT_EQ(synth.stereoOutputCount(), 1);
    EXPECT_EQ(synth.outputChannelCount(), 2);
}

TEST_F(SynthHostTest, WheelReachesTheEditor) {
    struct WheelEditor : AEffEditor {
        bool onWheel(float amount) override {
            last = amount;
            return true;
        }
        float last = 0;
    };
    Vesprain_c synth(&TestHost::callback);
    // The editor object made at construction does not take the wheel yet.
    EXPECT_EQ(synth.vendorSpecific(vst::fourCC("stCA"), vst::fourCC("Whee"), nullptr, 1.0f), 0);
    auto* editor = new WheelEditor;
    // The old editor is gone after this line, so nothing may use the synth's editor until
    // setEditor has put in the new one.
    delete synth.getEditor();
    synth.setEditor(editor);  // owned by the plug-in from here on
    EXPECT_EQ(synth.vendorSpecific(vst::fourCC("stCA"), vst::fourCC("Whee"), nullptr, 1.0f), 1);
    EXPECT_FLOAT_EQ(editor->last, 1.0f);
    // The same editor would accept a wheel move, so the 0 comes from the second code alone.
    EXPECT_EQ(synth.vendorSpecific(vst::fourCC("stCA"), vst::fourCC("FUID"), nullptr, 1.0f), 0);
}

}  // namespace

namespace {

TEST_F(SynthHostTest, InPlaceInputIsReadBeforeTheOutputsAreCleared) {
    TestSynth synth;
    synth.setBlockSize(64);
    synth.resume();
    std::vector<float> shared(64), other(64), right(64);
    // A ramp from 0 to 0.63 makes a cleared or overwritten input visible in the comparison below.
    for (int i = 0; i < 64; ++i) shared[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i);
    float* inputs[2] = {shared.data(), other.data()};
    float* outputs[2] = {shared.data(), right.data()};  // the host reuses input 1 as output 1
    synth.processReplacing(inputs, outputs, 64);
    const float* seen = synth.inputChannel(0);
    ASSERT_NE(seen, nullptr);
    EXPECT_NE(seen, shared.data());
    for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(seen[i], 0.01f * static_cast<float>(i)) << i;
    EXPECT_EQ(synth.inputChannel(1), other.data());  // not shared: read in place
    synth.close();
}

}  // namespace

namespace {

TEST_F(SynthHostTest, LayerWhoseOutputDisappearedMovesToTheFirst) {
    TestSynth synth;
    synth.open();  // one stereo output pair
    // With a single pair open, output 3 does not exist; probeOutputs has to bring the layer back
    // to selection 0.
    synth.layerGlobals().parameterSet()->setValue(2, SynGloIns_c::kOutputSelection, 3);
    synth.probeOutputs();
    EXPECT_EQ(synth.layerGlobals().getInt(2, SynGloIns_c::kOutputSelection), 0);
    synth.close();
}

}  // namespace
