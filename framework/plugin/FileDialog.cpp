/*
 * Runs one file choice at a time, from the chooser's start to a remembered path. begin starts the
 * chooser, poll fetches its result and hands it to accept, and accept passes the path to take,
 * directly or after the overwrite question. pending_, asking_ and answerWaiting_ hold the stage
 * reached: chooser open, question open, answer not yet reported. chosen_ is emptied at each begin
 * and set only in take, so every other way out reads as cancelled.
 */
#include "framework/plugin/FileDialog.h"

#include "framework/plugin/Synth.h"
#include "framework/tools/Disk.h"
#include "platform/os/FileChooser.h"
#include "platform/os/ThreadRole.h"

namespace {

// The extension of a pattern "*.EXT"; empty for "*.*", "*" or anything else.
std::string patternExtension(const std::string& pattern) {
    if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return {};
    const std::string extension = pattern.substr(2);
    return extension == "*" ? std::string() : extension;
}

}  // namespace

FileDialog_c::FileDialog_c(Synth* owner) : owner_(owner) {}

FileDialog_c::~FileDialog_c() {
    cancel();
    // A last folder the store refused at the choice gets one more try.
    if (lastFolderUnsaved_ && !lastFolder_.empty())
        osLib_.writeRegistryString(registryName_.c_str(), lastFolder_.c_str());
}

void FileDialog_c::setRegistryName(const char* name) { registryName_ = name && *name ? name : "FileDialog"; }

std::vector<std::string> FileDialog_c::extensions() const {
    std::vector<std::string> list;
    std::vector<std::string> patterns = {pattern_};
    patterns.insert(patterns.end(), furtherPatterns_.begin(), furtherPatterns_.end());
    int count = 0;
    for (const std::string& pattern : patterns) {
        // An empty pattern ends the list, so patterns after it are ignored, as is anything beyond
        // the sixteenth.
        if (pattern.empty() || ++count > kMaxPatterns) break;
        const std::string extension = patternExtension(pattern);
        if (extension.empty()) return {};  // one pattern takes any file
        list.push_back(extension);
    }
    return list;
}

std::string FileDialog_c::defaultExtension() const { return patternExtension(pattern_); }

const std::string& FileDialog_c::run() {
    // When begin refuses, nothing is pending and chosen_ is already empty, so the poll below
    // changes nothing.
    if (begin()) pending_->wait();
    poll();
    return chosen_;
}

bool FileDialog_c::begin() {
    // Drops the token of an earlier question too, so its late answer cannot fill the new choice.
    cancel();
    chosen_.clear();
    if (!owner_ || pattern_.empty() || os::isAudioThread()) return false;

    char stored[Disk_c::kMaxPath + 1];
    // A failed or empty read keeps the folder remembered in this object.
    if (osLib_.readRegistryString(registryName_.c_str(), stored, sizeof stored) && stored[0] != '\0')
        lastFolder_ = stored;

    os::FileChooserRequest request;
    request.mode = mode_ == kSave     ? os::FileChooserMode::Save
                   : mode_ == kFolder ? os::FileChooserMode::Folder
                                      : os::FileChooserMode::Open;
    request.title = title_;
    request.initialPath = lastFolder_;
    if (mode_ != kFolder) {
        request.extensions = extensions();
        request.filterDescription = description_;
    }
    request.ownerWindow = owner_->editorServices().dialogOwnerWindow();
    os::FileChooser& chooser = os::fileChooser();
    overwriteAsked_ = chooser.confirmsOverwrite();
    pending_ = chooser.start(request);
    return pending_ != nullptr;
}

bool FileDialog_c::poll() {
    if (asking_) return false;
    // The question's callback ran between two polls; its answer is reported here once.
    if (answerWaiting_) {
        answerWaiting_ = false;
        return true;
    }
    if (!pending_) return true;
    if (!pending_->poll()) {
        if (const long process = pending_->processId()) owner_->editorServices().keepDialogInFront(process, false);
        return false;
    }
    std::string path;
    const bool chosen = pending_->result(path);
    pending_.reset();
    if (chosen && !path.empty()) accept(std::move(path));
    if (asking_) return false;
    // A question answered at once: its answer is this one.
    answerWaiting_ = false;
    return true;
}

void FileDialog_c::raise() {
    if (!pending_ || !owner_) return;
    if (const long process = pending_->processId()) owner_->editorServices().keepDialogInFront(process, true);
}

void FileDialog_c::cancel() {
    pending_.reset();
    asking_.reset();
    answerWaiting_ = false;
}

void FileDialog_c::accept(std::string path) {
    bool extended = false;
    if (mode_ == kSave) {
        // The default extension, as the system's save dialog adds it.
        const std::string extension = defaultExtension();
        // Only the file name is tested, so a dot in a folder's name does not count. With pattern
        // "*.MOD", "song" becomes "song.MOD".
        if (!extension.empty() && Disk_c::extensionOf(Disk_c::fileNameOf(path)).empty()) {
            path += "." + extension;
            extended = true;
        }
    }
    // Tested after the extension is added, since that lengthens the path. Returning here leaves
    // chosen_ empty.
    if (path.size() > static_cast<std::size_t>(Disk_c::kMaxPath)) return;
    // The question, unless the dialog asked it for this very name: "Yes"
    // takes the path, "No" leaves the file alone.
    if (mode_ == kSave && (!overwriteAsked_ || extended) && Disk_c::isRegularFile(path)) {
        auto token = std::make_shared<bool>(true);
        asking_ = token;
        // The callback must hold the token weakly: a strong copy would keep it alive after cancel
        // or destruction, and the expiry test, made before any member is touched, would never stop
        // a late answer.
        const std::weak_ptr<bool> alive = token;
        osLib_.ask(kOverwriteQuestion, title_.c_str(), [this, alive, path](bool yes) {
            if (alive.expired()) return;
            asking_.reset();
            answerWaiting_ = true;
            if (yes) take(path);
        });
        return;
    }
    take(path);
}

void FileDialog_c::take(const std::string& path) {
    chosen_ = path;
    lastFolder_ = mode_ == kFolder ? path : Disk_c::folderOf(path);
    // When the store refuses, the flag lets the destructor write the folder again.
    lastFolderUnsaved_ = !osLib_.writeRegistryString(registryName_.c_str(), lastFolder_.c_str());
}
