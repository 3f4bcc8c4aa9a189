// The desktop's file chooser on Linux: zenity or kdialog run as a child
// process with an argument vector, answered through a pipe that never
// blocks the editor. The choosers are the scripts of StubChooser.
#if !defined(_WIN32)

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/FileChooser.h"
#include "support/Eventually.h"
#include "support/ScriptedNotifier.h"
#include "support/StubChooser.h"

namespace {

using testing_support::EnvironmentScope;
using testing_support::StubChooser;
using Arguments = std::vector<std::string>;

// The owner handle is just a number here: request() casts it to a pointer and the argument tables
// expect it back in decimal after --attach. Changing it means changing each "4242" in those
// tables.
constexpr std::uintptr_t kOwner = 4242;

// Folder requests leave the extensions and the description empty, which is why the folder row of
// the argument table has no filter. The extension is given in upper case only, so the expected
// "*.fxp *.FXP" shows that the chooser code derives the other case itself.
os::FileChooserRequest request(os::FileChooserMode mode, const std::string& initial, bool owned) {
    os::FileChooserRequest r;
    r.mode = mode;
    r.title = "Import Multi Program";
    r.initialPath = initial;
    if (mode != os::FileChooserMode::Folder) {
        r.extensions = {"FXP"};
        r.filterDescription = "VSTi Standard FXP format";
    }
    r.ownerWindow = owned ? reinterpret_cast<void*>(kOwner) : nullptr;
    return r;
}

// Each mode of both choosers: the arguments it gets (folders open inside
// themselves, both cases of the extension, the editor's window as owner)
// and the answer it prints.
TEST(DesktopFileChooser, RunsTheDesktopsChooserWithItsArgumentsAndTakesTheAnswer) {
    // Both programs are present for every row, so it is the desktop variable set in the loop that
    // decides which one runs.
    StubChooser stub({"zenity", "kdialog"});
    const std::string folder = stub.folder();
    // The same initial folder is expected in two spellings: zenity gets it with a trailing slash,
    // kdialog without one. The filter differs as well: zenity takes one argument per filter, as
    // "name | patterns", while kdialog takes a single argument with "patterns|name" lines.
    const struct Case {
        const char* what;
        bool kde;
        os::FileChooserMode mode;
        bool owned;
        Arguments arguments;  // the program, then its arguments
    } cases[] = {
        {"zenity open",
         false,
         os::FileChooserMode::Open,
         true,
         {"zenity", "--file-selection", "--title=Import Multi Program", "--filename=" + folder + "/",
          "--file-filter=VSTi Standard FXP format | *.fxp *.FXP", "--file-filter=All files | *", "--attach=4242",
          "--modal"}},
        {"zenity save without owner",
         false,
         os::FileChooserMode::Save,
         false,
         {"zenity", "--file-selection", "--title=Import Multi Program", "--save", "--confirm-overwrite",
          "--filename=" + folder + "/", "--file-filter=VSTi Standard FXP format | *.fxp *.FXP",
          "--file-filter=All files | *"}},
        {"zenity folder",
         false,
         os::FileChooserMode::Folder,
         true,
         {"zenity", "--file-selection", "--title=Import Multi Program", "--directory", "--filename=" + folder + "/",
          "--attach=4242", "--modal"}},
        {"kdialog open on KDE",
         true,
         os::FileChooserMode::Open,
         true,
         {"kdialog", "--title", "Import Multi Program", "--getopenfilename", folder,
          "*.fxp *.FXP|VSTi Standard FXP format\n*|All files", "--attach", "4242"}},
        {"kdialog save on KDE",
         true,
         os::FileChooserMode::Save,
         false,
         {"kdialog", "--title", "Import Multi Program", "--getsavefilename", folder,
          "*.fxp *.FXP|VSTi Standard FXP format\n*|All files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentScope desktop("XDG_CURRENT_DESKTOP", c.kde ? std::optional<std::string>("KDE") : std::nullopt);
        const std::string program = c.arguments.front();
        // The stub lives through all rows and its record of runs keeps growing, so each row
        // compares against the count before it. The rows without an owner must also add exactly
        // one run.
        const std::size_t before = stub.runs(program).size();
        // Spaces, an ampersand, an apostrophe and double quotes would be changed or split by a
        // shell. The path has to come back byte for byte, less only the newline that ends the
        // answer.
        const std::string answer = "/home/player/Pads & Drones/it's \"new\".fxp";
        stub.answer(answer + "\n");
        std::string chosen;
        ASSERT_TRUE(os::systemFileChooser().run(request(c.mode, folder, c.owned), chosen));
        EXPECT_EQ(chosen, answer);
        const auto runs = stub.runs(program);
        ASSERT_EQ(runs.size(), before + 1);
        // The first entry of the row names the program and is skipped, as the stub records only
        // what follows it.
        EXPECT_EQ(runs.back(), Arguments(c.arguments.begin() + 1, c.arguments.end()));
    }
    EXPECT_TRUE(os::systemFileChooser().confirmsOverwrite());
}

// Cancel, answers that are no single absolute path, and a chooser that
// refuses the options newer ones lack (it runs again without them).
TEST(DesktopFileChooser, AnswersThatAreNoChoice) {
    StubChooser stub;
    // Exit status and text must both be right. A valid path with status 1 is still a cancel, and
    // with status 0 "/a.fxp" is refused for its missing newline while "/a.fxp\n" is taken.
    const struct Case {
        const char* what;
        const char* output;
        int status;
        bool chosen;
    } cases[] = {
        {"cancelled", "", 1, false},         {"cancelled with text", "/a.fxp\n", 1, false},
        {"relative", "a.fxp\n", 0, false},   {"two lines", "/a.fxp\n/b.fxp\n", 0, false},
        {"no line end", "/a.fxp", 0, false}, {"chosen", "/a.fxp\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub.answer(c.output);
        stub.exitWith(c.status);
        // The preset text shows that a run returning false leaves the caller's string alone.
        std::string chosen = "kept";
        EXPECT_EQ(os::systemFileChooser().run(request(os::FileChooserMode::Open, "", true), chosen), c.chosen);
        EXPECT_EQ(chosen, c.chosen ? "/a.fxp" : "kept");
    }

    stub.refuseNewerOptions();
    stub.answer("/b.fxp\n");
    stub.exitWith(0);
    const std::size_t before = stub.runs("zenity").size();
    std::string chosen;
    ASSERT_TRUE(os::systemFileChooser().run(request(os::FileChooserMode::Save, "", true), chosen));
    EXPECT_EQ(chosen, "/b.fxp");
    const auto runs = stub.runs("zenity");
    // One request gives two recorded runs: the refused one at index before and the retry at before
    // + 1. The retry has dropped --confirm-overwrite, --attach and --modal, although the request
    // is a save with an owner, but keeps the title and the filters.
    ASSERT_EQ(runs.size(), before + 2);
    EXPECT_EQ(runs[before + 1],
              (Arguments{"--file-selection", "--title=Import Multi Program", "--save",
                         "--file-filter=VSTi Standard FXP format | *.fxp *.FXP", "--file-filter=All files | *"}));
}

// An open chooser keeps nobody waiting: poll answers "not yet" until the
// user closes it; a choice dropped while open ends its chooser.
TEST(DesktopFileChooser, OpenChooserNeverBlocksAndEndsWithItsChoice) {
    StubChooser stub;
    stub.answer("/c.fxp\n");
    // The hold is set before the start; otherwise the script could answer and exit before the
    // first poll.
    stub.hold(true);
    std::unique_ptr<os::PendingFileChoice> choice =
        os::systemFileChooser().start(request(os::FileChooserMode::Open, "", true));
    ASSERT_NE(choice, nullptr);
    // Waiting for the script's pid makes the two polls below test a chooser that is really open,
    // not one still being launched.
    ASSERT_TRUE(eventually([&] { return stub.lastPid("zenity") > 0; }));
    EXPECT_FALSE(choice->poll());
    EXPECT_FALSE(choice->poll());
    stub.hold(false);
    // The result is read only after poll has returned true.
    ASSERT_TRUE(eventually([&] { return choice->poll(); }));
    std::string chosen;
    EXPECT_TRUE(choice->result(chosen));
    EXPECT_EQ(chosen, "/c.fxp");

    stub.hold(true);
    // Until the second script reports itself, lastPid may still give the first chooser's pid. That
    // process has already ended, so probing it below would pass without testing anything.
    const int previous = stub.lastPid("zenity");
    choice = os::systemFileChooser().start(request(os::FileChooserMode::Open, "", true));
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(eventually([&] { return stub.lastPid("zenity") > 0 && stub.lastPid("zenity") != previous; }));
    const int pid = stub.lastPid("zenity");
    choice.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that has
    // not been waited for still exists as a zombie, so ESRCH requires reset() to have both ended
    // and reaped it by the time it returns.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// Without a chooser installed the user learns what to install; without a
// display nothing opens and nothing is said.
TEST(DesktopFileChooser, MissingChooserNamesWhatToInstall) {
    // Declared ahead of both halves, so one list collects the errors of the whole test.
    testing_support::ScriptedNotifier notifier;
    StubChooser none(std::vector<std::string>{});
    EXPECT_EQ(os::systemFileChooser().start(request(os::FileChooserMode::Open, "", true)), nullptr);
    ASSERT_EQ(notifier.errors().size(), 1u);
    EXPECT_NE(notifier.errors()[0].text.find("zenity"), std::string::npos);
    EXPECT_NE(notifier.errors()[0].text.find("kdialog"), std::string::npos);

    // A chooser can be found again from here on, which leaves the absent display as the only
    // reason for the null result.
    StubChooser stub;
    EnvironmentScope noX("DISPLAY", std::nullopt);
    EnvironmentScope noWayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_EQ(os::systemFileChooser().start(request(os::FileChooserMode::Open, "", true)), nullptr);
    EXPECT_TRUE(stub.runs("zenity").empty());
    // The count is still the one error from the first half, so the second start added none.
    EXPECT_EQ(notifier.errors().size(), 1u);
}

}  // namespace

#endif  // !_WIN32
