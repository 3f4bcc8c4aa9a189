// File and folder choosers. The installed FileChooser shows the dialog;
// without one, the system's: on Windows the common file dialogs (and the
// folder browser) when the session is interactive; on Linux the desktop's
// chooser (zenity or kdialog, run as a child process) when there is a
// display; else the headless chooser, which answers "cancelled". Chosen
// paths are UTF-8 with '/' separators. Never call on the audio thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace os {

enum class FileChooserMode { Open, Save, Folder };

struct FileChooserRequest {
    FileChooserMode mode = FileChooserMode::Open;
    std::string title;
    std::string initialPath;              // file or folder to start from; may be empty
    std::vector<std::string> extensions;  // without the dot, e.g. "fxp"; empty: any file
    std::string filterDescription;        // names the extensions' filter, e.g. "TUN format"
    // The native window the dialog belongs to: the editor's top-level
    // window id on X11, the editor's HWND on Windows; null for none.
    void* ownerWindow = nullptr;
};

// A chooser that stays open while its caller goes on. Poll it from the
// user-interface side until it answers; destroying it before closes the
// chooser.
class PendingFileChoice {
public:
    virtual ~PendingFileChoice() = default;
    // True once the chooser has closed; never blocks.
    virtual bool poll() = 0;
    // Returns once the chooser has closed.
    virtual void wait() = 0;
    // Once closed: true with chosenPath set when the user chose.
    virtual bool result(std::string& chosenPath) const = 0;
    // The process that shows the chooser's window (a desktop chooser run as
    // a child process), or 0 when there is none of its own.
    virtual long processId() const { return 0; }
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Blocks until the user closes the dialog. True with chosenPath set when
    // the user chose; false when cancelled (chosenPath then unchanged).
    virtual bool run(const FileChooserRequest& request, std::string& chosenPath) = 0;
    // Shows the dialog and answers at once: a choice to poll, or none when
    // no dialog could be shown (the same as cancelled). This one runs `run`
    // to its end and answers the finished choice.
    virtual std::unique_ptr<PendingFileChoice> start(const FileChooserRequest& request);
    // True when the dialog itself asks before a save replaces an existing
    // file, so that its caller need not ask again.
    virtual bool confirmsOverwrite() const { return false; }
};

// A choice known from the start.
class FinishedFileChoice final : public PendingFileChoice {
public:
    FinishedFileChoice(bool chosen, std::string path) : chosen_(chosen), path_(std::move(path)) {}
    bool poll() override { return true; }
    void wait() override {}
    bool result(std::string& chosenPath) const override {
        if (chosen_) chosenPath = path_;
        return chosen_;
    }

private:
    bool chosen_;
    std::string path_;
};

// The installed chooser, or systemFileChooser().
FileChooser& fileChooser();

// The default when none is installed (see above).
FileChooser& systemFileChooser();

// Always "cancelled"; never destroyed.
FileChooser& headlessFileChooser();

// Installs chooser for every thread; nullptr restores the system's.
// The caller keeps it alive until it has been replaced and no call into it
// can still be running.
void setFileChooser(FileChooser* chooser);

}  // namespace os
