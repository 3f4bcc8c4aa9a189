// FXP program files: the header the plug-in writes, loading back into a
// fresh instance, the accepted ids, damaged and refused files, saves the
// disk refuses, and multis.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/globals/SynGlo.h"
#include "framework/globals/SynGloIns.h"
#include "framework/globals/SysGlo.h"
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

// The FXP header stores its numbers high byte first, while the blocks inside the chunk store
// theirs low byte first. Four bytes must exist from the given offset on.
void putBigEndian(Bytes& bytes, std::size_t at, std::int32_t value) { FxpFile_c::writeBigEndian(&bytes[at], value); }

// Adds one block of tag, size, a zero word and a zeroed body. A body of 100 bytes gives a size
// word of 112 and makes the chunk 112 bytes longer.
void appendMidiBlock(Bytes& chunk, int bodyBytes) {
    auto word = [&chunk](std::int32_t v) {
        for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    word(typeIdOf("MID1"));
    // The size includes the 12 header bytes, so a walk reaches the next block by adding it to the
    // block's own offset.
    word(12 + bodyBytes);
    word(0);
    chunk.insert(chunk.end(), static_cast<std::size_t>(bodyBytes), 0);
}

// Offset of the last "PROG" block of a bank.
std::size_t lastProgramOffset(const Bytes& bank) {
    // The result stays 0 when the bank has no such block, which cannot be told from a block at the
    // very start.
    std::size_t at = 0, last = 0;
    auto word = [&bank](std::size_t p) {
        // The top byte is shifted as unsigned to keep clear of the sign bit. The result is signed,
        // so a size of 0x80000000 or more turns negative and ends the walk below.
        return static_cast<std::int32_t>(bank[p] | (bank[p + 1] << 8) | (bank[p + 2] << 16) |
                                         (static_cast<std::uint32_t>(bank[p + 3]) << 24));
    };
    // Needs a full 12-byte header and a size of at least 12, so the offset moves forward in each
    // step; a size of zero would otherwise loop without end. Blocks of 112 and 50 bytes give the
    // offsets 0, 112 and 162.
    while (at + 12 <= bank.size() && word(at + 4) >= 12) {
        if (word(at) == typeIdOf("PROG")) last = at;
        at += static_cast<std::size_t>(word(at + 4));
    }
    return last;
}

// One instance of the instrument with a settings store, a clock and a
// folder of its own.
class ProgramFileTest : public ::testing::Test {
protected:
    // The host's first idle ends its set-up: the plug-in tells it of changes from then on.
    void SetUp() override {
        synth.resume();
        synth.fxIdle();
    }
    void TearDown() override { synth.close(); }

    // Copies the bytes out of the synth's own memory, so that a state taken before an action can
    // be compared with one taken after it. With preset false it is the whole bank. A size of zero
    // or less gives an empty vector.
    static Bytes chunkOf(Vesprain_c& s, bool preset) {
        void* data = nullptr;
        const int size = s.getChunk(&data, preset);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    // The program of a single layer, which is what a saved preset file carries after its header.
    static Bytes layerProgram(Vesprain_c& s, int layer) {
        void* data = nullptr;
        const int size = s.getLayerProgramChunk(layer, &data);
        return size > 0 ? Bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size) : Bytes();
    }
    // A layer sound with a recognisable name and spread.
    void shapeLayer(int layer, const char* name, int spread) {
        synth.layerGlobalPart().setFromText(layer, VesprainGlo_c::kPrgName, name);
        synth.layerGlobalPart().setInt(layer, VesprainGlo_c::kSpread0, spread);
        // The change rules keep the oscillator's own spread in step, as a write through the map does.
        synth.onParameterChanged(layer, &synth.layerGlobalPart(), VesprainGlo_c::kSpread0);
    }
    std::string layerName(Vesprain_c& s, int layer) {
        std::string name;
        s.layerGlobalPart().getTextString(layer, VesprainGlo_c::kPrgName, name);
        return name;
    }
    // An FXP file holding the given chunk, with this plug-in's header.
    std::string writeFxp(const std::string& name, const Bytes& chunk) {
        const std::string path = files.path(name);
        // The chunk is written without a look at its contents, so damaged banks can be wrapped in
        // a valid header too. EXPECT is used because a fatal gtest assertion cannot stand in a
        // function that returns a value.
        EXPECT_EQ(
            FxpFile_c::write(path.c_str(), Vesprain_c::kUniqueId, "x", chunk.data(), static_cast<int>(chunk.size())),
            FxpFile_c::Result::kOk);
        return path;
    }

    testing_support::SettingsSandbox settings;
    os::ManualClock clock{1000000};
    os::ScopedClockSource clockScope{clock};
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    TempFolder files;
    // Declared last, so the settings, clock, host, notifier and thread role are in place before it
    // is built and are still there when it is destroyed.
    Vesprain_c synth{&TestHost::callback};
};

TEST_F(ProgramFileTest, SavedPresetHasTheHeaderAndLoadsIntoAFreshInstance) {
    shapeLayer(1, "Glass Pad", 1234);
    const std::string path = files.path("Glass.fxp");
    // Counted after the layer has been shaped, so that host calls made by the shaping are not
    // taken for calls made by the save.
    const int automated = host.automateCalls;
    ASSERT_GT(synth.saveProgramFile(1, path.c_str()), 0);
    EXPECT_EQ(host.automateCalls, automated + 2);  // the program-file index, twice

    const Bytes file = TempFolder::read(path);
    const Bytes program = layerProgram(synth, 1);
    // The header is 60 bytes: 28 of tags and numbers, 28 for the name, and 4 for the chunk size.
    ASSERT_EQ(file.size(), 60 + program.size());
    // Seven words, with the numbers high byte first. The second word, the byte size, is written as
    // 0; the test of standard header values below loads a file that has it filled in.
    const unsigned char expected[28] = {'C', 'c', 'n', 'K', 0,   0,   0, 0, 'F', 'P', 'C', 'h', 0, 0,
                                        0,   1,   'X', 'n', '4', 'b', 0, 0, 0,   1,   0,   0,   0, 1};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 28), Bytes(std::begin(expected), std::end(expected)));
    char shown[vst::kVstMaxProgNameLen] = {};
    synth.getProgramName(shown);
    // Reads the name up to its first zero byte. The loop after it checks that the rest of the
    // field, up to byte 55, is zero as well.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[28])), shown);
    for (std::size_t i = 28 + std::strlen(shown); i < 56; ++i) EXPECT_EQ(file[i], 0) << i;
    EXPECT_EQ(FxpFile_c::readBigEndian(&file[56]), static_cast<std::int32_t>(program.size()));
    EXPECT_EQ(Bytes(file.begin() + 60, file.end()), program);

    // A fresh instance takes it into another layer with the identical program.
    Vesprain_c fresh(&TestHost::callback);
    fresh.resume();
    // The result is the size of the chunk, not of the file, so it is 60 less than the file's
    // length.
    ASSERT_EQ(fresh.loadProgramFile(2, path.c_str()), static_cast<int>(program.size()));
    // Saved from layer 1 and loaded into layer 2 with equal bytes, so the program does not record
    // which layer it came from.
    EXPECT_EQ(layerProgram(fresh, 2), program);
    EXPECT_EQ(layerName(fresh, 2), "Glass Pad");
    EXPECT_STREQ(fresh.layerPresetPath(2), path.c_str());
    fresh.close();
}

TEST_F(ProgramFileTest, AcceptsTheListedIdsInEitherByteOrder) {
    shapeLayer(0, "Source", 10);
    const std::string path = files.path("Source.fxp");
    ASSERT_GT(synth.saveProgramFile(0, path.c_str()), 0);
    const Bytes saved = TempFolder::read(path);
    struct Case {
        const char* id;
        bool loads;
    };
    // "b4nX" and "57Wq" are "Xn4b" and "qW75" with their bytes reversed. "Xn4c" differs from an
    // accepted id in its last character alone, so the comparison has to cover the full four.
    for (const Case c : {Case{"Xn4b", true}, Case{"b4nX", true}, Case{"Rk2T", true}, Case{"qW75", true},
                         Case{"57Wq", true}, Case{"Xn4c", false}, Case{"NoEf", false}, Case{"\0\0\0\0", false}}) {
        SCOPED_TRACE(c.id);
        // Renamed for each id, since "Source" left by an earlier load would hide a refused one.
        shapeLayer(3, "Before", 20);
        Bytes file = saved;
        // Overwrites the id field at bytes 16 to 19. A fixed count of four is copied because the
        // last id consists of zero bytes, where a string copy would stop at once.
        std::memcpy(&file[16], c.id, 4);
        const std::string variant = files.write("variant.fxp", file);
        const int result = synth.loadProgramFile(3, variant.c_str());
        EXPECT_EQ(result > 0, c.loads);
        EXPECT_EQ(layerName(synth, 3), c.loads ? "Source" : "Before");
    }
    EXPECT_TRUE(synth.isAcceptedPresetId(typeIdOf("Rk2T")));
    EXPECT_FALSE(synth.isAcceptedPresetId(typeIdOf(",57W")));  // entries are four characters apart from commas
}

TEST_F(ProgramFileTest, StandardHeaderValuesLoadToo) {
    shapeLayer(0, "Host Saved", 30);
    const std::string path = files.path("Host.fxp");
    ASSERT_GT(synth.saveProgramFile(0, path.c_str()), 0);
    Bytes file = TempFolder::read(path);
    // Counts what follows the tag and this field itself: a file of 1060 bytes gets 1052. It is set
    // before the extra bytes are added, so it does not cover them.
    putBigEndian(file, 4, static_cast<std::int32_t>(file.size() - 8));  // byteSize as the standard has it
    putBigEndian(file, 20, 3101);                                       // the plug-in's version
    putBigEndian(file, 24, 6399);                                       // its parameter count
    file.insert(file.end(), {0, 0, 0, 0});                              // and bytes after the chunk
    // Gives the layer another name, so that the saved one can come only from the load.
    shapeLayer(0, "Other", 0);
    ASSERT_GT(synth.loadProgramFile(0, files.write("Host.fxp", file).c_str()), 0);
    EXPECT_EQ(layerName(synth, 0), "Host Saved");
}

TEST_F(ProgramFileTest, DamagedFilesAreRefusedWithNothingChanged) {
    shapeLayer(1, "Saved", 40);
    const std::string path = files.path("Saved.fxp");
    ASSERT_GT(synth.saveProgramFile(1, path.c_str()), 0);
    const Bytes saved = TempFolder::read(path);
    // The chunk length, taken as the file without its 60-byte header. The damages below use it to
    // write sizes that just miss or just match.
    const int n = static_cast<int>(saved.size()) - 60;
    // The makers capture nothing, so they convert to plain function pointers. They build a new
    // file from the saved one, which stays intact for the next case.
    struct Damage {
        const char* name;
        Bytes (*make)(const Bytes&, int);
    };
    const Damage damages[] = {
        {"short by one byte", [](const Bytes& f, int) { return Bytes(f.begin(), f.end() - 1); }},
        {"header only", [](const Bytes& f, int) { return Bytes(f.begin(), f.begin() + 60); }},
        {"shorter than the header", [](const Bytes& f, int) { return Bytes(f.begin(), f.begin() + 59); }},
        {"empty", [](const Bytes&, int) { return Bytes(); }},
        {"size zero",
         [](const Bytes& f, int) {
             Bytes b = f;
             putBigEndian(b, 56, 0);
             return b;
         }},
        {"size negative",
         [](const Bytes& f, int) {
             Bytes b = f;
             putBigEndian(b, 56, -5);
             return b;
         }},
        {"size larger than the file",
         [](const Bytes& f, int size) {
             Bytes b = f;
             // Claims one byte more than the file holds, the smallest overrun.
             putBigEndian(b, 56, size + 1);
             return b;
         }},
        {"size beyond any state",
         [](const Bytes& f, int) {
             Bytes b = f;
             // The largest signed 32-bit value: adding the 60 header bytes to it as an int would
             // overflow.
             putBigEndian(b, 56, 0x7FFFFFFF);
             return b;
         }},
        {"block size flipped",
         [](const Bytes& f, int) {
             Bytes b = f;
             // Byte 4 of the chunk is the low byte of the first block's size, so flipping this bit
             // changes that size by 64 while the FXP header stays correct.
             b[60 + 4] ^= 0x40;
             return b;
         }},
        {"block tag flipped",
         [](const Bytes& f, int) {
             Bytes b = f;
             b[60 + 1] ^= 0x01;
             return b;
         }},
        {"last block cut short inside the chunk",
         [](const Bytes& f, int size) {
             Bytes b(f.begin(), f.end() - 8);
             // The header is lowered by the same 8 bytes that were cut off, so file and header
             // agree. The damage shows only when the blocks inside the chunk are walked.
             putBigEndian(b, 56, size - 8);
             return b;
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        shapeLayer(1, "Playing", 77);
        // Takes the whole bank and not just layer 1, so a change to another layer or to the
        // globals would show too.
        const Bytes before = chunkOf(synth, false);
        const std::string damaged = files.write("damaged.fxp", d.make(saved, n));
        EXPECT_LE(synth.loadProgramFile(1, damaged.c_str()), 0);
        EXPECT_EQ(chunkOf(synth, false), before);
    }
    // Through the layer's "Preset Load Path", as the editor loads: reported.
    synth.processIdleCommands();
    notifier.errors();
    const std::string damaged = files.write("damaged.fxp", Bytes(saved.begin(), saved.end() - 1));
    // The path has to be in the parameter before the change notice on the next line, which passes
    // just the layer, the part and the parameter's index.
    synth.layerGlobals().setFromText(1, SynGloIns_c::kPresetLoadPath, damaged.c_str());
    synth.onParameterChanged(1, &synth.layerGlobals(), SynGloIns_c::kPresetLoadPath);
    synth.processIdleCommands();
    // Stops the test here if nothing was reported, because back() on an empty list is undefined.
    ASSERT_FALSE(notifier.errors().empty());
    EXPECT_EQ(notifier.errors().back().title, "Load Error");
    EXPECT_EQ(notifier.errors().back().text, "This preset could not be loaded!");
    EXPECT_EQ(layerName(synth, 1), "Playing");
}

TEST_F(ProgramFileTest, SavesTheDiskRefusesAreReportedAndLeaveNoTrace) {
    const int automated = host.automateCalls;
    EXPECT_EQ(synth.saveProgramFile(0, files.path("missing/Pad.fxp").c_str()), 0);
    // A folder standing where the file should go is a second way for the write to fail, next to
    // the missing parent folder above.
    files.makeFolder("Folder.fxp");
    EXPECT_EQ(synth.saveProgramFile(0, files.path("Folder.fxp").c_str()), 0);
    ASSERT_EQ(notifier.errors().size(), 2u);
    EXPECT_EQ(notifier.errors()[0].title, "Save Error");
    EXPECT_EQ(synth.saveProgramFile(0, ""), 0);  // nothing chosen: nothing to report
    EXPECT_EQ(notifier.errors().size(), 2u);
    EXPECT_EQ(host.automateCalls, automated);
    // The folder made by the test is the sole entry, so the failed saves left no partial or
    // temporary file behind.
    EXPECT_EQ(TempFolder::entries(files.path()), std::vector<std::string>{"Folder.fxp"});

    // Saving over a file replaces it whole.
    const std::string path = files.write("Pad.fxp", std::string("an older file"));
    ASSERT_GT(synth.saveProgramFile(0, path.c_str()), 0);
    EXPECT_EQ(TempFolder::read(path).size(), 60 + layerProgram(synth, 0).size());
}

TEST_F(ProgramFileTest, JumpToSaveDirPointsTheListsAtTheSavedFile) {
    // Sorts before "Soft", so the saved file lands at index 1 and not at 0, where an untouched
    // selection could pass for a right one. Its single byte is no preset, yet it is counted in the
    // list.
    files.write("Bank/Pads/Aaa.fxp", std::string("x"));
    const std::string path = files.path("Bank/Pads/Soft.fxp");
    // With the setting off, the save must leave the layer's list and path empty. The same save is
    // then repeated with it on.
    synth.systemSettings().setSwitch(0, SysGlo_c::kJumpToSaveDir, false);
    ASSERT_GT(synth.saveProgramFile(0, path.c_str()), 0);
    EXPECT_EQ(synth.layerPresetList(0)->count(), 0);
    EXPECT_STREQ(synth.layerPresetPath(0), "");

    synth.systemSettings().setSwitch(0, SysGlo_c::kJumpToSaveDir, true);
    ASSERT_GT(synth.saveProgramFile(0, path.c_str()), 0);
    EXPECT_EQ(synth.layerPresetList(0)->count(), 2);
    EXPECT_EQ(synth.layerGlobals().getInt(0, SynGloIns_c::kProgram), 1);  // Aaa, Soft
    EXPECT_STREQ(synth.layerPresetPath(0), path.c_str());
}

TEST_F(ProgramFileTest, MultisReplaceTheWholeInstrumentOrNothing) {
    for (int layer = 0; layer < 4; ++layer) shapeLayer(layer, ("Multi " + std::to_string(layer)).c_str(), 100 + layer);
    // The file gets 4300 and the synth is moved to 4500 before the load, so finding 4500
    // afterwards shows that the file's value was not taken.
    synth.synthGlobals().setInt(0, SynGlo_c::kGloTune, 4300);
    // A multi is a whole bank; the product reads one of 16,385 bytes or more as such.
    Bytes multi = chunkOf(synth, false);
    // The added block is 12 bytes longer than the limit by itself, so the multi passes it however
    // small the bank was.
    if (multi.size() < static_cast<std::size_t>(Synth::kLayerChunkLimit))
        appendMidiBlock(multi, Synth::kLayerChunkLimit);
    const std::string path = writeFxp("Multi.fxp", multi);

    for (int layer = 0; layer < 4; ++layer) shapeLayer(layer, "Changed", 1);
    synth.synthGlobals().setInt(0, SynGlo_c::kGloTune, 4500);
    // Through a layer's preset path a multi is refused.
    synth.layerGlobals().setFromText(2, SynGloIns_c::kPresetLoadPath, path.c_str());
    synth.onParameterChanged(2, &synth.layerGlobals(), SynGloIns_c::kPresetLoadPath);
    synth.processIdleCommands();
    EXPECT_EQ(layerName(synth, 2), "Changed");
    bool refused = false;
    // Looks through the whole list, so the check does not depend on which other errors were
    // reported or in what order.
    for (const auto& error : notifier.errors()) refused = refused || error.title == "Load Layer";
    EXPECT_TRUE(refused);

    // Through the multi loader it replaces the layers; "Glo Tune" stays.
    ASSERT_GT(synth.loadBankProgramFile(path.c_str()), 0);
    for (int layer = 0; layer < 4; ++layer) EXPECT_EQ(layerName(synth, layer), "Multi " + std::to_string(layer));
    EXPECT_EQ(synth.synthGlobals().getInt(0, SynGlo_c::kGloTune), 4500);
    std::string multiLoad;
    synth.synthGlobals().getTextString(0, SynGlo_c::kMultiLoad, multiLoad);
    EXPECT_EQ(multiLoad, path);
    EXPECT_EQ(synth.currentLayer(), 0);

    // A multi refused part-way leaves the multi that was playing.
    for (int layer = 0; layer < 4; ++layer) shapeLayer(layer, "Playing", 2);
    // Selections that a rescan of the bank folder would not give back.
    synth.layerGlobals().setInt(0, SynGloIns_c::kProgram, 100);
    synth.synthGlobals().setInt(0, SynGlo_c::kProgram, 7);
    // Taken after the selections are set, so the comparison below covers them as well as the
    // layers.
    const Bytes before = chunkOf(synth, false);
    Bytes damaged = multi;
    // Skips the 12-byte header of the program block and flips a bit in the second character of the
    // tag inside. Being in the last program, the damage would come to light only after earlier
    // layers had been replaced, if the bank were applied as it is read.
    damaged[lastProgramOffset(multi) + 12 + 1] ^= 0x01;  // the tag of the last layer program's first block
    const std::string bad = writeFxp("Bad.fxp", damaged);
    EXPECT_LE(synth.loadBankProgramFile(bad.c_str()), 0);
    EXPECT_EQ(chunkOf(synth, false), before);
    EXPECT_EQ(synth.loadBankProgramFile(files.path("Missing.fxp").c_str()), 0);
    EXPECT_EQ(chunkOf(synth, false), before);
}

TEST_F(ProgramFileTest, MultiSaveWritesTheWholeBank) {
    // The bank is read back after the save, so a selection moved by the save could make it differ
    // from the file.
    synth.systemSettings().setSwitch(0, SysGlo_c::kJumpToSaveDir, false);
    for (int layer = 0; layer < 4; ++layer) shapeLayer(layer, ("Saved " + std::to_string(layer)).c_str(), 5);
    const std::string path = files.path("Whole.fxp");
    // Saves through the parameter, as the preset load path above does for loading: write the path,
    // give the change notice, then let the idle call finish before the file is read.
    synth.synthGlobals().setFromText(0, SynGlo_c::kMultiSave, path.c_str());
    synth.onParameterChanged(0, &synth.synthGlobals(), SynGlo_c::kMultiSave);
    synth.processIdleCommands();
    const Bytes file = TempFolder::read(path);
    const Bytes bank = chunkOf(synth, false);
    ASSERT_EQ(file.size(), 60 + bank.size());
    EXPECT_EQ(Bytes(file.begin() + 60, file.end()), bank);
}

}  // namespace
