// zarvel-wintest as a user runs it: its usage, and (with an X display, as
// scripts/x11-tests.sh gives) a click on one of the product editor's menus,
// after which the host must get its user-interface thread back.
#include <gtest/gtest.h>

#include <string>

#include "product/editor/VesprainLayout.h"
#include "tests/tools/HostTestSupport.h"
#include "tools/wintest/WindowHost.h"

namespace {

namespace layout = vesprain_layout;

hosttest::ToolResult runWintest(const hosttest::TempDir& dir, const std::vector<std::string>& arguments) {
    return hosttest::runProgram(ZARVEL_WINTEST_TOOL, dir, arguments,
                                {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"),
                                 "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
}

TEST(WintestTool, HelpPrintsTheUsage) {
    hosttest::TempDir dir;
    const hosttest::ToolResult help = runWintest(dir, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: zarvel-wintest <plugin library>", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--click X,Y"), std::string::npos) << help.out;
    const hosttest::ToolResult bad = runWintest(dir, {"--cycles"});
    EXPECT_EQ(bad.exitCode, 2) << bad.err;
    EXPECT_EQ(bad.err.rfind("usage: zarvel-wintest", 0), 0u) << bad.err;
}

// The click opens the menu's list. Whether the plug-in lets the host's
// user-interface thread go meanwhile (a list that lives across idle calls)
// or keeps it in a loop of its own until a choice, the run ends: in the
// second case the tool frees the thread with a press outside the list, says
// so and fails.
TEST(X11WindowTool, AClickOnAMenuEndsAndAHeldThreadIsReported) {
    if (!wintest::WindowHost().connected()) GTEST_SKIP() << "no X display";
    // The glide menu (tag 507): a point inside its bitmap, from its corner.
    const layout::Rect menu = layout::glideControls()[1].rect;
    ASSERT_EQ(layout::glideControls()[1].tag, 507);
    hosttest::TempDir dir;
    const std::string at = std::to_string(menu.left + 8) + "," + std::to_string(menu.top + 6);
    const hosttest::ToolResult run = runWintest(dir, {ZARVEL_PLUGIN_PATH, "--idle-ms", "200", "--click", at});
    const bool held = run.err.find("held the host's user-interface thread") != std::string::npos;
    EXPECT_EQ(run.exitCode, held ? 1 : 0) << run.out << run.err;
    EXPECT_NE(run.out.find("after the click: editor window"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("X errors: 0"), std::string::npos) << run.out;
}

}  // namespace
