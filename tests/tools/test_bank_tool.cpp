// zarvel-bankgen, run as a user runs it, into a folder of its own: it writes
// every multi of the factory bank, replaces older files only with complete
// new ones, and refuses what is not a folder. (scripts/test.sh compares the
// bank it writes with resources/ byte for byte.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/plugin/FxpFile.h"
#include "tests/tools/HostTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const fs::path kFactoryBank = fs::path(ZARVEL_SOURCE_DIR) / "resources" / "Zarvel3Banks" / "Ambient Sounds";

hosttest::ToolResult runBankTool(const hosttest::TempDir& dir, const std::string& argument) {
    return hosttest::runProgram(ZARVEL_BANKGEN_TOOL, dir, {argument},
                                {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"),
                                 "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
}

TEST(BankTool, WritesTheWholeBankAndReplacesOlderFilesOnlyWithNewOnes) {
    hosttest::TempDir dir;
    const fs::path bank = fs::path(dir.file("bank")) / "Ambient Sounds";
    const std::vector<std::string> names = namesIn(kFactoryBank);
    ASSERT_EQ(names.size(), 16u);
    fs::create_directories(bank);
    // An older file of the bank, and a file that is not the bank's.
    dir.write("bank/Ambient Sounds/" + names[0], {'o', 'l', 'd'});
    dir.write("bank/Ambient Sounds/Mine.fxp", {'m', 'i', 'n', 'e'});

    const hosttest::ToolResult run = runBankTool(dir, bank.string());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::vector<std::string> expected = names;
    expected.push_back("Mine.fxp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(bank), expected);  // nothing left beside them
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string written = hosttest::slurp((bank / name).string());
        ASSERT_GT(written.size(), static_cast<std::size_t>(FxpFile_c::kHeaderBytes));
        EXPECT_EQ(written.substr(0, 4), "CcnK");
        EXPECT_NE(run.out.find("wrote " + (bank / name).string()), std::string::npos) << run.out;
    }
    EXPECT_EQ(hosttest::slurp((bank / "Mine.fxp").string()), "mine");

    // A file of the bank that cannot be replaced (a folder has its name) is
    // left as it is, and the run says so and fails; the others are written.
    fs::remove(bank / names.back());
    fs::create_directory(bank / names.back());
    fs::remove(bank / names[0]);
    const hosttest::ToolResult blocked = runBankTool(dir, bank.string());
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find(names.back() + ": the multi save wrote nothing"), std::string::npos) << blocked.err;
    EXPECT_TRUE(fs::is_directory(bank / names.back()));
    EXPECT_TRUE(fs::is_regular_file(bank / names[0]));
}

TEST(BankTool, RefusesAFileGivenForTheFolder) {
    hosttest::TempDir dir;
    const std::string file = dir.write("not a folder.fxp", {'k', 'e', 'e', 'p'});
    const hosttest::ToolResult run = runBankTool(dir, file);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("is not a folder"), std::string::npos) << run.err;
    EXPECT_EQ(hosttest::slurp(file), "keep");
}

}  // namespace
