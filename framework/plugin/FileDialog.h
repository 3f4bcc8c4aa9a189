// The open, save and folder dialog of the plug-in, shown through the
// platform's file chooser (os::fileChooser; without a display it answers
// "cancelled"). Each dialog remembers the folder of its last choice in the
// settings store under its own value name, and starts there next time.
//
// The open editor's window owns the dialog: the chooser's window is kept
// above the host's window while it is open, and raise brings it to the
// front. begin shows it and returns at once; poll, from the user-interface
// side's idle, brings in the answer when the user has closed it (and has
// answered the overwrite question, which is asked without waiting, see
// os::Notifier::ask). run shows it and waits for the chooser.
//
// Threads: user-interface side only, never on the audio thread or under a
// layer's parameter lock (it answers "cancelled" on the audio thread). The
// process's current directory is neither read nor changed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/tools/OsLib.h"

class Synth;
namespace os {
class PendingFileChoice;
}

class FileDialog_c {
public:
    enum Mode { kOpen = 0, kSave = 1, kFolder = 2 };
    static constexpr int kMaxPatterns = 16;
    static constexpr const char* kOverwriteQuestion = "Overwrite existing file ?";

    explicit FileDialog_c(Synth* owner);
    virtual ~FileDialog_c();
    FileDialog_c(const FileDialog_c&) = delete;
    FileDialog_c& operator=(const FileDialog_c&) = delete;

    // The chosen path, or the empty text when cancelled, refused (a save over
    // an existing file answered "No"), too long for a path, without an owner
    // or a pattern. Valid until the next run or begin. Blocks until the user
    // has closed the dialog.
    virtual const std::string& run();
    // Shows the dialog without waiting for it; a dialog still open is closed
    // first. True while it is open (poll brings in the answer).
    bool begin();
    // True once the dialog begun last has closed, with chosenPath() the
    // answer as run gives it; never blocks.
    bool poll();
    // A dialog begun and not yet answered.
    bool isOpen() const { return pending_ != nullptr || asking_ != nullptr || answerWaiting_; }
    // Brings an open chooser's window to the front.
    void raise();
    // Closes an open dialog without an answer.
    void cancel();
    // The settings value that keeps the last folder; null keeps "FileDialog".
    virtual void setRegistryName(const char* name);

    void setTitle(const char* title) { title_ = title ? title : ""; }
    void setFilterDescription(const char* text) { description_ = text ? text : ""; }
    void setMode(int mode) { mode_ = mode; }
    // "*.MOD": the files with that extension; "*.*": any file. The default
    // extension of a save is the pattern from its third character on.
    void setPattern(const char* pattern) { pattern_ = pattern ? pattern : ""; }
    // Further patterns joined to the first (at most 16 in all).
    void setFurtherPatterns(const std::vector<std::string>& patterns) { furtherPatterns_ = patterns; }

    const std::string& title() const { return title_; }
    const std::string& filterDescription() const { return description_; }
    int mode() const { return mode_; }
    const std::string& pattern() const { return pattern_; }
    const std::string& registryName() const { return registryName_; }
    const std::string& lastFolder() const { return lastFolder_; }
    const std::string& chosenPath() const { return chosen_; }

private:
    // The extensions the chooser lists; empty for any file.
    std::vector<std::string> extensions() const;
    std::string defaultExtension() const;
    // The checks of a path the chooser answered; the overwrite question may
    // answer later.
    void accept(std::string path);
    // The path taken: the answer, and the remembered folder.
    void take(const std::string& path);

    Synth* owner_;
    OsLib_c osLib_;
    std::string title_ = "File Dialog";
    std::string description_ = "Any File";
    int mode_ = kOpen;
    std::string pattern_ = "*.*";
    std::vector<std::string> furtherPatterns_;
    std::string registryName_ = "FileDialog";
    std::string lastFolder_;
    bool lastFolderUnsaved_ = false;
    std::string chosen_;
    std::unique_ptr<os::PendingFileChoice> pending_;
    bool overwriteAsked_ = false;  // the open dialog asks before replacing a file
    // While the overwrite question waits for its answer: the question's
    // token (the answer finds it gone when the dialog was cancelled or
    // destroyed meanwhile).
    std::shared_ptr<bool> asking_;
    // The question was answered; the next poll reports the answer.
    bool answerWaiting_ = false;
};
