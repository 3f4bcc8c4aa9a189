// Paths and files: splitting and joining path texts, opening files for the
// program's three uses (binary read, text read, atomic binary write) and
// listing the files or subfolders of a folder.
//
// Path texts hold at most kMaxPath characters. A join or an open whose path
// would be longer fails; nothing is ever cut to fit. Paths are written with
// '/'; '\' is read as a separator as well (files made on Windows), and so is
// the colon of a drive prefix ("C:"). A drive root "C:" + separator keeps
// its separator.
//
// Only regular files are opened or listed as files (a folder, device or pipe
// with a program file's name is refused). The process's current directory is
// never read or changed: relative paths are the caller's to resolve.
//
// Writes are atomic: openWrite makes a temporary file in the target's folder,
// commit flushes, closes and renames it over the target, so a reader sees the
// old file or the complete new one, never a part. A write, flush, close or
// rename that the system refuses makes commit fail and leaves the old file.
//
// Threads: an object is used by one thread at a time; the static helpers are
// pure. Every operation may block on the file system: never call on the audio
// thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "framework/tools/Tool.h"

class Disk_c : public Tool_c {
public:
    static constexpr int kMaxPath = 319;  // characters, terminator not counted
    static constexpr char kSeparator = '/';

    Disk_c() = default;
    ~Disk_c() override;
    Disk_c(const Disk_c&) = delete;
    Disk_c& operator=(const Disk_c&) = delete;

    static char separator() { return kSeparator; }

    // ---- reading ----
    // Binary and text reading of a regular file; false without a path, for a
    // path longer than kMaxPath, or when the file cannot be opened. Closes a
    // file opened before.
    bool openRead(const char* path);
    bool openText(const char* path);
    bool isOpen() const { return file_ != nullptr; }
    // Bytes of the file opened for reading; -1 without one.
    long long fileSize() const { return file_ && !writing_ ? size_ : -1; }
    // Reads up to count bytes at the current position; the bytes read.
    int read(void* buffer, int count);
    bool seek(long long offset);
    // One line of at most size - 1 characters without its line end (LF or
    // CRLF; a lone CR at the end is dropped too): its length, -1 without an
    // open file, -2 at the end of the file.
    int readLine(char* buffer, int size);
    // Closes the file; a write that was not committed is abandoned.
    void close();

    // ---- atomic writing ----
    // Starts writing the file at path through a temporary file in the same
    // folder. False for a path that is too long, names a folder or another
    // non-regular file, or whose folder refuses a new file.
    bool openWrite(const char* path);
    // False when not writing or when the system refused the bytes (the write
    // then fails as a whole at commit).
    bool write(const void* data, int count);
    // Flushes, closes and renames the temporary file over the target. True
    // only when every step succeeded; otherwise the temporary file is removed
    // and the target is as it was.
    bool commit();

    // ---- path texts ----
    static bool isSeparatorAt(const std::string& path, std::size_t i);
    // Index of the last separator, or npos.
    static std::size_t lastSeparator(const std::string& path);
    // The text before the last separator; the drive root ("C:/") when that
    // separator follows a drive colon, "/" when it is the first character,
    // and the whole path when there is no separator.
    static std::string folderOf(const std::string& path);
    // The text after the last separator (the whole path without one).
    static std::string fileNameOf(const std::string& path);
    // fileNameOf without the extension.
    static std::string baseNameOf(const std::string& path);
    // Cuts the text at its last '.' (nothing when it has none).
    static void stripExtension(std::string& text);
    // The text after the last '.' of the name; empty without one.
    static std::string extensionOf(const std::string& name);
    // path + '/' + name, or path + name when the path already ends in a
    // separator. False, and path unchanged, for an empty path or name or when
    // the result would be longer than kMaxPath.
    static bool appendName(std::string& path, const std::string& name);
    // The same with the result stored in name; false for an empty name.
    static bool prependFolder(const std::string& folder, std::string& name);
    // A drive path ("C:\", "c:/"), or a path that starts with a separator.
    static bool isAbsolute(const std::string& path);
    // Every '\' becomes '/'.
    static void normalizeSeparators(std::string& path);
    // True without a list (an empty one); otherwise the name's extension
    // equals one of the list's entries, compared case-insensitively.
    static bool hasExtension(const std::vector<std::string>& extensions, const std::string& name);
    // Case-insensitive comparison of ASCII texts: <0, 0 or >0.
    static int compareNoCase(const std::string& a, const std::string& b);
    static bool equalNoCase(const std::string& a, const std::string& b) { return compareNoCase(a, b) == 0; }
    // Sorts names case-insensitively (ties in byte order, so the order is the
    // same on every system).
    static void sortNames(std::vector<std::string>& names);

    // ---- folders ----
    static bool isRegularFile(const std::string& path);
    // What changes when a regular file is written again (its size and the
    // time of its last write); 0 when it is no regular file.
    static std::uint64_t fileStamp(const std::string& path);
    static bool isFolder(const std::string& path);
    // The entries of a folder: with folders set, its subfolders whose names do
    // not begin with '.'; otherwise its regular files that pass hasExtension.
    // In the order the system delivers them. Empty when the folder cannot be
    // read or its path is too long.
    static std::vector<std::string> listEntries(const std::string& folder, bool folders,
                                                const std::vector<std::string>& extensions);
    // The n-th entry of listEntries (from 0); false when there is none.
    static bool entryAt(const std::string& folder, std::string& name, int n, bool folders,
                        const std::vector<std::string>& extensions);
    // folder + '/' + the alphabetically first file of the folder with one of
    // the extensions; false and an empty path when there is none.
    static bool firstSortedFile(const std::string& folder, std::string& path,
                                const std::vector<std::string>& extensions);
    // firstSortedFile with the kit extensions "KB3", "KB4", "KBC", "DQ_V_Kit".
    static bool firstKitFile(const std::string& folder, std::string& path);
    // The folder of the plug-in's library file; empty when unknown.
    static std::string moduleFolder();

private:
    bool openForReading(const char* path, const char* mode);
    void abandonWrite();

    std::FILE* file_ = nullptr;
    long long size_ = -1;
    bool writing_ = false;
    bool writeFailed_ = false;
    std::string target_;     // the file a write replaces
    std::string temporary_;  // the file it is written to first
};
