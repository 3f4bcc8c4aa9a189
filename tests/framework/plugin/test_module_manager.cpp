// Module files and the module clipboard: the file is the part chunk of one
// row, refused files change nothing, copy and paste cross instances, and
// the commands go through the file dialog and its remembered folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/globals/SynGloIns.h"
#include "framework/parts/ParaSet.h"
#include "framework/plugin/ModuleManager.h"
#include "platform/os/ThreadRole.h"
#include "support/Eventually.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/StubChooser.h"
#include "support/TempFolder.h"
#include "support/TestSynth.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing_support::TempFolder;

// The buffer starts zeroed, so a read that writes nothing gives an empty string and not stray
// bytes.
std::string setting(const char* name) {
    char text[400] = {};
    OsLib_c().readRegistryString(name, text, sizeof text);
    return text;
}

// Members are built in the order they are declared and destroyed in reverse. The settings sandbox,
// host, notifier and thread role therefore exist before the synth is constructed and outlive it,
// so keep the synth last.
class ModuleManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clipboard is static and shared between instances. A block left by an earlier test
        // would make the empty-clipboard checks below fail.
        ModuleManager_c::clearClipboard();
        synth.resume();
    }
    void TearDown() override { synth.close(); }

    // Returns the live part by reference, so writes through it change the synth. A row of this
    // part goes with the layer of the same number in these tests.
    TestModule& module() { return synth.testVoice(0).module; }
    int cutoff(int row) { return module().getInt(row, TestModule::kCutoff); }
    // Asks the row for its size first and then serialises it into a buffer of that size. It reads
    // the current values, so a comparison with a saved file holds only while the row still has the
    // values it was saved with.
    Bytes rowChunk(int row) {
        Bytes bytes(static_cast<std::size_t>(module().getChunkSize(row)));
        module().writeChunk(bytes.data(), static_cast<int>(bytes.size()), row);
        return bytes;
    }

    testing_support::SettingsSandbox settings;
    TestHost host;
    TestHostScope scope{host};
    testing_support::ScriptedNotifier notifier;
    os::ThreadRoleScope role{os::ThreadRole::UserInterface};
    TempFolder files;
    TestSynth synth;
};

TEST_F(ModuleManagerTest, AModuleFileIsThePartChunkOfItsRow) {
    module().setInt(2, TestModule::kCutoff, 33);
    module().setFromText(2, TestModule::kMode, "BP  ");
    // The host's copy of the last bank stays untouched by a module save.
    void* hostData = nullptr;
    // The pointer leads to memory the synth keeps. It is read again at the end of this part of the
    // test without a second call, so a save that reused that memory would be caught against the
    // copy made below.
    const int hostSize = synth.getChunk(&hostData, false);
    ASSERT_GT(hostSize, 0);
    const Bytes hostCopy(static_cast<unsigned char*>(hostData), static_cast<unsigned char*>(hostData) + hostSize);
    // Moves the row from 33 to 34 after the bank was taken. Without a new value, a save that
    // rewrote the bank would write the same bytes and pass unnoticed.
    module().setInt(2, TestModule::kCutoff, 34);

    const std::string path = files.path("Filter.MOD");
    ASSERT_TRUE(synth.moduleManager().saveModule(&module(), path.c_str(), 2));
    const Bytes file = TempFolder::read(path);
    // Stops the test here if the file is too short, since the tag and size bytes are indexed
    // directly below.
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({'D', 'O', 'M', 'T'}));  // "TMOD", little-endian
    // The top byte is cast to unsigned before the shift, because as an int a byte of 0x80 or more
    // would be shifted into the sign bit. The size counts the whole block with its header, which
    // is why it must equal the file size.
    const std::uint32_t length =
        file[4] | (file[5] << 8) | (file[6] << 16) | (static_cast<std::uint32_t>(file[7]) << 24);
    EXPECT_EQ(length, file.size());
    EXPECT_EQ(file, rowChunk(2));
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(hostData), static_cast<unsigned char*>(hostData) + hostSize), hostCopy);

    // Loaded into another row: that row takes the values, the layer plays on.
    ASSERT_TRUE(synth.moduleManager().loadModule(&module(), path.c_str(), 1));
    // 34 and not 33: the file carries the value the row had when it was saved. The mode set by
    // name above comes back as list index 2.
    EXPECT_EQ(cutoff(1), 34);
    EXPECT_EQ(module().getInt(1, TestModule::kMode), 2);
    EXPECT_TRUE(synth.layer(1).isActive());
}

TEST_F(ModuleManagerTest, RefusedModuleFilesChangeNothing) {
    module().setInt(0, TestModule::kCutoff, 20);
    const Bytes good = rowChunk(0);
    // A well-formed block from a different part, so its refusal has to come from the kind of part
    // and not from damage.
    Bytes otherKind(static_cast<std::size_t>(synth.layerGlobals().getChunkSize(0)));
    synth.layerGlobals().writeChunk(otherKind.data(), static_cast<int>(otherKind.size()), 0);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Returns a changed copy, so the good block stays intact for the next case. The word goes in
    // with its low byte first: 0x7FFFFFF0 becomes F0 FF FF 7F. The offset must leave room for four
    // bytes.
    auto withWord = [&good](std::size_t at, std::uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
        return b;
    };
    // The huge value is 15 below the largest signed 32-bit number, so adding an offset of 16 or
    // more to it as an int would overflow. The list case leaves the block header intact, so a
    // check of the header alone would let it through.
    const Case cases[] = {
        {"another part kind", otherKind},
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 12)},
        {"short by one byte", Bytes(good.begin(), good.end() - 1)},
        {"size zero", withWord(4, 0)},
        {"size beyond the file", withWord(4, static_cast<std::uint32_t>(good.size()) + 4)},
        {"size huge", withWord(4, 0x7FFFFFF0u)},
        {"list entry runs past the end", withWord(20, 0x7FFFFFF0u)},  // version, cutoff, then the list
    };
    // The good block holds 20 and this row 77, so a load that got as far as the cutoff before
    // failing would show.
    module().setInt(3, TestModule::kCutoff, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write("bad.MOD", c.bytes);
        EXPECT_FALSE(synth.moduleManager().loadModule(&module(), path.c_str(), 3));
        EXPECT_EQ(cutoff(3), 77);
        EXPECT_TRUE(synth.layer(3).isActive());
    }
    EXPECT_FALSE(synth.moduleManager().loadModule(&module(), files.path("missing.MOD").c_str(), 3));
    // The folder exists and has the right extension, so finding the path is not enough to accept
    // it.
    EXPECT_FALSE(synth.moduleManager().loadModule(&module(), files.makeFolder("folder.MOD").c_str(), 3));
    EXPECT_FALSE(synth.moduleManager().loadModule(&module(), "", 3));
}

TEST_F(ModuleManagerTest, CopyInOneInstancePasteInAnother) {
    // TearDown closes just the fixture's synth, so this second instance needs its own resume and
    // close.
    TestSynth other;
    other.resume();
    module().setInt(2, TestModule::kCutoff, 61);
    EXPECT_FALSE(other.moduleManager().pasteModule(&other.testVoice(0).module, 0));  // empty clipboard
    // Copied from row 2 and pasted into row 0 of the other instance: the block is tied neither to
    // its row nor to its synth.
    ASSERT_TRUE(synth.moduleManager().copyModule(&module(), 2));
    ASSERT_TRUE(other.moduleManager().pasteModule(&other.testVoice(0).module, 0));
    EXPECT_EQ(other.testVoice(0).module.getInt(0, TestModule::kCutoff), 61);
    // Another part kind does not take it.
    const int before = other.layerGlobals().getInt(0, SynGloIns_c::kNoteFade);
    // The clipboard still holds the module's block here, so this refusal is due to the target part
    // and not to an empty clipboard.
    EXPECT_FALSE(other.moduleManager().pasteModule(&other.layerGlobals(), 0));
    EXPECT_EQ(other.layerGlobals().getInt(0, SynGloIns_c::kNoteFade), before);
    other.close();
}

TEST_F(ModuleManagerTest, CommandsGoThroughTheDialogAndRememberTheirFolders) {
    testing_support::ScriptedFileChooser chooser;
    // Planted before the commands run. The save under "ECS" fills in a default module folder where
    // none was stored, and the later load under "Arpeggiator" must leave this value as it is.
    OsLib_c().writeRegistryString("Zarvel3Mod_Arpeggiator", "/kept/elsewhere");
    module().setInt(1, TestModule::kCutoff, 42);
    const std::string saved = files.path("Controllers");  // the save adds the extension
    // Answers are queued before the command, because the dialog is answered while the command
    // runs. With nothing queued the dialog counts as cancelled, which the end of this test relies
    // on.
    chooser.queueChoice(saved);
    synth.moduleManager().runCommand(&module(), 1, ModuleManager_c::kSave, "ECS");
    ASSERT_EQ(chooser.requests().size(), 1u);
    const os::FileChooserRequest request = chooser.requests()[0];
    EXPECT_EQ(request.mode, os::FileChooserMode::Save);
    EXPECT_EQ(request.title, "ECS");
    EXPECT_EQ(request.extensions, std::vector<std::string>{"MOD"});
    EXPECT_EQ(TempFolder::read(saved + ".MOD"), rowChunk(1));
    // Two settings are kept under the name passed to the command: this one remembers the folder
    // last chosen in the dialog, the next one holds the module folder.
    EXPECT_EQ(setting("Zarvel3_MOD_ECS"), files.path());
    EXPECT_EQ(setting("Zarvel3Mod_ECS"), synth.moduleFolder() + "/Zarvel3Mod/ECS");

    // Over an existing file: "No" writes nothing, "Yes" replaces it.
    module().setInt(1, TestModule::kCutoff, 43);
    notifier.queueAnswer(false);
    chooser.queueChoice(saved + ".MOD");
    synth.moduleManager().runCommand(&module(), 1, ModuleManager_c::kSave, "ECS");
    ASSERT_EQ(notifier.questions().size(), 1u);
    EXPECT_EQ(notifier.questions()[0].text, "Overwrite existing file ?");
    EXPECT_EQ(notifier.questions()[0].title, "ECS");
    // The refused save ran with the row at 43. Putting 42 back makes the row's chunk equal to the
    // first save again, so a match shows the file was not rewritten.
    module().setInt(1, TestModule::kCutoff, 42);
    EXPECT_EQ(TempFolder::read(saved + ".MOD"), rowChunk(1));

    // Load starts in the remembered folder; the module folder value is kept.
    module().setInt(2, TestModule::kCutoff, 5);
    chooser.queueChoice(saved + ".MOD");
    synth.moduleManager().runCommand(&module(), 2, ModuleManager_c::kLoad, "Arpeggiator");
    EXPECT_EQ(cutoff(2), 42);
    EXPECT_EQ(chooser.requests().back().mode, os::FileChooserMode::Open);
    EXPECT_EQ(setting("Zarvel3Mod_Arpeggiator"), "/kept/elsewhere");
    chooser.queueChoice(saved + ".MOD");
    synth.moduleManager().runCommand(&module(), 2, ModuleManager_c::kLoad, "ECS");
    // The folder stored by the first "ECS" save, since settings are looked up by the name given to
    // the command.
    EXPECT_EQ(chooser.requests().back().initialPath, files.path());

    // A save the disk refuses is reported.
    chooser.queueChoice(files.path("missing/Controllers.MOD"));
    // The parent folder does not exist, so the file cannot be created. The notifier's errors add
    // up through the test, hence one here, two after the refused load, and still two after the
    // cancel.
    synth.moduleManager().runCommand(&module(), 1, ModuleManager_c::kSave, "ECS");
    ASSERT_EQ(notifier.errors().size(), 1u);
    EXPECT_EQ(notifier.errors()[0].title, "Save Error");

    // A file the loader refuses changes nothing, and is reported.
    const Bytes whole = TempFolder::read(saved + ".MOD");
    // Half the file is left, so the size in its header is now larger than the bytes that follow.
    chooser.queueChoice(files.write("Cut.MOD", Bytes(whole.begin(), whole.begin() + whole.size() / 2)));
    synth.moduleManager().runCommand(&module(), 2, ModuleManager_c::kLoad, "ECS");
    EXPECT_EQ(cutoff(2), 42);
    ASSERT_EQ(notifier.errors().size(), 2u);
    EXPECT_EQ(notifier.errors()[1].title, "Load Error");
    EXPECT_EQ(notifier.errors()[1].text, "This module could not be loaded!");

    // Cancelled: nothing, and no word. Initialise: the row's defaults.
    synth.moduleManager().runCommand(&module(), 2, ModuleManager_c::kLoad, "ECS");
    EXPECT_EQ(cutoff(2), 42);
    EXPECT_EQ(notifier.errors().size(), 2u);
    synth.moduleManager().runCommand(&module(), 2, ModuleManager_c::kInitialise, "ECS");
    EXPECT_EQ(cutoff(2), 50);
}

TEST_F(ModuleManagerTest, OffTheUserInterfaceSideACommandWaitsForTheIdleDrain) {
    module().setInt(0, TestModule::kCutoff, 12);
    {
        // Overrides the fixture's user interface role until the closing brace, so the paste and
        // the idle call below run on the user interface side again.
        os::ThreadRoleScope audio(os::ThreadRole::Audio);
        synth.moduleManager().runCommand(&module(), 0, ModuleManager_c::kCopy, "ECS");
    }
    // Fails because the clipboard is still empty, which shows that the copy was put off and not
    // carried out on the audio side.
    EXPECT_FALSE(synth.moduleManager().pasteModule(&module(), 1));  // nothing copied yet
    synth.processIdleCommands();
    ASSERT_TRUE(synth.moduleManager().pasteModule(&module(), 1));
    EXPECT_EQ(cutoff(1), 12);
}

#if !defined(_WIN32)
// With the desktop's chooser (a stub on PATH) a save waits for the user
// without holding the plug-in up, and ends at the plug-in's idle once the
// chooser has closed. The chooser asked before replacing the name it
// answered; a name the save extends is asked about here.
TEST_F(ModuleManagerTest, ADesktopChooserAnswersAtTheIdleAfterItCloses) {
    testing_support::StubChooser stub;
    module().setInt(1, TestModule::kCutoff, 42);
    const std::string saved = files.path("Pattern.MOD");
    stub.answer(saved + "\n");
    stub.hold(true);
    synth.moduleManager().runCommand(&module(), 1, ModuleManager_c::kSave, "Arpeggiator");
    // The chooser is a separate process, so its start has to be waited for before its process id
    // can be used.
    ASSERT_TRUE(eventually([&] { return stub.lastPid("zenity") > 0; }));
    // An idle call while the chooser is still open must return without writing the file.
    synth.processIdleCommands();
    EXPECT_FALSE(std::filesystem::exists(saved));
    // The chooser hangs (or hides behind the host): a second save closes it
    // unanswered and opens its own, whose answer is taken.
    const int hung = stub.lastPid("zenity");
    synth.moduleManager().runCommand(&module(), 1, ModuleManager_c::kSave, "Arpeggiator");
    ASSERT_TRUE(eventually([&] { return stub.lastPid("zenity") != hung; }));
    EXPECT_EQ(stub.runs("zenity").size(), 2u);
    synth.processIdleCommands();
    EXPECT_FALSE(std::filesystem::exists(saved));
    stub.hold(false);
    // The idle call sits inside the wait because the save is finished by an idle that comes after
    // the stub has exited, and that moment is not known beforehand.
    ASSERT_TRUE(eventually([&] {
        synth.processIdleCommands();
        return std::filesystem::exists(saved);
    }));
    EXPECT_EQ(TempFolder::read(saved), rowChunk(1));
    EXPECT_EQ(stub.runs("zenity").size(), 2u);

    // "Pattern.MOD" exists from the save above. Given in full it brings no question here; given as
    // "Pattern" it is extended to the same name and brings one.
    const struct Case {
        const char* answer;
        std::size_t questions;
    } cases[] = {{"Pattern.MOD", 0}, {"Pattern", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        notifier.queueAnswer(false);
        stub.answer(files.path(c.answer) + "\n");
        // Questions and runs add up over the test, so the counts are taken before the command and
        // the differences are checked.
        const std::size_t asked = notifier.questions().size();
        const std::size_t runs = stub.runs("zenity").size();
        synth.moduleManager().runCommand(&module(), 1, ModuleManager_c::kSave, "Arpeggiator");
        // Both conditions are needed: the run count shows that this command's chooser did start,
        // and the closed dialog shows that its answer has been dealt with.
        ASSERT_TRUE(eventually([&] {
            synth.processIdleCommands();
            return !synth.moduleManager().dialog().isOpen() && stub.runs("zenity").size() == runs + 1;
        }));
        EXPECT_EQ(notifier.questions().size() - asked, c.questions);
    }
}
#endif

}  // namespace
