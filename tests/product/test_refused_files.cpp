// Files the musician imports from the editor (a multi, a layer program, a
// tuning), through the host parameters the editor's file dialogs write, with
// the idle a host gives: a file that is refused changes nothing, not the
// sound, not a name, not the path the next save keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/plugin/FxpFile.h"
#include "platform/os/Clock.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TempFolder.h"
#include "support/TestHost.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::TempFolder;

// The editor's file dialogs write these host parameters.
constexpr int kImportMulti = 936;        // "Multi Load"
constexpr int kImportLayerProgram = 920;  // + layer: "Preset Load Path"
constexpr int kLoadTuning = 949;         // "Load Command " of the tuning

// Each test loads a good file, then for every damaged one takes state(), calls import() and
// expects an equal state() afterwards together with a "Load Error" from the notifier.
class RefusedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth.resume();
        synth.fxIdle();
    }
    // Runs while every fixture member is still alive, so the instrument closes with its clock,
    // host and notifier in place.
    void TearDown() override { synth.close(); }

    // The bytes are copied because getChunk only hands back a pointer, which the test neither
    // frees nor keeps. A size of zero or less gives an empty vector. Passing false asks for the
    // whole bank.
    Bytes chunkOf(bool preset) {
        void* data = nullptr;
        const int size = synth.getChunk(&data, preset);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    std::string text(Part_c& part, int row, int index) {
        std::string value;
        part.getTextString(row, index, value);
        return value;
    }
    std::string layerName(int layer) { return text(synth.layerGlobalPart(), layer, VesprainGlo_c::kPrgName); }
    // Marks a layer with a name and a spread that can be recognised later. The spread is announced
    // through onParameterChanged, while the name is only stored.
    void shapeLayer(int layer, const char* name, int spread) {
        synth.layerGlobalPart().setFromText(layer, VesprainGlo_c::kPrgName, name);
        synth.layerGlobalPart().setInt(layer, VesprainGlo_c::kSpread0, spread);
        synth.onParameterChanged(layer, &synth.layerGlobalPart(), VesprainGlo_c::kSpread0);
    }
    // What the host, the editor and the next save see.
    struct State {
        Bytes bank;
        std::string multiFile, layerFile, tuningName, programName;
        std::vector<float> tuning;
        // Compares member by member and exactly, so a single chunk byte or the smallest shift in
        // one note's frequency counts as a change.
        bool operator==(const State&) const = default;
    };
    State state() {
        State s;
        s.bank = chunkOf(false);
        s.multiFile = text(synth.synthGlobals(), 0, SynGlo_c::kMultiLoad);
        // Row 1 is the layer the layer program test imports into; the paths of the other layers
        // are not read here.
        s.layerFile = text(synth.layerGlobals(), 1, SynGloIns_c::kPresetLoadPath);
        s.tuningName = text(*synth.tuningTable(), 0, NoteFreqTable_c::kTunPath);
        const float* f = synth.tuningTable()->frequencies();
        // Copied out of the table, so a later import cannot alter a snapshot already taken.
        s.tuning.assign(f, f + NoteFreqTable_c::kNotes);
        // The extra zeroed byte keeps the name terminated even when it fills all
        // kVstMaxProgNameLen characters.
        char name[vst::kVstMaxProgNameLen + 1] = {};
        synth.getProgramName(name);
        s.programName = name;
        return s;
    }
    // As the editor does when a file is chosen; then the host's idle.
    void import(int entry, const std::string& path) {
        // The idle turn follows at once, so work put off until then has run before a test looks at
        // the result.
        synth.setParameterText(entry, path.c_str());
        synth.fxIdle();
    }
    // The default id is the instrument's own. Passing another one gives a well-formed file that
    // differs only in whom it belongs to.
    std::string writeFxp(const std::string& name, const Bytes& chunk, std::int32_t id = Vesprain_c::kUniqueId) {
        const std::string path = files.path(name);
        EXPECT_EQ(FxpFile_c::write(path.c_str(), id, "x", chunk.data(), static_cast<int>(chunk.size())),
                  FxpFile_c::Result::kOk);
        return path;
    }

    // Files that no loader can take, whatever they are meant to be.
    struct Damaged {
        // Names the case in failure traces, and the tuning test also picks out "empty" by this
        // text, so the two must stay in step.
        std::string what;
        std::string path;
    };
    // Call this once per test: mkfifo fails on a path that already exists.
    std::vector<Damaged> unreadableFiles() {
        const std::string fifo = files.path("pipe.fxp");
        // Nothing ever writes to this FIFO, so a loader that simply opened it for reading would
        // block instead of refusing it.
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string sparse = files.write("sparse.fxp", Bytes{});
        // 200u << 20 is 209,715,200 bytes. The file reports that length although nothing was
        // written to it.
        std::filesystem::resize_file(sparse, 200u << 20);
        return {{"missing", files.path("missing.fxp")},
                {"empty", files.write("empty.fxp", Bytes{})},
                {"a folder", files.makeFolder("folder.fxp")},
                {"a FIFO", fifo},
                {"/dev/zero", "/dev/zero"},
                {"a 200 MB sparse file", sparse}};
    }

    // Members are built from top to bottom and destroyed in reverse. The instrument comes last so
    // that settings, clock, host, notifier and thread role exist before its constructor runs and
    // outlive it.
    testing_support::SettingsSandbox settings;
    os::ManualClock clock{1000000};
    os::ScopedClockSource clockScope{clock};
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    TempFolder files;
    Vesprain_c synth{&TestHost::callback};
};

TEST_F(RefusedFileTest, ARefusedMultiChangesNothingAndIsReported) {
    // Spreads of 300 and up here, against 20 and up for the playing multi, make the two banks
    // differ in every layer.
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer) shapeLayer(layer, "Imported", 300 + layer);
    const Bytes multi = chunkOf(false);
    // Ensures that the good import at the end also covers a file of at least kLayerChunkLimit
    // bytes.
    ASSERT_GE(multi.size(), static_cast<std::size_t>(Synth::kLayerChunkLimit));
    const std::string good = writeFxp("Good.fxp", multi);

    std::vector<Damaged> damaged = unreadableFiles();
    damaged.push_back({"a foreign id", writeFxp("Foreign.fxp", multi, typeIdOf("NoEf"))});
    const Bytes goodFile = TempFolder::read(good);
    // The header is kept whole and still announces the full chunk, but the last 100 bytes are
    // gone.
    damaged.push_back({"truncated", files.write("Cut.fxp", Bytes(goodFile.begin(), goodFile.end() - 100))});
    // The cut and foreign files hold "Imported" layers, so even a partly applied one would show
    // against these.
    for (int layer = 0; layer < Vesprain_c::kLayers; ++layer) shapeLayer(layer, "Playing", 20 + layer);
    // The multi playing came from a file of its own.
    import(kImportMulti, writeFxp("Playing.fxp", chunkOf(false)));
    ASSERT_EQ(layerName(0), "Playing");
    ASSERT_EQ(text(synth.synthGlobals(), 0, SynGlo_c::kMultiLoad), files.path("Playing.fxp"));

    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.what);
        const State before = state();
        // Counted before the import, so that each refusal must add exactly one report.
        const std::size_t reported = notifier.errors().size();
        import(kImportMulti, d.path);
        EXPECT_TRUE(state() == before);
        EXPECT_EQ(text(synth.synthGlobals(), 0, SynGlo_c::kMultiLoad), files.path("Playing.fxp"));
        ASSERT_EQ(notifier.errors().size(), reported + 1);
        EXPECT_EQ(notifier.errors().back().title, "Load Error");
    }
    // The same entry takes a good file.
    import(kImportMulti, good);
    // Checks a layer other than the first, and shows that the entry still works after all the
    // refusals.
    EXPECT_EQ(layerName(2), "Imported");
    EXPECT_EQ(text(synth.synthGlobals(), 0, SynGlo_c::kMultiLoad), good);
}

TEST_F(RefusedFileTest, ARefusedLayerProgramChangesNothing) {
    shapeLayer(1, "Imported", 500);
    void* data = nullptr;
    const int size = synth.getLayerProgramChunk(1, &data);
    ASSERT_GT(size, 0);
    const Bytes program(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    const std::string good = writeFxp("Layer.fxp", program);

    std::vector<Damaged> damaged = unreadableFiles();
    damaged.push_back({"a foreign id", writeFxp("Foreign.fxp", program, typeIdOf("NoEf"))});
    const Bytes goodFile = TempFolder::read(good);
    // One byte short is enough: a chunk that is almost complete must be refused too.
    damaged.push_back({"truncated", files.write("Cut.fxp", Bytes(goodFile.begin(), goodFile.end() - 1))});
    shapeLayer(1, "Playing", 40);
    import(kImportLayerProgram + 1, writeFxp("Playing.fxp", program));
    // The import just made brought back the name "Imported" and spread 500. Shaping the layer
    // again sets it apart from the program inside the damaged files, while the path stays at
    // Playing.fxp.
    shapeLayer(1, "Playing", 40);
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.what);
        const State before = state();
        import(kImportLayerProgram + 1, d.path);
        EXPECT_TRUE(state() == before);
        EXPECT_EQ(text(synth.layerGlobals(), 1, SynGloIns_c::kPresetLoadPath), files.path("Playing.fxp"));
        EXPECT_EQ(notifier.errors().back().title, "Load Error");
    }
    import(kImportLayerProgram + 1, good);
    EXPECT_EQ(layerName(1), "Imported");
}

TEST_F(RefusedFileTest, ARefusedTuningChangesNeitherTheTableNorItsName) {
    // Nineteen steps to the octave from note 0: every line in range.
    std::string nineteen;
    // Values are in cents: note 1 is 63.157895, note 19 is 1200, a full octave, and note 127 is
    // about 8021.05.
    for (int n = 0; n < 128; ++n)
        nineteen += "Note " + std::to_string(n) + " = " + std::to_string(n * 1200.0 / 19.0) + "\n";
    const std::string good = files.write("Nineteen.tun", nineteen);

    // An empty file is a tuning that changes no note: it loads.
    std::vector<Damaged> damaged;
    for (const Damaged& d : unreadableFiles())
        if (d.what != "empty") damaged.push_back(d);
    // The explicit length of 16 keeps the zero byte, which follows the 15 characters of the line.
    damaged.push_back({"a zero byte", files.write("zero.tun", std::string("Note 60 = 3000\n\0", 16))});
    // The first and last lines are valid, so a loader that applied lines as it read them would
    // already have moved note 60.
    damaged.push_back({"some lines broken", files.write("part.tun", "Note 60 = 3100\nNote 61 = -5\nNote 62 = 3300\n")});
    damaged.push_back({"a line too long", files.write("long.tun", "Note 64 = 3500\nNote 65 = 3" +
                                                                      std::string(400, '0') + "\n")});
    import(kLoadTuning, good);
    ASSERT_EQ(text(*synth.tuningTable(), 0, NoteFreqTable_c::kTunPath), good);
    // Nineteen steps is the baseline that every refusal below must leave in place.
    ASSERT_EQ(synth.tuningTable()->getStepsPerOctave(), 19);

    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.what);
        const State before = state();
        import(kLoadTuning, d.path);
        EXPECT_TRUE(state() == before);
        EXPECT_EQ(text(*synth.tuningTable(), 0, NoteFreqTable_c::kTunPath), good);
        EXPECT_EQ(synth.tuningTable()->getStepsPerOctave(), 19);
        ASSERT_FALSE(notifier.errors().empty());
        EXPECT_EQ(notifier.errors().back().title, "Load Error");
        EXPECT_EQ(notifier.errors().back().text, "This tuning could not be loaded!");
    }
    // Five unreadable files and three malformed tunings make eight reports in all, so the good
    // import must have added none.
    EXPECT_EQ(notifier.errors().size(), damaged.size());
}

}  // namespace
