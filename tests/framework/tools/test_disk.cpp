// Paths and files: splitting and joining path texts written on either
// system, the path-object helpers, atomic writes and what may be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "framework/tools/Disk.h"
#include "framework/tools/PathTools.h"
#include "support/TempFolder.h"

namespace {

using testing_support::TempFolder;

TEST(DiskPaths, SplitPathsWrittenOnEitherSystem) {
    // Each expected text is compared with the result of one splitting call, so every row checks
    // the folder, file name and base name of the same path. Only the last dot starts an extension:
    // "Soft.pad.fxp" has the base "Soft.pad".
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
        const char* base;
    };
    const Case cases[] = {
        {"C:\\Presets\\a.fxp", "C:\\Presets", "a.fxp", "a"},
        {"C:\\a.fxp", "C:/", "a.fxp", "a"},  // the drive root keeps its separator
        {"C:/a.fxp", "C:/", "a.fxp", "a"},
        {"a.fxp", "a.fxp", "a.fxp", "a"},  // no separator: the whole path
        {"/a.fxp", "/", "a.fxp", "a"},
        {"/home/me/Banks/Warm/Soft.pad.fxp", "/home/me/Banks/Warm", "Soft.pad.fxp", "Soft.pad"},
        {"D:\\Banks/Warm\\Soft.fxp", "D:\\Banks/Warm", "Soft.fxp", "Soft"},
        {"/home/me/ratio 2:1.fxp", "/home/me", "ratio 2:1.fxp", "ratio 2:1"},  // a colon is a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Disk_c::folderOf(c.path), c.folder);
        EXPECT_EQ(Disk_c::fileNameOf(c.path), c.file);
        EXPECT_EQ(Disk_c::baseNameOf(c.path), c.base);
    }
    EXPECT_EQ(Disk_c::extensionOf("Soft.pad.FXP"), "FXP");
    EXPECT_EQ(Disk_c::extensionOf("Soft"), "");
    // A single leading separator of either kind is enough, and a drive letter counts only with a
    // separator behind its colon. That is why "c:x" is in the relative group below.
    for (const char* path : {"c:\\x", "C:/x", "\\x", "/x"}) EXPECT_TRUE(Disk_c::isAbsolute(path)) << path;
    for (const char* path : {"c:x", "x", "Zarvel3Banks/Ambient Sounds", ""})
        EXPECT_FALSE(Disk_c::isAbsolute(path)) << path;
}

TEST(DiskPaths, JoinsFailRatherThanCut) {
    std::string path = "D:\\";
    ASSERT_TRUE(Disk_c::appendName(path, "Pad.FXP"));
    EXPECT_EQ(path, "D:\\Pad.FXP");  // no doubled separator
    path = "/banks";
    ASSERT_TRUE(Disk_c::appendName(path, "Warm"));
    EXPECT_EQ(path, "/banks/Warm");

    // Exactly the longest path fits; one character more is refused whole.
    std::string folder(Disk_c::kMaxPath - 6, 'f');
    // The folder takes kMaxPath - 6 characters, the added separator one and "a.fxp" five, which
    // makes exactly kMaxPath. "ab.fxp" is one character longer, and the refused join must leave
    // its text untouched.
    std::string fits = folder;
    EXPECT_TRUE(Disk_c::appendName(fits, "a.fxp"));
    EXPECT_EQ(static_cast<int>(fits.size()), Disk_c::kMaxPath);
    std::string tooLong = folder;
    EXPECT_FALSE(Disk_c::appendName(tooLong, "ab.fxp"));
    EXPECT_EQ(tooLong, folder);
    std::string name = "ab.fxp";
    // The same join with the result going into the name: here the name is what has to survive a
    // refusal.
    EXPECT_FALSE(Disk_c::prependFolder(folder, name));
    EXPECT_EQ(name, "ab.fxp");
    // An empty path is refused, not turned into "x" or "/x".
    std::string empty;
    EXPECT_FALSE(Disk_c::appendName(empty, "x"));

    Disk_c disk;
    // The separator and kMaxPath letters make a path one character over the limit, so the open
    // calls keep the same bound as the joins.
    EXPECT_FALSE(disk.openRead(("/" + std::string(Disk_c::kMaxPath, 'x')).c_str()));
    EXPECT_FALSE(disk.openWrite(("/tmp/" + std::string(Disk_c::kMaxPath, 'x')).c_str()));
}

TEST(DiskPaths, PathObjectsFromText) {
    // The colon behind the drive letter stays, while the later one goes with the other forbidden
    // characters. In the third text the colon comes first, so it is dropped too, and the blanks
    // around the name are trimmed.
    EXPECT_EQ(paths::sanitizeFileName("C:/a*b?c|d\"e:f"), "C:/abcdef");
    EXPECT_EQ(paths::sanitizeFileName("C:\\Kits\\Drums"), "C:/Kits/Drums");
    EXPECT_EQ(paths::sanitizeFileName(":  name "), "name");
    struct Case {
        const char* text;
        bool absolute;
    };
    for (const Case c : {Case{"c:\\x", true}, Case{"\\x", true}, Case{"/x", true}, Case{"c:x", false}, Case{"x", false},
                         Case{"\\", false}}) {
        // The flag starts as the opposite of the expected answer, so the check passes only if
        // isAbsolutePath writes the field in both the true and the false case.
        paths::PathObject path{c.text, !c.absolute};
        paths::isAbsolutePath(path);
        EXPECT_EQ(path.absolute, c.absolute) << c.text;
    }
    std::string text = "aXbXXc";
    paths::replaceAll(text, "X", "XX");  // the search goes on behind the replacement
    EXPECT_EQ(text, "aXXbXXXXc");
    // An empty search text matches nothing and leaves the text as it is.
    paths::replaceAll(text, "", "y");
    EXPECT_EQ(text, "aXXbXXXXc");
    // The replacing starts at index 3, the "b", so the two X at indexes 1 and 2 stay.
    paths::replaceChar(text, 'X', '-', 3);
    EXPECT_EQ(text, "aXXb----c");
    std::string blanks = "   ";
    paths::trim(blanks);
    EXPECT_EQ(blanks, "");
}

TEST(DiskFiles, AtomicWriteReplacesWholeOrNothing) {
    TempFolder folder;
    const std::string target = folder.write("Pad.fxp", std::string("old"));
    Disk_c disk;
    // Opening for writing must not touch the target: the new bytes become visible under its name
    // only with commit().
    ASSERT_TRUE(disk.openWrite(target.c_str()));
    ASSERT_TRUE(disk.write("new bytes", 9));
    // Until the commit the old file is what a reader sees.
    EXPECT_EQ(TempFolder::read(target), std::vector<unsigned char>({'o', 'l', 'd'}));
    ASSERT_TRUE(disk.commit());
    const std::vector<unsigned char> written = TempFolder::read(target);
    EXPECT_EQ(std::string(written.begin(), written.end()), "new bytes");
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"Pad.fxp"});  // no temporary left

    // Abandoned (closed without commit): the old file stays, nothing is left over.
    ASSERT_TRUE(disk.openWrite(target.c_str()));
    // close() without commit() has to drop the unfinished bytes. The single folder entry counted
    // below shows that no temporary file stays behind.
    disk.write("half", 4);
    disk.close();
    const std::vector<unsigned char> kept = TempFolder::read(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "new bytes");
    EXPECT_EQ(TempFolder::entries(folder.path()).size(), 1u);

    // Refused: a folder in the way, a missing folder.
    folder.makeFolder("Bank.fxp");
    EXPECT_FALSE(disk.openWrite(folder.path("Bank.fxp").c_str()));
    EXPECT_FALSE(disk.openWrite(folder.path("missing/Pad.fxp").c_str()));
    // Both opens before this were refused, so there is no pending write and commit() has to report
    // failure.
    EXPECT_FALSE(disk.commit());
}

TEST(DiskFiles, ReadsOnlyRegularFilesAndBothLineEnds) {
    TempFolder folder;
    const std::string text = folder.write("scale.tun", std::string("first\r\nsecond\nthird\r\n\nlast"));
    Disk_c disk;
    char line[64];
    // Without an open file readLine gives -1, which differs from the -2 that marks the end of the
    // text.
    EXPECT_EQ(disk.readLine(line, sizeof line), -1);
    ASSERT_TRUE(disk.openText(text.c_str()));
    std::vector<std::string> lines;
    int length = 0;
    // The loop compares with -2 and not with 0, because 0 is the length of an empty line such as
    // the fourth one here. The last line has no line end and still has to arrive.
    while ((length = disk.readLine(line, sizeof line)) != -2)
        lines.emplace_back(line, static_cast<std::size_t>(length));
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "", "last"}));

    EXPECT_FALSE(disk.openRead(folder.makeFolder("Warm").c_str()));
    const std::string pipe = folder.path("pipe.fxp");
    // Opening a pipe for reading normally waits for a writer, and none exists here, so without a
    // check of the file type the test would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(disk.openRead(pipe.c_str()));  // would block: never opened
    EXPECT_FALSE(disk.openRead(folder.path("missing.fxp").c_str()));
    // A path written on Windows reads with its separators turned.
    const std::string windows = folder.path("scale.tun");
    std::string backslashed = windows;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    ASSERT_TRUE(disk.openRead(backslashed.c_str()));
    // The size counts the bytes on disk, line ends included: 7 + 7 + 7 + 1 + 4 = 26.
    EXPECT_EQ(disk.fileSize(), 26);
}

}  // namespace
