// File and folder choosers. The installed FileChooser shows the dialog;
// without one, the system's: on Windows the common file dialogs (and the
// folder browser) when the session is interactive, else (and on other
// systems) the headless chooser, which answers "cancelled". Chosen paths are
// UTF-8 with '/' separators. A chooser blocks: never call on the audio
// thread.
#pragma once

#include <string>
#include <vector>

namespace os {

enum class FileChooserMode { Open, Save, Folder };

struct FileChooserRequest {
    FileChooserMode mode = FileChooserMode::Open;
    std::string title;
    std::string initialPath;              // file or folder to start from; may be empty
    std::vector<std::string> extensions;  // without the dot, e.g. "fxp"; empty: any file
    void* ownerWindow = nullptr;          // native parent window, if any
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // True with chosenPath set when the user chose; false when cancelled
    // (chosenPath then unchanged).
    virtual bool run(const FileChooserRequest& request, std::string& chosenPath) = 0;
};

// The installed chooser, or systemFileChooser().
FileChooser& fileChooser();

// The default when none is installed (see above).
FileChooser& systemFileChooser();

// Always "cancelled"; never destroyed.
FileChooser& headlessFileChooser();

// Installs chooser for every thread; nullptr restores the headless default.
// The caller keeps it alive until it has been replaced and no call into it
// can still be running.
void setFileChooser(FileChooser* chooser);

}  // namespace os
