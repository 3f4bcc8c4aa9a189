/*
 * Exercises the settings store on real files, with a sandbox supplying the user and machine
 * folders. Each key maps to one text file that holds a name=value line per value; writes go to the
 * user folder, and reads fall back to the machine folder. The tests go through readSetting and
 * writeSetting and look at or prepare the raw files beside them, so the file format itself is
 * pinned down too. A read ends as Found, Absent or Unreadable, and the caller's string must stay
 * as it was unless the value was found.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/SettingsStore.h"
#include "support/SettingsSandbox.h"

namespace {

namespace fs = std::filesystem;
using os::SettingsRead;
using testing_support::SettingsSandbox;

// The C++ escape stands for a single backslash. The fixture's paths rely on this key mapping to
// the file name in kMerovinFile, so the two have to change together.
constexpr const char* kKey = "Software\\Merovin";

// GoogleTest builds a new fixture object for each test, so every test works with a sandbox of its
// own.
class SettingsStoreTest : public ::testing::Test {
protected:
    fs::path userFile() const { return sandbox.userFolder() / SettingsSandbox::kMerovinFile; }
    fs::path machineFile() const { return sandbox.machineFolder() / SettingsSandbox::kMerovinFile; }

    SettingsRead read(const std::string& name, std::string& value) { return os::readSetting(kKey, name, value); }

    SettingsSandbox sandbox;
};

TEST_F(SettingsStoreTest, ValuesRoundTripAnyBytesAndPersistInOneFile) {
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    // The Nul entry passes its length, 6 + 1 + 5 = 12, because a plain C string would end at the
    // zero byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Empty", ""},
        {"Plain", "C:/Presets/bank one.fxb"},
        {"Equals", "a=b==c="},
        {"Newlines", "line1\nline2\r\nline3\r"},
        {"Backslashes", "\\n is not a newline\\"},
        {"Nul", std::string("before\0after", 12)},
        {"AllBytes", allBytes},
        {"Utf8 name \xC3\xA9", "\xE2\x82\xAC"},
    };
    for (const auto& [name, value] : cases) ASSERT_TRUE(os::writeSetting(kKey, name, value)) << name;

    // One line per value: nothing in a value can break the line structure.
    const std::string file = SettingsSandbox::readFile(userFile());
    // The values hold three raw newlines, two in Newlines and one in AllBytes, yet the file must
    // have exactly eight, one for each case. An unescaped one would raise the count.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(cases.size()));

    for (const auto& [name, value] : cases) {
        std::string read;
        // The local string named read hides the fixture's helper, hence the explicit this.
        ASSERT_EQ(this->read(name, read), SettingsRead::Found) << name;
        EXPECT_EQ(read, value) << name;
    }
}

TEST_F(SettingsStoreTest, OverwriteReplacesOneValueAndKeepsTheOthers) {
    ASSERT_TRUE(os::writeSetting(kKey, "Skin", "dark"));
    ASSERT_TRUE(os::writeSetting(kKey, "Folder", "/music"));
    ASSERT_TRUE(os::writeSetting(kKey, "skin", "light"));  // names ignore ASCII case, as in the registry

    // The rewritten line keeps its place at the top but takes the spelling of the latest write, so
    // "Skin" turns into "skin" and Folder stays second.
    EXPECT_EQ(SettingsSandbox::readFile(userFile()), "skin=light\nFolder=/music\n");
    std::string value;
    ASSERT_EQ(read("SKIN", value), SettingsRead::Found);
    EXPECT_EQ(value, "light");
    ASSERT_EQ(read("Folder", value), SettingsRead::Found);
    EXPECT_EQ(value, "/music");
}

TEST_F(SettingsStoreTest, MachineStoreIsReadOnlyFallback) {
    // The machine file is written directly, since writeSetting only touches the user's.
    SettingsSandbox::writeFile(machineFile(), "Licence=site\nShared=machine\n");
    std::string value;
    ASSERT_EQ(read("Licence", value), SettingsRead::Found);
    EXPECT_EQ(value, "site");

    ASSERT_TRUE(os::writeSetting(kKey, "Shared", "user"));
    ASSERT_EQ(read("Shared", value), SettingsRead::Found);
    EXPECT_EQ(value, "user");
    EXPECT_EQ(SettingsSandbox::readFile(machineFile()), "Licence=site\nShared=machine\n");
    EXPECT_EQ(SettingsSandbox::readFile(userFile()), "Shared=user\n");
}

TEST_F(SettingsStoreTest, AbsentValuesLeaveTheOutputUntouched) {
    std::string value = "default";
    EXPECT_EQ(read("Missing", value), SettingsRead::Absent);  // no file at all
    ASSERT_TRUE(os::writeSetting(kKey, "Other", "x"));
    EXPECT_EQ(read("Missing", value), SettingsRead::Absent);  // file without the name
    EXPECT_EQ(value, "default");
}

TEST_F(SettingsStoreTest, MalformedLinesReadAsAbsentAndSurviveWrites) {
    // Once C++ has read the literals, badEscape holds a backslash followed by q, which is no known
    // escape, and danglingEscape ends in a lone backslash. The CRLF line and the last line without
    // a newline are irregular but still readable.
    const std::string original =
        "good=1\n"
        "badEscape=a\\qb\n"
        "danglingEscape=abc\\\n"
        "no equals sign\n"
        "\n"
        "crlf=yes\r\n"
        "last=no newline";
    SettingsSandbox::writeFile(userFile(), original);

    // An empty optional means the name must read as Absent. A line without an equals sign gives no
    // value even when its whole text is asked for as a name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
        {"good", "1"},   {"badEscape", std::nullopt}, {"danglingEscape", std::nullopt},
        {"crlf", "yes"}, {"last", "no newline"},      {"no equals sign", std::nullopt},
    };
    for (const auto& [name, want] : expected) {
        std::string value = "unchanged";
        const SettingsRead result = read(name, value);
        if (want) {
            EXPECT_EQ(result, SettingsRead::Found) << name;
            EXPECT_EQ(value, *want) << name;
        } else {
            EXPECT_EQ(result, SettingsRead::Absent) << name;
            EXPECT_EQ(value, "unchanged") << name;
        }
    }

    ASSERT_TRUE(os::writeSetting(kKey, "added", "z"));
    // A write passes malformed and blank lines through unchanged but evens out line ends: crlf
    // loses its carriage return, and the last line gains a newline so that "added" starts on its
    // own line.
    EXPECT_EQ(SettingsSandbox::readFile(userFile()),
              "good=1\nbadEscape=a\\qb\ndanglingEscape=abc\\\nno equals sign\n\ncrlf=yes\nlast=no newline\nadded=z\n");

    // Writing a value whose line is malformed replaces that line.
    ASSERT_TRUE(os::writeSetting(kKey, "badEscape", "fixed"));
    std::string value;
    ASSERT_EQ(read("badEscape", value), SettingsRead::Found);
    EXPECT_EQ(value, "fixed");
}

TEST_F(SettingsStoreTest, RefusesUnstorableNames) {
    // The refused names are the empty one, one with the separator and ones with control
    // characters, DEL included. The length 5 keeps the zero byte and the x behind it in the last
    // name.
    const std::vector<std::string> names = {"", "a=b", "tab\there", "line\nbreak", "del\x7f", std::string("nul\0x", 5)};
    for (const std::string& name : names) {
        EXPECT_FALSE(os::writeSetting(kKey, name, "v")) << name;
        std::string value;
        EXPECT_EQ(read(name, value), SettingsRead::Absent);
    }
    // A refused name must not even leave an empty file behind.
    EXPECT_FALSE(fs::exists(userFile()));
}

TEST_F(SettingsStoreTest, KeysCannotEscapeTheSettingsFolder) {
    const std::vector<std::string> keys = {"..",
                                           "..\\..\\escape",
                                           "../../up",
                                           "/abs/olute",
                                           "a\\.\\b",
                                           std::string("nul\0key", 7),
                                           "Software\\Merovin\\Sub"};
    for (const std::string& key : keys) {
        // Each key is stored as its own value, so the read below shows that this very key was
        // written.
        ASSERT_TRUE(os::writeSetting(key, "v", key)) << key;
        std::string value;
        ASSERT_EQ(os::readSetting(key, "v", value), SettingsRead::Found) << key;
        EXPECT_EQ(value, key);
    }
    // Every file written sits directly in the user folder, one per key.
    const fs::path root = sandbox.userFolder().parent_path();
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(entry.path().parent_path(), sandbox.userFolder()) << entry.path();
    }
    // Seven keys must give seven files. The count falls short if two keys share a file, which the
    // reads above would miss because each follows its own write, or if a file landed outside the
    // walked tree.
    EXPECT_EQ(files, static_cast<int>(keys.size()));

    std::string value;
    EXPECT_FALSE(os::writeSetting("", "v", "x"));
    // An empty key is reported as Unreadable, not as Absent.
    EXPECT_EQ(os::readSetting("", "v", value), SettingsRead::Unreadable);
    // 300 characters exceed the 255 bytes that common Linux file systems allow for a file name;
    // the write has to return false.
    EXPECT_FALSE(os::writeSetting(std::string(300, 'k'), "v", "x"));
}

// Something that is not a readable regular file at the key's path: reads say
// Unreadable (without blocking), writes fail and leave it in place.
TEST_F(SettingsStoreTest, HostileFilesAreUnreadableAndNotReplaced) {
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"oversized",
         [](const fs::path& p) {
             // The four bytes of "a=1\n" come on top of the limit, so the file is just over it.
             // Its first line is well formed, yet the value must not be read.
             SettingsSandbox::writeFile(p, "a=1\n" + std::string(os::kMaxSettingsFileBytes, 'x'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case left a fifo or a folder at this path, which would get in the way of
        // the next one.
        fs::remove_all(sandbox.userFolder());
        fs::create_directories(sandbox.userFolder());
        c.make(userFile());
        // A good machine value must not mask the broken user file.
        SettingsSandbox::writeFile(machineFile(), "a=machine\n");

        std::string value = "unchanged";
        EXPECT_EQ(read("a", value), SettingsRead::Unreadable);
        EXPECT_EQ(value, "unchanged");
        EXPECT_FALSE(os::writeSetting(kKey, "a", "2"));
        // symlink_status looks at the entry without opening it, so the fifo cannot block the
        // check. The oversized case is itself a regular file, so for it only survival is tested;
        // the other two must not have turned into one.
        const auto type = fs::symlink_status(userFile()).type();
        EXPECT_NE(type, fs::file_type::not_found);
        if (std::string(c.what) != "oversized") {
            EXPECT_NE(type, fs::file_type::regular);
        }
    }
}

TEST_F(SettingsStoreTest, FileWithoutReadPermissionIsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    ASSERT_TRUE(os::writeSetting(kKey, "a", "1"));
    fs::permissions(userFile(), fs::perms::none);
    std::string value;
    EXPECT_EQ(read("a", value), SettingsRead::Unreadable);
    // The write must fail as well, although on POSIX replacing a file by rename needs permission
    // on the folder, not on the file.
    EXPECT_FALSE(os::writeSetting(kKey, "a", "2"));
    fs::permissions(userFile(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, FirstWriteCreatesNestedUserFolder) {
    // Neither of the two levels exists yet. The variable changes after the sandbox was built, so
    // the store has to look it up again at the write.
    const fs::path nested = sandbox.userFolder() / "deeper" / "still";
    ::setenv("ZARVEL_SETTINGS_DIR", nested.c_str(), 1);  // the sandbox restores it
    ASSERT_TRUE(os::writeSetting(kKey, "a", "1"));
    EXPECT_TRUE(fs::is_regular_file(nested / SettingsSandbox::kMerovinFile));
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1);
}

}  // namespace
