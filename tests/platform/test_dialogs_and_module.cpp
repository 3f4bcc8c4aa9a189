/*
 * Checks the notifier, the file chooser and the module path lookup as a test program without a
 * desktop sees them. With nothing installed, questions are answered no and a file choice is
 * cancelled. Constructing a scripted notifier or chooser puts it behind os::notifier() or
 * os::fileChooser(), where it hands out queued answers and records what it was asked. The notifier
 * test also checks that leaving the scope brings the headless one back.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/os/FileChooser.h"
#include "platform/os/ModuleFolder.h"
#include "platform/os/Notifier.h"
#include "support/ScriptedNotifier.h"

namespace {

TEST(Notifier, HeadlessDefaultPrintsAndAnswersNo) {
    testing::internal::CaptureStderr();
    os::notifier().errorBox("Zarvel", "Cannot open bank");
    // The parameter order differs between the two calls: errorBox takes the title first, askYesNo
    // the text first. Both are printed as "title: text".
    const bool answer = os::notifier().askYesNo("Overwrite file?", "Save");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(answer);
    EXPECT_NE(printed.find("Zarvel: Cannot open bank\n"), std::string::npos);
    EXPECT_NE(printed.find("Save: Overwrite file?"), std::string::npos);
}

TEST(Notifier, ScriptedNotifierIsInstalledForItsLifetime) {
    {
        testing_support::ScriptedNotifier scripted;
        scripted.queueAnswer(true);
        os::notifier().errorBox("T", "E");
        EXPECT_TRUE(os::notifier().askYesNo("Q1", "T"));
        EXPECT_FALSE(os::notifier().askYesNo("Q2", "T"));  // queue empty: default answer
        ASSERT_EQ(scripted.errors().size(), 1u);
        EXPECT_EQ(scripted.errors()[0].text, "E");
        ASSERT_EQ(scripted.questions().size(), 2u);
        EXPECT_EQ(scripted.questions()[1].text, "Q2");
    }
    // The capture only keeps the headless question out of the test's output; its text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(os::notifier().askYesNo("Q", "T"));  // headless again
    testing::internal::GetCapturedStderr();
}

TEST(FileChooser, HeadlessCancelsAndScriptedAnswers) {
    os::FileChooserRequest request;
    request.mode = os::FileChooserMode::Save;
    request.extensions = {"fxp"};
    std::string path = "kept";
    EXPECT_FALSE(os::headlessFileChooser().run(request, path));
    EXPECT_EQ(path, "kept");

    testing_support::ScriptedFileChooser scripted;
    scripted.queueChoice("/tmp/a.fxp");
    EXPECT_TRUE(os::fileChooser().run(request, path));
    EXPECT_EQ(path, "/tmp/a.fxp");
    // The single queued choice is used up, so this run counts as cancelled, yet it is still
    // recorded as the second request.
    EXPECT_FALSE(os::fileChooser().run(request, path));
    ASSERT_EQ(scripted.requests().size(), 2u);
    EXPECT_EQ(scripted.requests()[0].mode, os::FileChooserMode::Save);
}

TEST(ModuleFolder, FindsTheBinaryHoldingThisCode) {
    // The engine is linked statically into this test program.
    namespace fs = std::filesystem;
    const std::string path = os::modulePath();
    ASSERT_FALSE(path.empty());
    // Comparing fs::path objects looks at their text, not at the files, so modulePath() must
    // already return the resolved path that canonical() gives for the /proc link.
    EXPECT_EQ(fs::path(path), fs::canonical("/proc/self/exe"));
    const std::string folder = os::moduleFolder();
    EXPECT_EQ(fs::path(folder), fs::path(path).parent_path());
    EXPECT_NE(folder.back(), '/');
}

}  // namespace
