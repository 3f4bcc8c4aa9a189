/*
 * Keeps one folder's entries as two parallel lists: names_ for display and files_ for building
 * paths, where the same index means the same entry. setup must come first, as scan and locate do
 * nothing useful without it. scan replaces both lists from Disk_c::listEntries; locate derives the
 * folder from a file path, calls scan and returns an index that name and fullPath accept until the
 * lists change.
 */
#include "framework/tools/FileList.h"

#include "framework/tools/Disk.h"

void FileList_c::setup(int maxNameLength, const char* emptyName, const std::vector<std::string>& extensions,
                       bool extraEntry) {
    // A refused call leaves the earlier configuration and names in place.
    if (maxNameLength < 1 || !emptyName) return;
    capacity_ = kCapacity;
    maxNameLength_ = maxNameLength;
    emptyName_ = emptyName;
    extensions_.clear();
    for (const std::string& extension : extensions) {
        // An empty extension ends the list: from "KB3", "", "KB4" only "KB3" is kept.
        if (extension.empty() || static_cast<int>(extensions_.size()) >= kMaxExtensions) break;
        extensions_.push_back(extension);
    }
    extraEntry_ = extraEntry;
    clear();
}

void FileList_c::clear() {
    names_.clear();
    files_.clear();
}

void FileList_c::scan(const std::string& folder, bool folders) {
    if (!isSetUp() || folder.empty()) return;
    // The old names go before the length check, so a folder that is too long shows an empty list,
    // not the previous one.
    clear();
    folder_.clear();
    if (folder.size() > static_cast<std::size_t>(Disk_c::kMaxPath)) return;
    folder_ = folder;

    // Folders are listed without the extension filter.
    const std::vector<std::string> none;
    std::vector<std::string> found = Disk_c::listEntries(folder, folders, folders ? none : extensions_);
    std::vector<std::string> kept;
    for (std::string& entry : found) {
        if (Disk_c::equalNoCase(entry, kSkippedName)) continue;
        // One byte is left for the terminator and the extension counts: a length of 32 admits
        // entries of up to 31 bytes.
        if (static_cast<int>(entry.size()) > maxNameLength_ - 1) continue;
        // The joined path serves only as a length test; fullPath builds it again when asked.
        std::string path = folder;
        if (!Disk_c::appendName(path, entry)) continue;
        kept.push_back(std::move(entry));
    }
    // The alphabetically first ones when the folder holds more than fit.
    Disk_c::sortNames(kept);
    // The extra entry's slot is set aside before the cut, leaving 127 of 128 for found names; the
    // second sort then moves it to its alphabetical place.
    const int room = capacity_ - (extraEntry_ ? 1 : 0);
    if (static_cast<int>(kept.size()) > room) kept.resize(static_cast<std::size_t>(room));
    if (extraEntry_) kept.emplace_back(kExtraEntry);
    Disk_c::sortNames(kept);
    // Copied before the extensions are cut, and nothing is sorted afterwards, so both lists keep
    // the same order.
    files_ = kept;
    if (!extensions_.empty()) {
        for (std::string& entry : kept) {
            const std::size_t dot = entry.rfind('.');
            // A dot at the start stays, since cutting ".KB3" there would leave an empty name.
            if (dot != std::string::npos && dot > 0) entry.resize(dot);
        }
    }
    names_ = std::move(kept);
}

int FileList_c::locate(const char* filePath, bool folderMode) {
    if (!filePath) return -1;
    if (!isSetUp()) return -2;
    clear();
    const std::string path = filePath;
    if (path.empty()) return -4;
    // For "/banks/rock/kit.KB3", folder mode looks for "rock" among the subfolders of "/banks";
    // otherwise "kit" is sought among the files of "/banks/rock".
    const std::string folder = Disk_c::folderOf(path);
    const std::string parent = Disk_c::folderOf(folder);
    std::string key;
    if (folderMode) {
        key = Disk_c::fileNameOf(folder);
        scan(parent, true);
    } else {
        key = Disk_c::baseNameOf(path);
        scan(folder, false);
    }
    // The loop runs on after a match, so with "kit.KB3" and "kit.KB4" both shown as "kit", the
    // index of the second is returned.
    int found = -3;
    for (int i = 0; i < count(); ++i)
        if (Disk_c::equalNoCase(names_[static_cast<std::size_t>(i)], key)) found = i;
    return found;
}

const char* FileList_c::name(int i) const {
    if (capacity_ == 0) return "";
    if (i < 0 || i >= capacity_) return nullptr;
    if (i < count()) return names_[static_cast<std::size_t>(i)].c_str();
    return emptyName_.c_str();
}

const char* FileList_c::fullPath(int i) {
    if (i < 0 || i >= capacity_ || i >= count() || folder_.empty()) return nullptr;
    std::string path = folder_;
    if (!Disk_c::appendName(path, files_[static_cast<std::size_t>(i)])) return nullptr;
    // Held in a member so the returned pointer outlives this call; the next successful call
    // replaces the text.
    fullPath_ = std::move(path);
    return fullPath_.c_str();
}
