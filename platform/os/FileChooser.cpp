/*
 * Picks the installed chooser or the system's for callers, and lets a chooser that only blocks
 * still satisfy start.
 */
#include "platform/os/FileChooser.h"

#include <atomic>
#include <new>

namespace os {

namespace {

class HeadlessFileChooser final : public FileChooser {
public:
    bool run(const FileChooserRequest&, std::string&) override { return false; }
};

std::atomic<FileChooser*> installed{nullptr};

}  // namespace

// Constructed on first use and never destroyed.
FileChooser& headlessFileChooser() {
    // Placement new into static storage registers no destructor, so the object stays usable while
    // other statics are torn down.
    alignas(HeadlessFileChooser) static unsigned char storage[sizeof(HeadlessFileChooser)];
    static HeadlessFileChooser* const instance = ::new (storage) HeadlessFileChooser();
    return *instance;
}

std::unique_ptr<PendingFileChoice> FileChooser::start(const FileChooserRequest& request) {
    std::string path;
    // On cancel path stays empty, and the finished choice then leaves its caller's string alone.
    const bool chosen = run(request, path);
    return std::make_unique<FinishedFileChoice>(chosen, path);
}

FileChooser& fileChooser() {
    if (FileChooser* chooser = installed.load()) return *chooser;
    return systemFileChooser();
}

void setFileChooser(FileChooser* chooser) { installed.store(chooser); }

}  // namespace os
