/*
 * Runs OsLib_c against a sandboxed settings store and replaceable services, so no result depends
 * on the machine's own settings, clock or dialogs. The registry tests share one fixture: a value
 * written as text or hex is read back through the same object, and one test also compares the
 * settings files on disk. The remaining tests seed the random source, or install a manual clock
 * and a scripted notifier, before calling OsLib_c, because the calls reach whichever service is
 * installed at that moment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/tools/OsLib.h"
#include "platform/os/Clock.h"
#include "platform/os/Random.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"

namespace {

using testing_support::SettingsSandbox;
using Bytes = std::vector<unsigned char>;

class OsLibRegistryTest : public ::testing::Test {
protected:
    // A failed read becomes "<absent>", so a missing value and an empty one compare differently.
    // Text over 63 characters would come back cut by the local buffer.
    std::string storedText(const char* name) {
        char buffer[64];
        return osLib.readRegistryString(name, buffer, sizeof buffer) ? std::string(buffer) : "<absent>";
    }

    // Declared before osLib, so the sandbox is set up first and torn down last.
    SettingsSandbox sandbox;
    OsLib_c osLib;
};

TEST_F(OsLibRegistryTest, HexBlocksAreWrittenUpperCaseAndReadBack) {
    const Bytes block = {0x00, 0xAB, 0x1F};
    ASSERT_TRUE(osLib.writeRegistryHex("Block", block.data(), 3));
    EXPECT_EQ(storedText("Block"), "00AB1F");
    Bytes read;
    ASSERT_TRUE(osLib.readRegistryHex("Block", read));
    EXPECT_EQ(read, block);

    // A null pointer is accepted with a count of 0; with a count of 4, below, it is refused.
    ASSERT_TRUE(osLib.writeRegistryHex("Empty", nullptr, 0));
    // Stale bytes show that reading an empty block clears the vector instead of leaving it alone.
    read = {1, 2};
    ASSERT_TRUE(osLib.readRegistryHex("Empty", read));
    EXPECT_TRUE(read.empty());

    // The largest block that can be read back. A larger one would come back
    // cut short (reads stop at the length limit): its write is refused.
    const Bytes big(OsLib_c::kMaxRegistryHexChars / 2, 0x5A);
    ASSERT_TRUE(osLib.writeRegistryHex("Big", big.data(), static_cast<int>(big.size())));
    ASSERT_TRUE(osLib.readRegistryHex("Big", read));
    EXPECT_EQ(read, big);
    // The count runs one byte past the end of big, so the refusal has to come before the data is
    // read.
    EXPECT_FALSE(osLib.writeRegistryHex("Big", big.data(), static_cast<int>(big.size()) + 1));
    EXPECT_FALSE(osLib.writeRegistryHex("Bad", big.data(), -1));
    EXPECT_FALSE(osLib.writeRegistryHex("Bad", nullptr, 4));
}

// Only upper-case digits count; every other character reads as 0, an odd
// last character is dropped and the text is read up to its length limit.
TEST_F(OsLibRegistryTest, HexTextReadsEveryOtherCharacterAsZero) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const std::string longText(OsLib_c::kMaxRegistryHexChars + 3, 'F');
    // Characters are taken in pairs, high digit first. In "00ab1f" the pair "ab" gives 0x00 and
    // "1f" gives 0x10, since the lower-case f counts as 0; in "12 4" the space is a zero digit,
    // giving 0x04.
    const std::vector<Case> cases = {
        {"00ab1f", {0x00, 0x00, 0x10}},
        {"fFeE", {0x0F, 0x0E}},
        {"0AB", {0x0A}},
        {"0G", {0x00}},
        {"12 4", {0x12, 0x04}},
        {"", {}},
        {longText, Bytes(OsLib_c::kMaxRegistryHexChars / 2, 0xFF)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(osLib.writeRegistryString("Hex", c.text.c_str()));
        Bytes block = {9, 9};
        EXPECT_TRUE(osLib.readRegistryHex("Hex", block)) << c.text.substr(0, 16);
        EXPECT_EQ(block, c.bytes) << c.text.substr(0, 16);
    }
    // A missing name fails and leaves the caller's vector untouched, unlike a stored empty text,
    // which succeeds and empties it.
    Bytes block = {7};
    EXPECT_FALSE(osLib.readRegistryHex("Missing", block));
    EXPECT_EQ(block, Bytes({7}));
}

TEST_F(OsLibRegistryTest, StringsAreTerminatedAndBounded) {
    ASSERT_TRUE(osLib.writeRegistryString("Name", "abcdef"));
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Size counts the terminator: 4 leaves room for three characters, and 1, further down, for the
    // terminator alone.
    ASSERT_TRUE(osLib.readRegistryString("Name", buffer, 4));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');  // nothing written past size

    ASSERT_TRUE(osLib.readRegistryString("Name", buffer, 1));
    EXPECT_STREQ(buffer, "");

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(osLib.readRegistryString("Missing", buffer, sizeof buffer));
    // Built with an explicit length, so all eight bytes are compared and not just those up to the
    // first zero.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));  // cleared

    EXPECT_FALSE(osLib.readRegistryString(nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(osLib.readRegistryString("Name", nullptr, 4));
    EXPECT_FALSE(osLib.readRegistryString("Name", buffer, 0));
    EXPECT_FALSE(osLib.writeRegistryString(nullptr, "x"));
}

TEST_F(OsLibRegistryTest, MachineOnlyValueIsReadAndWritesGoToTheUser) {
    SettingsSandbox::writeFile(sandbox.machineFolder() / SettingsSandbox::kMerovinFile, "Path=/opt/zarvel\n");
    EXPECT_EQ(storedText("Path"), "/opt/zarvel");
    // The user's value now hides the machine's on reading, while the machine file keeps its text.
    ASSERT_TRUE(osLib.writeRegistryString("Path", "/home/me"));
    EXPECT_EQ(storedText("Path"), "/home/me");
    EXPECT_EQ(SettingsSandbox::readFile(sandbox.userFolder() / SettingsSandbox::kMerovinFile), "Path=/home/me\n");
    EXPECT_EQ(SettingsSandbox::readFile(sandbox.machineFolder() / SettingsSandbox::kMerovinFile), "Path=/opt/zarvel\n");
}

TEST(OsLib, RandomScalesStayInRangeAndReachTheEnds) {
    const OsLib_c osLib;
    os::seedRandom(2024);
    // Each extreme starts at the opposite end of its range, so the draws themselves have to move
    // it.
    float low01 = 1, high01 = 0, lowBi = 1, highBi = -1;
    for (int i = 0; i < (1 << 20); ++i) {
        const float u = osLib.random01();
        const float b = osLib.randomBipolar();
        ASSERT_TRUE(u >= 0.0f && u <= 1.0f) << u;
        ASSERT_TRUE(b >= -1.0f && b <= 1.0f) << b;
        low01 = std::min(low01, u);
        high01 = std::max(high01, u);
        lowBi = std::min(lowBi, b);
        highBi = std::max(highBi, b);
    }
    // Both ends are inclusive and must be hit exactly; about a million draws from a fixed seed
    // make that repeatable.
    EXPECT_EQ(low01, 0.0f);
    EXPECT_EQ(high01, 1.0f);
    EXPECT_EQ(lowBi, -1.0f);
    EXPECT_EQ(highBi, 1.0f);
}

TEST(OsLib, TimeAndDialogsGoThroughTheInstalledServices) {
    const OsLib_c osLib;
    os::ManualClock clock(5000);
    os::ScopedClockSource installedClock(clock);
    // The manual clock moves on by the 40 ms slept, from 5000 to 5040.
    osLib.sleep(40);
    EXPECT_EQ(osLib.milliseconds(), 5040u);

    testing_support::ScriptedNotifier notifier;
    notifier.queueAnswer(true);
    // A null text reaches the notifier as an empty string.
    osLib.errorBox("Zarvel", nullptr);
    EXPECT_TRUE(osLib.askYesNo("Replace?", "Zarvel"));
    ASSERT_EQ(notifier.errors().size(), 1u);
    EXPECT_EQ(notifier.errors()[0].title, "Zarvel");
    EXPECT_EQ(notifier.errors()[0].text, "");
    EXPECT_EQ(notifier.questions().at(0).text, "Replace?");
}

}  // namespace
