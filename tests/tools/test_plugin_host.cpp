// Loading, the host callback, the call order and the thin wrappers of the
// render host, against the fake instrument fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/HostTestSupport.h"
#include "tools/render/PluginHost.h"
#include "tools/render/Render.h"

namespace {

using hosttest::FixtureLibrary;
using hosttest::logOf;
using hosttest::ScopedMode;
using vsthost::HostSettings;
using vsthost::MidiEvent;
using vsthost::PluginHost;

// Calls the host the way a plug-in does, through the static callback with the effect record as the
// only link back to the instance. The defaults let a question name just the arguments it uses.
vst::VstIntPtr ask(PluginHost& host, vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f) {
    return PluginHost::hostCallback(host.effect(), opcode, index, value, ptr, opt);
}

// One way for a load to fail. The path may be a keyword that the test body replaces, since the
// real locations are known only at run time: "libm", "text" and "dir" work that way as well as
// "fake".
struct LoadFailure {
    const char* name;
    std::string path;  // "fake" stands for the fixture
    const char* mode;
    vst::VstIntPtr hostVersion;
    const char* expected;  // part of the error text

    friend void PrintTo(const LoadFailure& failure, std::ostream* os) { *os << failure.name; }
};

class LoadFailures : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailures, LeaveNothingLoadedAndSayWhy) {
    const LoadFailure& c = GetParam();
    hosttest::TempDir dir;
    FixtureLibrary fixture;
    // The mode has to be in force before load(), because some modes change what the entry point
    // itself returns.
    ScopedMode mode(c.mode);
    std::string path = c.path == "fake" ? hosttest::fakePluginPath() : c.path;
    if (c.path == "libm") path = hosttest::libmPath();
    // A file that exists and can be read but is no library, so it gets past the search for the
    // path and fails in the dynamic loader.
    if (c.path == "text") path = dir.write("notes.so", {'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'});
    if (c.path == "dir") path = dir.file("");

    HostSettings settings;
    settings.hostVersion = c.hostVersion;
    PluginHost host(settings);
    // The host stays alive until the end of the test, so the instance count checked last shows
    // that the failed load itself cleaned up, not the destructor.
    EXPECT_FALSE(host.load(path));
    EXPECT_FALSE(host.isLoaded());
    EXPECT_NE(host.error().find(c.expected), std::string::npos) << host.error();
    // The message must stay on one line, even where it carries text from the loader.
    EXPECT_EQ(host.error().find('\n'), std::string::npos);
    // A plug-in created and then refused was closed again.
    EXPECT_EQ(fixture.liveInstances(), 0);
}

// The cases follow the stages of a load: finding the path, opening the library, finding the entry
// point, calling it, then checking the record it returned. Version 0 and the "null" mode both end
// without a record, but the version 0 case also requires the message to give the host version.
INSTANTIATE_TEST_SUITE_P(
    , LoadFailures,
    ::testing::Values(LoadFailure{"Missing", "/nonexistent/Nothing.so", "", 2400, "not found"},
                      LoadFailure{"Directory", "dir", "", 2400, "directory"},
                      LoadFailure{"NotALibrary", "text", "", 2400, "cannot load plug-in library"},
                      LoadFailure{"NoEntryPoint", "libm", "", 2400, "no VST entry point"},
                      LoadFailure{"HostVersionZero", "fake", "", 0, "no effect record (host version 0)"},
                      LoadFailure{"EntryReturnsNull", "fake", "null", 2400, "no effect record"},
                      LoadFailure{"BadMagic", "fake", "bad-magic", 2400, "bad magic"},
                      LoadFailure{"AbsurdChannelCount", "fake", "huge-io", 2400, "100000 outputs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PluginHost, PassesItsVersionToTheEntryPointAndPrefersVSTPluginMain) {
    // 2400 is also the default, so 2300 is the value that shows the setting reaches the entry
    // point.
    for (vst::VstIntPtr version : {2400, 2300}) {
        HostSettings settings;
        settings.hostVersion = version;
        PluginHost host(settings);
        ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
        EXPECT_EQ(logOf(host).hostVersionAtEntry, version);
        EXPECT_EQ(logOf(host).entryPoint, 1);
    }
}

TEST(PluginHost, OpensRendersAndClosesInTheOrderHostsUse) {
    struct Case {
        bool startStop;
        std::vector<fakeplugin::Call> calls;
    };
    using fakeplugin::kProcessCall;
    // Rate and block size are set after open and before the plug-in is switched on; shutdown
    // mirrors startup. The 1000 frames take two blocks of 512 and 488, yet one process entry is
    // expected, as the log holds a run of process calls as a single entry.
    const Case cases[] = {
        {false,
         {{vst::effOpen, 0},
          {vst::effSetSampleRate, 44100},
          {vst::effSetBlockSize, 512},
          {vst::effMainsChanged, 1},
          {kProcessCall, 0},
          {vst::effMainsChanged, 0},
          {vst::effClose, 0}}},
        {true,
         {{vst::effOpen, 0},
          {vst::effSetSampleRate, 44100},
          {vst::effSetBlockSize, 512},
          {vst::effMainsChanged, 1},
          {vst::effStartProcess, 0},
          {kProcessCall, 0},
          {vst::effStopProcess, 0},
          {vst::effMainsChanged, 0},
          {vst::effClose, 0}}},
    };
    // Declared outside the loop because the log is read through it after each host is gone.
    FixtureLibrary fixture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startStop ? "with start/stop" : "without start/stop");
        HostSettings settings;
        settings.startStopProcess = c.startStop;
        {
            // The inner scope ends the host's life before the log is examined, so that the closing
            // calls are part of it.
            PluginHost host(settings);
            ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();
            EXPECT_EQ(fixture.liveInstances(), 1);
            // The fixture starts with 0 inputs and 8 outputs; open makes it 2 and 2.
            EXPECT_EQ(host.numInputs(), 2);
            EXPECT_EQ(host.numOutputs(), 2);
            vsthost::renderBlocks(host, {}, 1000, 512);
        }  // the destructor unloads
        const fakeplugin::Log& log = fixture.lastClosed();
        EXPECT_EQ(log.violations, 0) << log.firstViolation;
        // The counts must agree before the lists are compared by index. It also catches extra
        // calls after the expected ones.
        ASSERT_EQ(log.numCalls, static_cast<int>(c.calls.size()));
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(log.calls[i].opcode, c.calls[i].opcode) << "call " << i;
            EXPECT_EQ(log.calls[i].value, c.calls[i].value) << "call " << i;
        }
        EXPECT_EQ(fixture.liveInstances(), 0);
    }
}

// The questions go through the same callback the plug-in uses, on a loaded host with default
// settings and no render started.
TEST(PluginHost, AnswersTheHostCallbackLikeARealHost) {
    PluginHost host;
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();

    struct Row {
        const char* what;
        vst::VstInt32 opcode;
        vst::VstInt32 index;
        vst::VstIntPtr value;
        vst::VstIntPtr expected;
    };
    // For the pin question 0 means connected and 1 means not, with value 0 for inputs and 1 for
    // outputs. The fixture has two of each, so index 2 is the first one absent. Opcodes the host
    // does not handle get 0, like a refused window resize.
    const Row rows[] = {
        {"version", vst::audioMasterVersion, 0, 0, 2400},
        {"current id", vst::audioMasterCurrentId, 0, 0, 0},
        {"input 0 connected", vst::audioMasterPinConnected, 0, 0, 0},
        {"input 1 connected", vst::audioMasterPinConnected, 1, 0, 0},
        {"input 2 absent", vst::audioMasterPinConnected, 2, 0, 1},
        {"output 1 connected", vst::audioMasterPinConnected, 1, 1, 0},
        {"output 2 absent", vst::audioMasterPinConnected, 2, 1, 1},
        {"negative pin absent", vst::audioMasterPinConnected, -1, 1, 1},
        {"wants MIDI", vst::audioMasterWantMidi, 0, 1, 1},
        {"sample rate", vst::audioMasterGetSampleRate, 0, 0, 44100},
        {"block size", vst::audioMasterGetBlockSize, 0, 0, 512},
        {"level outside processing", vst::audioMasterGetCurrentProcessLevel, 0, 0, 1},
        {"vendor version", vst::audioMasterGetVendorVersion, 0, 0, 1},
        {"update display", vst::audioMasterUpdateDisplay, 0, 0, 1},
        {"IO changed", vst::audioMasterIOChanged, 0, 0, 1},
        {"size window", vst::audioMasterSizeWindow, 300, 200, 0},
        {"unused opcode 5", 5, 0, 0, 0},
        {"unknown opcode", 999, 0, 0, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(ask(host, row.opcode, row.index, row.value), row.expected) << row.what;

    // Abilities the host lacks are answered with 0, the same as text it does not know.
    const std::pair<const char*, vst::VstIntPtr> capabilities[] = {
        {"sendVstEvents", 1},
        {"sendVstMidiEvent", 1},
        {"sendVstTimeInfo", 1},
        {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1},
        {"sizeWindow", 0},
        {"supplyIdle", 0},
        {"offline", 0},
        {"", 0},
    };
    for (const auto& [text, expected] : capabilities)
        EXPECT_EQ(ask(host, vst::audioMasterCanDo, 0, 0, const_cast<char*>(text)), expected) << text;
    // A missing text pointer must be answered as an unknown ability instead of being read.
    EXPECT_EQ(ask(host, vst::audioMasterCanDo, 0, 0, nullptr), 0);

    // Strings fit the plug-in's 64-byte buffer, terminator included.
    for (const auto& [opcode, expected] : {std::pair{vst::audioMasterGetVendorString, "Zarvel Tools"},
                                           std::pair{vst::audioMasterGetProductString, "ZarvelRender"}}) {
        // The buffer is longer than the 64 bytes allowed and filled with a non-zero value. The
        // string comparison therefore passes only if a terminator was written, and the last 16
        // bytes reveal a write past the limit.
        char buffer[80];
        std::memset(buffer, 0x7F, sizeof buffer);
        EXPECT_NE(ask(host, opcode, 0, 0, buffer), 0);
        EXPECT_STREQ(buffer, expected);
        for (std::size_t i = 64; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x7F) << "wrote past 64 bytes";
    }

    // The callback returns an integer, so the time record comes back as a pointer cast to one. The
    // value argument is the set of fields asked for.
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(ask(host, vst::audioMasterGetTime, 0, 0xFFFF));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->sampleRate, 44100.0);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_EQ(time->flags & vst::kVstTransportPlaying, 0) << "not playing before a render";

    // Gestures and automation are recorded in order.
    EXPECT_EQ(ask(host, vst::audioMasterBeginEdit, 1), 1);
    // The index names the parameter and the new value travels in the float argument.
    ask(host, vst::audioMasterAutomate, 1, 0, nullptr, 0.75f);
    EXPECT_EQ(ask(host, vst::audioMasterEndEdit, 1), 1);
    using Kind = vsthost::AutomationRecord::Kind;
    // Begin and end records carry no value of their own, so theirs is 0.
    const std::vector<vsthost::AutomationRecord> expected = {
        {Kind::Begin, 1, 0.0f}, {Kind::Change, 1, 0.75f}, {Kind::End, 1, 0.0f}};
    EXPECT_EQ(host.automation(), expected);

    // With no instance to go by, only the questions that need none get answers.
    EXPECT_EQ(PluginHost::hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
    // A null effect gives a null time pointer and "not connected" for the pin, since both depend
    // on a particular plug-in. The host version does not.
    EXPECT_EQ(PluginHost::hostCallback(nullptr, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(PluginHost::hostCallback(nullptr, vst::audioMasterPinConnected, 0, 1, nullptr, 0.0f), 1);
}

// Both hosts are alive at once on the same plug-in library. Different settings make any state that
// leaks from one to the other visible.
TEST(PluginHost, KeepsEachInstanceApart) {
    HostSettings first;
    HostSettings second;
    second.sampleRate = 48000.0;
    second.blockSize = 256;
    second.hostVersion = 2300;
    PluginHost a(first);
    PluginHost b(second);
    ASSERT_TRUE(a.load(hosttest::fakePluginPath())) << a.error();
    ASSERT_TRUE(b.load(hosttest::fakePluginPath())) << b.error();

    // Open comes before the rate and block size are set, so these values must already be available
    // to the plug-in while it is opening.
    EXPECT_EQ(logOf(a).sampleRateAtOpen, 44100);
    EXPECT_EQ(logOf(b).sampleRateAtOpen, 48000);
    EXPECT_EQ(logOf(a).blockSizeAtOpen, 512);
    EXPECT_EQ(logOf(b).blockSizeAtOpen, 256);
    EXPECT_EQ(logOf(b).hostVersionAtEntry, 2300);

    const std::vector<MidiEvent> note = {{10, {0x90, 60, 100}}};
    // Only the second host renders: 600 frames in blocks of 256 give 256, 256 and 88, which is
    // three blocks.
    vsthost::renderBlocks(b, note, 600, 256);
    EXPECT_EQ(logOf(a).numBlocks, 0);
    EXPECT_EQ(logOf(b).numBlocks, 3);
    // The fixture sends its events back through the static callback, which has to find the right
    // host from the effect record. An echo filed under the wrong host would show up here.
    EXPECT_TRUE(a.receivedMidi().empty());
    EXPECT_EQ(b.receivedMidi(), note);
}

TEST(PluginHost, WrapsThePluginInterface) {
    PluginHost host;
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();

    EXPECT_EQ(host.numParams(), 2);
    EXPECT_EQ(host.numPrograms(), 1);
    EXPECT_EQ(host.uniqueID(), fakeplugin::kUniqueId);
    // Masked, because the plug-in may set other flags too.
    EXPECT_EQ(host.flags() & vst::effFlagsIsSynth, vst::effFlagsIsSynth);

    // Name, label and display text of each parameter in its initial state; the chunk test below
    // depends on the 0.50.
    const std::vector<std::vector<std::string>> parameters = {{"Gain", "dB", "0.50"}, {"Tone", "%", "0.25"}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(host.getParameterName(i), parameters[i][0]);
        EXPECT_EQ(host.getParameterLabel(i), parameters[i][1]);
        EXPECT_EQ(host.getParameterDisplay(i), parameters[i][2]);
    }

    // A chunk taken, then the state changed, then the chunk given back.
    const std::vector<std::uint8_t> chunk = host.getChunk(false);
    // The fixture's state is its two parameters stored as raw floats.
    EXPECT_EQ(chunk.size(), 2 * sizeof(float));
    host.setParameter(0, 0.8f);
    EXPECT_EQ(host.getParameter(0), 0.8f);
    EXPECT_EQ(host.getParameterDisplay(0), "0.80");
    EXPECT_EQ(host.setChunk(chunk, false), 1);
    // An exact comparison is right here: the float was saved and restored as bytes, without
    // passing through text.
    EXPECT_EQ(host.getParameter(0), 0.5f);

    EXPECT_EQ(host.getEffectName(), "Fake Synth");
    EXPECT_EQ(host.getVendorString(), "Zarvel Tests");
    EXPECT_EQ(host.getProductString(), "Fake Synth Fixture");
    EXPECT_EQ(host.getVendorVersion(), 7);
    EXPECT_EQ(host.getPlugCategory(), vst::kPlugCategSynth);
    EXPECT_EQ(host.canDo("receiveVstMidiEvent"), 1);
    // The answer has three values: 1 for yes, -1 for a definite no and 0 for not known, so the
    // host must pass the sign on.
    EXPECT_EQ(host.canDo("bypass"), -1);

    // Pins count from 0 while their labels count from 1. With two outputs, index 2 is out of range
    // and yields no value.
    const auto pin = host.getOutputProperties(1);
    ASSERT_TRUE(pin.has_value());
    EXPECT_STREQ(pin->label, "Fake Out 2");
    EXPECT_EQ(pin->flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    EXPECT_FALSE(host.getOutputProperties(2).has_value());
}

TEST(PluginHost, SurvivesAPluginThatBreaksTheRules) {
    // Set before load so that the instance behaves this way from the start.
    ScopedMode mode("rude");
    PluginHost host;
    ASSERT_TRUE(host.load(hosttest::fakePluginPath())) << host.error();

    // Strings that fill the whole buffer without a terminator are cut.
    EXPECT_EQ(host.getParameterName(0), std::string(255, 'X'));
    EXPECT_EQ(host.getEffectName(), std::string(255, 'X'));
    const auto pin = host.getOutputProperties(0);
    ASSERT_TRUE(pin.has_value());
    // The label field holds 64 bytes, so the cut leaves 63 characters and a terminator.
    EXPECT_EQ(std::strlen(pin->label), 63u);
    // A chunk answer with no data is no chunk.
    EXPECT_TRUE(host.getChunk(false).empty());

    // Null and negative event lists and holes in a list are skipped.
    const std::vector<MidiEvent> notes = {{3, {0x90, 60, 100}}, {70, {0x80, 60, 0}}};
    // With blocks of 64, the first event lands in the first block at offset 3 and the second in
    // the next block at offset 70 - 64 = 6. Both echoes must survive among the faulty lists.
    vsthost::renderBlocks(host, notes, 128, 64);
    EXPECT_EQ(host.receivedMidi(), notes);
    // The separate counter agrees with the stored list, so skipped entries are not counted either.
    EXPECT_EQ(host.receivedEventCount(), notes.size());
}

}  // namespace
