// The sorted names of the files or subfolders of one folder: the lists
// behind the program browser (bank programs and folders, each layer's presets
// and folders) and the editor's file menus.
//
// A list holds up to kCapacity slots. Slots beyond the names found show the
// empty-slot name. File names are shown without their extension; fullPath
// puts the folder and the first extension back. A name that would not fit
// (longer than the list's name length, or making a path longer than
// Disk_c::kMaxPath) is left out of the list rather than cut, so every listed
// name leads back to its file.
//
// Threads: user-interface side only (the lists are read and rescanned by
// the idle drain, the host's program calls and the editor).
#pragma once

#include <string>
#include <vector>

class FileList_c {
public:
    static constexpr int kCapacity = 128;
    // The name of the extra entry of layer folder lists.
    static constexpr const char* kExtraEntry = "Layer";
    // A folder of this name is never listed.
    static constexpr const char* kSkippedName = "z patterns arp";
    static constexpr int kMaxExtensions = 16;

    FileList_c() = default;
    virtual ~FileList_c() = default;
    FileList_c(const FileList_c&) = delete;
    FileList_c& operator=(const FileList_c&) = delete;

    // maxNameLength: bytes kept per name, terminator included. extensions:
    // the file extensions listed (at most 16, compared case-insensitively);
    // none lists folders or any file. extraEntry appends "Layer". Nothing
    // for a length below 1 or without an empty-slot name.
    void setup(int maxNameLength, const char* emptyName, const std::vector<std::string>& extensions, bool extraEntry);
    bool isSetUp() const { return capacity_ > 0; }

    // Re-reads the list from a folder: its subfolders with folders set, else
    // its files with the list's extensions. Nothing when the list is not set
    // up or the folder text is empty; an unreadable folder (or one whose path
    // is too long) gives an empty list.
    void scan(const std::string& folder, bool folders);
    // Re-reads the list around a file and finds it: in folder mode the
    // subfolders of the file's grandparent folder, searched for the name of
    // the file's folder; otherwise the files of the file's folder, searched
    // for its name without extension. The index of the last name equal to the
    // key case-insensitively; -1 without a path, -2 when the list is not set
    // up, -3 when no name matches, -4 for an empty path.
    int locate(const char* filePath, bool folderMode);

    // "" while the list is not set up; nullptr for i outside the slots; the
    // name, or the empty-slot name for a slot without one.
    const char* name(int i) const;
    // folder + '/' + the entry's file name as the folder holds it (the shown
    // name and its own extension, whatever its case); nullptr for a slot
    // without a name or an empty folder. Valid until the next call.
    const char* fullPath(int i);
    // Forgets every name.
    void clear();

    int count() const { return static_cast<int>(names_.size()); }
    int capacity() const { return capacity_; }
    const std::string& folder() const { return folder_; }
    const std::vector<std::string>& extensions() const { return extensions_; }
    bool hasExtraEntry() const { return extraEntry_; }

private:
    int capacity_ = 0;
    int maxNameLength_ = 0;
    std::string emptyName_ = "uninitialized";
    std::vector<std::string> names_;  // as shown
    std::vector<std::string> files_;  // as the folder holds them, in the same order
    std::vector<std::string> extensions_;
    bool extraEntry_ = false;
    std::string folder_;
    std::string fullPath_;
};
