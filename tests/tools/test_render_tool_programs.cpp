// Host programs through the built plug-in in the render tool: the factory
// bank folder beside the library is what a host lists, selects and names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/plugin/FxpFile.h"
#include "platform/os/ThreadRole.h"
#include "product/Vesprain.h"
#include "support/ScriptedNotifier.h"
#include "support/SettingsSandbox.h"
#include "support/TestHost.h"
#include "tests/tools/HostTestSupport.h"
#include "tools/render/CommandLine.h"

namespace {

constexpr int kSpreadEntry = 64;  // "Osc 1 Spread" of the current layer

// The host parameter display of a spread value, as the plug-in shows it.
std::string spreadDisplay(Vesprain_c& synth, int spread) {
    synth.layerGlobalPart().setInt(0, VesprainGlo_c::kSpread0, spread);
    char text[vst::kVstMaxParamStrLen + 1] = {};
    synth.getParameterDisplay(kSpreadEntry, text);
    return text;
}

TEST(RenderToolPrograms, ThePresetFolderBesideThePluginIsTheHostsPrograms) {
    hosttest::TempDir dir;
    const std::filesystem::path library = dir.file("Zarvel2.so");
    std::filesystem::copy_file(ZARVEL_PLUGIN_PATH, library);
    const std::filesystem::path bank = std::filesystem::path(dir.file("Zarvel3Banks")) / "Ambient Sounds";
    std::filesystem::create_directories(bank);

    // Two layer programs told apart by their spread.
    std::string secondDisplay, lowestDisplay;
    {
        testing_support::SettingsSandbox settings;
        TestHost host;
        TestHostScope scope(host);
        testing_support::ScriptedNotifier notifier;
        os::ThreadRoleScope role(os::ThreadRole::UserInterface);
        Vesprain_c maker(&TestHost::callback);
        maker.resume();
        for (const auto& [name, spread] : {std::pair<const char*, int>{"First Light", 700}, {"Second Wind", 3100}}) {
            const std::string shown = spreadDisplay(maker, spread);
            if (spread == 3100) secondDisplay = shown;
            void* data = nullptr;
            const int size = maker.getLayerProgramChunk(0, &data);
            ASSERT_GT(size, 0);
            const std::string path = (bank / (std::string(name) + ".fxp")).string();
            ASSERT_EQ(FxpFile_c::write(path.c_str(), Vesprain_c::kUniqueId, name, data, size), FxpFile_c::Result::kOk);
        }
        EXPECT_NE(spreadDisplay(maker, 700), secondDisplay);
        maker.setParameter(kSpreadEntry, 0.0f);
        char text[vst::kVstMaxParamStrLen + 1] = {};
        maker.getParameterDisplay(kSpreadEntry, text);
        lowestDisplay = text;
        EXPECT_NE(lowestDisplay, secondDisplay);
        maker.close();
    }

    // The library given by a relative path, as hosts may load it: the
    // folder beside it is still found.
    const hosttest::ToolResult run = hosttest::runTool(
        dir,
        {"--plugin", std::filesystem::relative(library).string(), "--out", dir.file("out.wav"), "--tail", "0",
         "--list-programs", "--program", "1", "--show-parameter", std::to_string(kSpreadEntry)},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("program 0 \"First Light\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 1 \"Second Wind\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 2 \"empty\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("program 127 \"empty\"\n"), std::string::npos) << run.out;
    // effSetProgram loaded the second file: its name and its sound.
    EXPECT_NE(run.out.find("current program 1 \"Second Wind\"\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("parameter 64 Osc 1 Spread = " + secondDisplay + " "), std::string::npos) << run.out;

    // A value given on the command line holds on top of the selected program.
    const hosttest::ToolResult set = hosttest::runTool(
        dir,
        {"--plugin", library.string(), "--out", dir.file("set.wav"), "--tail", "0", "--program", "1", "--parameter",
         std::to_string(kSpreadEntry) + "=0", "--show-parameter", std::to_string(kSpreadEntry)},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.out.find("parameter 64 Osc 1 Spread = " + lowestDisplay + " "), std::string::npos) << set.out;

    // Without --program the value holds on top of the program the plug-in
    // loads (the first of the folder).
    const hosttest::ToolResult loaded = hosttest::runTool(
        dir,
        {"--plugin", library.string(), "--out", dir.file("loaded.wav"), "--tail", "0", "--parameter",
         std::to_string(kSpreadEntry) + "=0", "--show-parameter", std::to_string(kSpreadEntry)},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("parameter 64 Osc 1 Spread = " + lowestDisplay + " "), std::string::npos) << loaded.out;

    // Quiet: the same selection, nothing printed.
    const hosttest::ToolResult quiet = hosttest::runTool(
        dir, {"--plugin", library.string(), "--out", dir.file("quiet.wav"), "--tail", "0", "--program", "1", "--quiet"},
        {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"), "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
}

// The factory bank's first multi draws random numbers (analog drift, noise):
// renders with the same seed are the same file, a render seeded otherwise
// is not; without a seed a render repeats too, and "random" seeds from the
// clock.
TEST(RenderToolPrograms, RendersWithTheSameSeedRepeat) {
    hosttest::TempDir dir;
    const std::vector<std::string> environment = {"ZARVEL_SETTINGS_DIR=" + dir.file("settings"),
                                                  "ZARVEL_MACHINE_SETTINGS_DIR=" + dir.file("machine")};
    const auto render = [&](const std::string& name, const char* seed) {
        std::vector<std::string> arguments = {"--plugin", ZARVEL_PLUGIN_PATH, "--out", dir.file(name), "--tail",
                                              "0.2",      "--quiet"};
        if (seed) arguments.insert(arguments.end(), {"--seed", seed});
        const hosttest::ToolResult run = hosttest::runTool(dir, arguments, environment);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::ifstream in(dir.file(name), std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::vector<char> first = render("a.wav", "7");
    ASSERT_GT(first.size(), 1000u);
    EXPECT_EQ(render("b.wav", "7"), first);
    EXPECT_NE(render("c.wav", "8"), first);
    const std::vector<char> unseeded = render("d.wav", nullptr);
    EXPECT_EQ(render("e.wav", nullptr), unseeded);
    EXPECT_NE(render("f.wav", "random"), render("g.wav", "random"));
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--seed", "-1"}).options);
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--seed", "4294967296"}).options);
}

TEST(RenderToolPrograms, ParsesTheProgramOptions) {
    const vsthost::ParsedCommandLine parsed =
        vsthost::parseCommandLine({"--plugin", "p.so", "--list-programs", "--program", "3", "--show-parameter=64"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->listPrograms);
    EXPECT_EQ(parsed.options->program, 3);
    EXPECT_EQ(parsed.options->parameter, 64);
    for (const char* bad : {"-1", "x", ""}) {
        const vsthost::ParsedCommandLine refused = vsthost::parseCommandLine({"--plugin", "p.so", "--program", bad});
        EXPECT_FALSE(refused.options) << bad;
    }
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--list-programs=1"}).options);
    // Listings with --quiet would show nothing: refused.
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--quiet", "--list-programs"}).options);
    EXPECT_FALSE(vsthost::parseCommandLine({"--plugin", "p.so", "--show-parameter", "3", "--quiet"}).options);
}

}  // namespace
