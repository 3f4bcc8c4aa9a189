// The sorted folder lists behind the program browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/tools/Disk.h"
#include "framework/tools/FileList.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

std::vector<std::string> namesOf(const FileList_c& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i) names.emplace_back(list.name(i));
    return names;
}

TEST(FileList, ListsProgramFilesSortedWithoutTheirExtension) {
    TempFolder folder;
    // The names differ in case on purpose: a plain byte order would put "Zeta" before "b", and the
    // upper case filter has to accept both "fxp" and "FXP".
    for (const char* name : {"b.fxp", "A.fxp", "c.txt", "Zeta.FXP", ".hidden.part"})
        folder.write(name, std::string("x"));
    folder.makeFolder("Sub.fxp");  // a folder is not a program file
    FileList_c list;
    list.setup(320, "empty", {"FXP"}, false);
    list.scan(folder.path(), false);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"A", "b", "Zeta"}));
    // The path leads back to the file as the folder holds it.
    EXPECT_EQ(std::string(list.fullPath(0)), folder.path("A.fxp"));
    EXPECT_EQ(std::string(list.fullPath(2)), folder.path("Zeta.FXP"));
    // Three entries are listed. An index behind them but below kCapacity gives the placeholder
    // from setup(), one outside the capacity gives null, and fullPath gives null already behind
    // the last entry.
    EXPECT_STREQ(list.name(5), "empty");
    EXPECT_EQ(list.name(-1), nullptr);
    EXPECT_EQ(list.name(FileList_c::kCapacity), nullptr);
    EXPECT_EQ(list.fullPath(5), nullptr);

    // An unreadable folder gives an empty list.
    list.scan(folder.path("missing"), false);
    // The three names of the earlier scan must be gone as well.
    EXPECT_EQ(list.count(), 0);
}

TEST(FileList, LayerFoldersGetTheExtraEntryAndSkipThePatternFolder) {
    TempFolder folder;
    for (const char* name : {"Pads", "z patterns arp", "Bass", ".git"}) folder.makeFolder(name);
    folder.write("loose.fxp", std::string("x"));
    FileList_c list;
    list.setup(320, "empty", {}, true);
    list.scan(folder.path(), true);
    // "Layer" exists only as the added entry, not on disk, and is sorted in among the folders. The
    // loose file and the folder with a leading dot are left out.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"Bass", "Layer", "Pads"}));
}

TEST(FileList, LocatesAFileAndItsFolder) {
    TempFolder folder;
    for (const char* name : {"Banks/Warm/Soft.fxp", "Banks/Warm/Airy.fxp", "Banks/Cold/Ice.fxp"})
        folder.write(name, std::string("x"));
    const std::string soft = folder.path("Banks/Warm/Soft.fxp");
    FileList_c files;
    files.setup(320, "empty", {"FXP"}, false);
    // locate() scans the folder that holds the file and returns the file's index in the sorted
    // list.
    EXPECT_EQ(files.locate(soft.c_str(), false), 1);  // Airy, Soft
    EXPECT_EQ(files.folder(), folder.path("Banks/Warm"));
    FileList_c folders;
    folders.setup(320, "empty", {}, false);
    // With true it works one level higher: it lists the folders beside "Warm" and returns the
    // index of "Warm" itself.
    EXPECT_EQ(folders.locate(soft.c_str(), true), 1);  // Cold, Warm
    EXPECT_EQ(namesOf(folders), (std::vector<std::string>{"Cold", "Warm"}));
    // Case does not matter; a missing file is not found; the errors.
    std::string shouted = folder.path("Banks/Warm/SOFT.FXP");
    EXPECT_EQ(files.locate(shouted.c_str(), false), 1);
    // The results tell the failures apart: -3 for a file not in its folder, -1 for null, -4 for an
    // empty path and -2 for a list without setup().
    EXPECT_EQ(files.locate(folder.path("Banks/Warm/Gone.fxp").c_str(), false), -3);
    EXPECT_EQ(files.locate(nullptr, false), -1);
    EXPECT_EQ(files.locate("", false), -4);
    FileList_c unset;
    EXPECT_EQ(unset.locate(soft.c_str(), false), -2);
    EXPECT_STREQ(unset.name(0), "");
}

TEST(FileList, NamesThatDoNotFitAreLeftOutAndTheFirstOnesKept) {
    TempFolder folder;
    // "l" sorts before "p", so this name would take index 0 if it were let in or cut to fit.
    folder.write(std::string(40, 'l') + ".fxp", std::string("x"));
    for (int i = 0; i < FileList_c::kCapacity + 5; ++i) {
        char name[16];
        // Three padded digits make the text order equal to the number order, so the entries kept
        // must be p000 to p127, in whatever order the folder returns its files.
        std::snprintf(name, sizeof name, "p%03d.fxp", i);
        folder.write(name, std::string("x"));
    }
    FileList_c list;
    list.setup(32, "empty", {"fxp"}, false);  // 31 characters a name
    list.scan(folder.path(), false);
    ASSERT_EQ(list.count(), FileList_c::kCapacity);
    EXPECT_STREQ(list.name(0), "p000");
    EXPECT_STREQ(list.name(FileList_c::kCapacity - 1), "p127");
    for (int i = 0; i < list.count(); ++i) EXPECT_TRUE(Disk_c::isRegularFile(list.fullPath(i))) << i;
}

}  // namespace
