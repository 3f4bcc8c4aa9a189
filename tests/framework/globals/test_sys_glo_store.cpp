// SysGlo_c's mirror in the settings store: load, write on change, the value
// that must be kept, and changes made where the store must not be touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/globals/SysGlo.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/TypeId.h"
#include "framework/tools/OsLib.h"
#include "platform/os/SettingsStore.h"
#include "platform/os/ThreadRole.h"
#include "support/SettingsSandbox.h"

namespace {

using testing_support::SettingsSandbox;
using G = SysGlo_c;

constexpr const char* kValueName = "Zarvel3SysGlo";
constexpr const char* kAbsent = "<absent>";

std::string hexOf(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

// The text with its first occurrence of what lowered to lower case.
std::string lowerFirst(std::string text, const std::string& what) {
    const std::size_t at = text.find(what);
    if (at == std::string::npos) return text;
    for (std::size_t i = at; i < at + what.size(); ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    return text;
}

// A part chunk assembled entry by entry (little-endian words).
class ChunkBuilder {
public:
    explicit ChunkBuilder(const char (&typeId)[5]) {
        word(typeIdOf(typeId));
        word(0);  // block size, filled in by bytes()
        word(0);  // order
    }
    ChunkBuilder& word(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // A text or list entry: padded length, then the text, its zero and padding.
    ChunkBuilder& text(const std::string& s) {
        const auto padded = static_cast<std::int32_t>((s.size() + 1 + 3) / 4 * 4);
        word(padded);
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.resize(bytes_.size() + static_cast<std::size_t>(padded) - s.size(), 0);
        return *this;
    }
    ChunkBuilder& blockSize(std::int32_t size) {
        forcedSize_ = size;
        return *this;
    }
    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out = bytes_;
        const auto size =
            static_cast<std::uint32_t>(forcedSize_ >= 0 ? forcedSize_ : static_cast<std::int32_t>(out.size()));
        for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(size >> (8 * i));
        return out;
    }

private:
    std::vector<unsigned char> bytes_;
    std::int32_t forcedSize_ = -1;
};

// Every entry of the system settings in order, with the given list cells.
std::vector<unsigned char> systemSettingsChunk(const char (&typeId)[5], const char* knob, const char* font) {
    ChunkBuilder b(typeId);
    b.word(200).text("").text(knob).word(0).word(1).text("EqPow").word(1).text(font);
    b.text("").text("").word(0).text("").text("").word(0).word(0).word(0);
    return b.bytes();
}

class SysGloStoreTest : public ::testing::Test {
protected:
    static std::unique_ptr<SysGlo_c> makeSettings() {
        auto part = std::make_unique<SysGlo_c>("Zarvel3");
        ParaSet_c* slot = nullptr;
        part->defineGlobalParameters(&slot);
        return part;
    }

    static std::string storedText() {
        std::string value;
        return os::readSetting(OsLib_c::kRegistryKey, kValueName, value) == os::SettingsRead::Found ? value : kAbsent;
    }

    static void store(const std::string& text) {
        ASSERT_TRUE(os::writeSetting(OsLib_c::kRegistryKey, kValueName, text));
    }

    static std::string chunkHex(const SysGlo_c& part) {
        std::vector<unsigned char> block(static_cast<std::size_t>(part.getChunkSize(0)));
        part.writeChunk(block.data(), static_cast<int>(block.size()), 0);
        return hexOf(block);
    }

    SettingsSandbox sandbox;
    os::ThreadRoleScope userInterface{os::ThreadRole::UserInterface};
};

TEST_F(SysGloStoreTest, FontColorChangeIsStoredAtOnceAndLoadedByANewObject) {
    auto first = makeSettings();
    EXPECT_FALSE(first->loadFromRegistry());
    EXPECT_FALSE(first->isStoreBlocked());
    EXPECT_EQ(storedText(), kAbsent);

    first->setFromText(0, G::kFontColor, "White   ");
    EXPECT_EQ(first->getInt(0, G::kFontColor), 2);
    EXPECT_EQ(storedText(), chunkHex(*first));
    // The value just written is this object's own: the next change must not
    // load it back over itself.
    first->setFromText(0, G::kFontColor, "LightRed");
    EXPECT_EQ(first->getInt(0, G::kFontColor), 1);
    EXPECT_EQ(storedText(), chunkHex(*first));
    first->setFromText(0, G::kFontColor, "White   ");

    auto second = makeSettings();
    EXPECT_EQ(second->getInt(0, G::kFontColor), 0);
    EXPECT_TRUE(second->loadFromRegistry());
    EXPECT_TRUE(second->isLoaded());
    EXPECT_EQ(second->getInt(0, G::kFontColor), 2);
}

TEST_F(SysGloStoreTest, ChangeBeforeTheFirstLoadCannotStoreDefaults) {
    auto writer = makeSettings();
    writer->setFromText(0, G::kFontColor, "White   ");
    const std::string stored = storedText();

    auto late = makeSettings();
    late->setSwitch(0, G::kPadVelocity, false);  // nothing loaded yet: loads first
    EXPECT_TRUE(late->isLoaded());
    EXPECT_EQ(late->getInt(0, G::kFontColor), 2);
    EXPECT_EQ(storedText(), chunkHex(*late));
    EXPECT_EQ(storedText(), stored);
}

TEST_F(SysGloStoreTest, SecondChangeAfterTheFirstStoreIsKept) {
    auto part = makeSettings();
    EXPECT_FALSE(part->loadFromRegistry());  // nothing stored yet
    part->setFromText(0, G::kDefaultPresetPath, "/banks/Warm/Soft.fxp");
    part->setFromText(0, G::kDefaultPresetPath, "/banks/Cold/Ice.fxp");
    std::string path;
    part->getTextString(0, G::kDefaultPresetPath, path);
    EXPECT_EQ(path, "/banks/Cold/Ice.fxp");
    EXPECT_EQ(storedText(), chunkHex(*part));
}

struct StoredValueCase {
    const char* label;
    std::string text;
    int knob;  // "Cir/Lin Knob Movement" after the load
    int font;  // "Font Color" after the load
};

void PrintTo(const StoredValueCase& c, std::ostream* out) { *out << c.label; }

class SysGloStoredValueTest : public SysGloStoreTest, public ::testing::WithParamInterface<StoredValueCase> {};

// Whatever a stored value holds, it is read as far as the chunk reader takes
// it (entries by order, whatever the type id; a refused chunk leaves the
// defaults), and the next change stores the object's values. A damaged value
// must not keep every later change from being saved.
TEST_P(SysGloStoredValueTest, LoadsWhatItCanAndTheNextChangeWrites) {
    const StoredValueCase& c = GetParam();
    store(c.text);
    auto part = makeSettings();
    EXPECT_TRUE(part->loadFromRegistry());
    EXPECT_TRUE(part->isLoaded());
    EXPECT_FALSE(part->isStoreBlocked());
    EXPECT_EQ(part->getInt(0, G::kKnobMovement), c.knob);
    EXPECT_EQ(part->getInt(0, G::kFontColor), c.font);
    EXPECT_TRUE(part->isOn(0, G::kPadVelocity));

    part->setSwitch(0, G::kNoteDisplayType, true);
    EXPECT_TRUE(part->isOn(0, G::kNoteDisplayType));
    EXPECT_EQ(storedText(), chunkHex(*part));
    part->setSwitch(0, G::kNoteDisplayType, false);
    EXPECT_EQ(storedText(), chunkHex(*part));
}

const std::string kLightRedChunk = hexOf(systemSettingsChunk("SYPS", "Circular", "LightRed"));

INSTANTIATE_TEST_SUITE_P(
    StoredValues, SysGloStoredValueTest,
    ::testing::Values(
        StoredValueCase{"ChunkOfAnotherTypeReadsByOrder", hexOf(systemSettingsChunk("SYG0", "Circular", "White   ")),
                        0, 2},
        StoredValueCase{"ShortChunkReadsItsEntries",
                        hexOf(ChunkBuilder("SYPS").word(200).text("").text("Circular").bytes()), 0, 0},
        // 'L' (4C) written "4c" reads 0x40: "@ightRed" names no entry.
        StoredValueCase{"LowerCaseDigitsReadAsZero", lowerFirst(kLightRedChunk, "4C69676874"), 0, 0},
        StoredValueCase{"UpperCaseChunk", kLightRedChunk, 0, 1},
        StoredValueCase{"ShorterThanAHeader", "5359505300000000", 1, 0},
        StoredValueCase{"OddLengthHex", "ABC", 1, 0},
        StoredValueCase{"TrailingCharactersReadAsAnotherByte",
                        hexOf(systemSettingsChunk("SYPS", "Circular", "White   ")) + "ZZ", 0, 2},
        StoredValueCase{"EmptyValue", "", 1, 0},
        StoredValueCase{"TextRunsPastTheBlock", hexOf(ChunkBuilder("SYPS").word(200).word(64).word(0).bytes()), 1,
                        0},
        StoredValueCase{"BlockSizeBeyondTheData",
                        hexOf(ChunkBuilder("SYPS").word(200).text("").text("Circular").blockSize(200).bytes()), 1,
                        0}),
    [](const ::testing::TestParamInfo<StoredValueCase>& info) { return std::string(info.param.label); });

TEST_F(SysGloStoreTest, UnreadableValueIsKeptUntilItBecomesAbsent) {
    // The user store has no value and the machine store cannot be read.
    const std::filesystem::path machineFile = sandbox.machineFolder() / SettingsSandbox::kMerovinFile;
    std::filesystem::create_directories(machineFile);
    const std::filesystem::path userFile = sandbox.userFolder() / SettingsSandbox::kMerovinFile;

    auto part = makeSettings();
    EXPECT_FALSE(part->loadFromRegistry());
    EXPECT_TRUE(part->isStoreBlocked());
    part->setFromText(0, G::kFontColor, "White   ");
    EXPECT_EQ(part->getInt(0, G::kFontColor), 2);
    EXPECT_FALSE(std::filesystem::exists(userFile));

    // Absent now: the next change loads again, finds nothing and writes.
    std::filesystem::remove(machineFile);
    part->setFromText(0, G::kFontColor, "LightRed");
    EXPECT_FALSE(part->isStoreBlocked());
    EXPECT_EQ(storedText(), chunkHex(*part));
}

// Off the user-interface side (the audio thread, a host's automation thread)
// a change touches no file: it is only marked, and the flush on the
// user-interface side writes it.
TEST_F(SysGloStoreTest, ChangeOffTheUserInterfaceSideIsOnlyMarkedUntilTheFlush) {
    struct Case {
        os::ThreadRole role;
        const char* font;
        int value;
    };
    for (const Case& c : {Case{os::ThreadRole::Audio, "White   ", 2}, Case{os::ThreadRole::Other, "LightRed", 1}}) {
        SCOPED_TRACE(c.font);
        const std::string before = storedText();
        auto part = makeSettings();
        part->loadFromRegistry();
        {
            os::ThreadRoleScope elsewhere(c.role);
            part->setFromText(0, G::kFontColor, c.font);
            EXPECT_EQ(part->getInt(0, G::kFontColor), c.value);
            EXPECT_TRUE(part->isDirty());
            EXPECT_FALSE(part->flushToRegistry());  // refused here
            EXPECT_TRUE(part->isDirty());
        }
        EXPECT_EQ(storedText(), before);

        EXPECT_TRUE(part->flushToRegistry());
        EXPECT_FALSE(part->isDirty());
        EXPECT_EQ(storedText(), chunkHex(*part));
        EXPECT_TRUE(part->flushToRegistry());  // nothing pending

        auto reader = makeSettings();
        {
            os::ThreadRoleScope audio(os::ThreadRole::Audio);
            EXPECT_FALSE(reader->loadFromRegistry());  // no file access on the audio thread
            EXPECT_FALSE(reader->isLoaded());
        }
        EXPECT_TRUE(reader->loadFromRegistry());
        EXPECT_EQ(reader->getInt(0, G::kFontColor), c.value);
    }
}

// The plug-in's rule keeps the store out of parameter writes on the
// user-interface side too: such a change waits for the flush.
TEST_F(SysGloStoreTest, WriteNowRuleDefersChangesTheSideWouldAllow) {
    static bool allowed;
    allowed = false;
    auto part = makeSettings();
    part->setWriteNowRule([] { return allowed; });
    part->setFromText(0, G::kFontColor, "LightRed");
    EXPECT_TRUE(part->isDirty());
    EXPECT_EQ(storedText(), kAbsent);
    allowed = true;
    EXPECT_TRUE(part->flushToRegistry());
    EXPECT_EQ(storedText(), chunkHex(*part));
}

}  // namespace
