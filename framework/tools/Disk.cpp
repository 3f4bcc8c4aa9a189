/*
 * Cuts and joins path texts, reads files as bytes, replaces files through a renamed temporary, and
 * lists folders. One handle, file_, serves both directions: writing_ tells which one is active,
 * and size_ holds a length only while reading. Both kinds of open first close what was open. A
 * write runs openWrite, write, commit, and reaches the target only in commit; close or the
 * destructor before that discards it. The static helpers build on isSeparatorAt for path texts and
 * on listEntries for folders, and file system errors come back as return values.
 */
#include "framework/tools/Disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/ModuleFolder.h"

namespace fs = std::filesystem;

namespace {

// Only A to Z change, whatever the locale; other bytes, such as those of UTF-8 sequences, pass
// through unaltered.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Counts bytes without the terminator: 319 pass, 320 are refused.
bool fits(const std::string& path) {
    return !path.empty() && path.size() <= static_cast<std::size_t>(Disk_c::kMaxPath);
}

// The path as the system reads it: '\' written on Windows becomes '/'.
std::string systemPath(const char* path) {
    // Needs a non-null path, so the open functions test for null before calling it.
    std::string text(path);
    Disk_c::normalizeSeparators(text);
    return text;
}

// Kinds of entry, following symbolic links; false on any error.
bool statusIs(const std::string& path, fs::file_type type) {
    // With an error code the query reports trouble by value; a missing entry has a type of its
    // own, so it matches neither a file nor a folder.
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path), error);
    return !error && status.type() == type;
}

}  // namespace

// An object that dies before commit removes its temporary file and leaves the target alone.
Disk_c::~Disk_c() { close(); }

// ---------------------------------------------------------------- reading

bool Disk_c::openForReading(const char* path, const char* mode) {
    // Runs before the checks, so a refused path also leaves the object without an open file.
    close();
    if (!path || !fits(path)) return false;
    const std::string name = systemPath(path);
    // Checked before opening: opening a pipe would block, a folder is no file.
    if (!isRegularFile(name)) return false;
    std::FILE* file = std::fopen(name.c_str(), mode);
    if (!file) return false;
    std::error_code error;
    // Taken once at opening; seek measures its offsets against this value, even if the file grows
    // later.
    const auto bytes = fs::file_size(fs::path(name), error);
    if (error) {
        std::fclose(file);
        return false;
    }
    // The members change only after every step has succeeded, so a failed open stays in the closed
    // state.
    file_ = file;
    size_ = static_cast<long long>(bytes);
    writing_ = false;
    return true;
}

bool Disk_c::openRead(const char* path) { return openForReading(path, "rb"); }

// Lines end in LF or CRLF whatever system wrote them: read as bytes, the
// line ends are removed by readLine.
bool Disk_c::openText(const char* path) { return openForReading(path, "rb"); }

// The result may be less than count near the end of the file; 0 stands for the end, a read error
// and unusable arguments alike.
int Disk_c::read(void* buffer, int count) {
    if (!file_ || writing_ || !buffer || count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), file_));
}

bool Disk_c::seek(long long offset) {
    // An offset equal to the size is allowed and puts the position at the end, where read gives 0.
    if (!file_ || writing_ || offset < 0 || offset > size_) return false;
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
}

// A line longer than the buffer arrives in pieces: with size 4, "abcdef" and its LF give "abc",
// "def" and then an empty line of length 0.
int Disk_c::readLine(char* buffer, int size) {
    if (!file_ || writing_) return -1;
    if (!buffer || size < 1) return -1;
    if (!std::fgets(buffer, size, file_)) {
        // Callers that ignore the result find an empty text here; the -1 returns leave the buffer
        // untouched.
        buffer[0] = '\0';
        return -2;
    }
    std::size_t length = std::strlen(buffer);
    // The LF goes first because it hides the CR: "ab" with CRLF shrinks from 4 to 3 to 2
    // characters.
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    if (length > 0 && buffer[length - 1] == '\r') buffer[--length] = '\0';
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    return static_cast<int>(length);
}

// May be called repeatedly. size_ needs no reset on the writing branch, since openWrite has
// already passed through here and set it to -1.
void Disk_c::close() {
    if (writing_) {
        abandonWrite();
        return;
    }
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = -1;
}

// ---------------------------------------------------------------- atomic writing

bool Disk_c::openWrite(const char* path) {
    close();
    if (!path || !fits(path)) return false;
    const std::string target = systemPath(path);
    const std::size_t slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A path ending in a separator, such as "kits/", names no file.
    if (name.empty()) return false;
    // Only a regular file is replaced.
    std::error_code error;
    // symlink_status looks at the link itself, so a link that leads nowhere counts as existing,
    // fails isRegularFile and is refused.
    if (fs::exists(fs::symlink_status(fs::path(target), error)) && !isRegularFile(target)) return false;
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // A hidden name of its own in the target's folder, so that the rename
    // stays on one file system; "x" opens only a file that did not exist.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Large enough for random values of eight hex digits each: 1 + 8 + 8 + 5 characters and
        // the terminator make 23.
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%04x%04x.part", static_cast<unsigned>(osLib.random()),
                      static_cast<unsigned>(osLib.random()));
        const std::string temporary = folder + "." + name + suffix;
        std::FILE* file = std::fopen(temporary.c_str(), "wbx");
        if (!file) {
            // Only a name already taken is worth another draw; other causes, such as a missing
            // folder, would fail the same way again.
            if (errno == EEXIST) continue;
            return false;
        }
        file_ = file;
        writing_ = true;
        writeFailed_ = false;
        target_ = target;
        temporary_ = temporary;
        return true;
    }
    return false;
}

bool Disk_c::write(const void* data, int count) {
    if (!file_ || !writing_ || count < 0 || (!data && count > 0)) return false;
    // An empty write needs no data pointer and just reports whether the earlier writes went
    // through.
    if (count == 0) return !writeFailed_;
    // A short write sets a flag that stays until the next openWrite: later calls answer false and
    // commit will not rename.
    if (std::fwrite(data, 1, static_cast<std::size_t>(count), file_) != static_cast<std::size_t>(count))
        writeFailed_ = true;
    return !writeFailed_;
}

bool Disk_c::commit() {
    if (!file_ || !writing_) return false;
    bool ok = !writeFailed_ && std::fflush(file_) == 0 && !std::ferror(file_);
    // fclose stands left of && so that the file is closed even when an earlier step failed; its
    // result counts because closing can still report a write error.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    std::error_code error;
    if (ok) {
        // New files get the usual permissions; mkstemp-like names are private.
        fs::permissions(fs::path(temporary_),
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::replace, error);
        // A refusal to set the permissions does not fail the commit; only the rename decides from
        // here on.
        error.clear();
        fs::rename(fs::path(temporary_), fs::path(target_), error);
        ok = !error;
    }
    // The outcome of this removal is ignored, as ok is already false and the target has not been
    // replaced.
    if (!ok) fs::remove(fs::path(temporary_), error);
    writing_ = false;
    target_.clear();
    temporary_.clear();
    return ok;
}

// Closes before removing, because Windows may refuse to delete an open file.
void Disk_c::abandonWrite() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    std::error_code error;
    if (!temporary_.empty()) fs::remove(fs::path(temporary_), error);
    writing_ = false;
    target_.clear();
    temporary_.clear();
}

// ---------------------------------------------------------------- path texts

bool Disk_c::isSeparatorAt(const std::string& path, std::size_t i) {
    // An index past the end is simply no separator, so callers need no range check.
    if (i >= path.size()) return false;
    const char c = path[i];
    if (c == '/' || c == '\\') return true;
    // A drive colon only: on this system a colon is an ordinary character.
    return c == ':' && i == 1 && isLetter(path[0]);
}

std::size_t Disk_c::lastSeparator(const std::string& path) {
    // The test comes before the decrement, so index 0 is still visited and an empty path ends the
    // unsigned loop at once.
    for (std::size_t i = path.size(); i-- > 0;)
        if (isSeparatorAt(path, i)) return i;
    return std::string::npos;
}

std::string Disk_c::folderOf(const std::string& path) {
    const std::size_t last = lastSeparator(path);
    if (last == std::string::npos) return path;
    // Keeps the separator as it was written: "/x" gives "/".
    if (last == 0) return path.substr(0, 1);
    // "C:\x" and "C:/x": the drive root.
    if (last == 2 && path[1] == ':' && isLetter(path[0])) return path.substr(0, 2) + kSeparator;
    // "C:x": the drive.
    if (last == 1 && path[1] == ':') return path.substr(0, 2);
    // A trailing separator is the last one, so "a/b/" gives "a/b", not "a".
    return path.substr(0, last);
}

std::string Disk_c::fileNameOf(const std::string& path) {
    const std::size_t last = lastSeparator(path);
    // A path that ends in a separator gives an empty name; "C:x" gives "x".
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string Disk_c::baseNameOf(const std::string& path) {
    std::string name = fileNameOf(path);
    stripExtension(name);
    return name;
}

// Looks for the dot without regard to separators: "v1.2/kit" would become "v1". Pass a bare file
// name, as baseNameOf does.
void Disk_c::stripExtension(std::string& text) {
    const std::size_t dot = text.rfind('.');
    if (dot != std::string::npos) text.resize(dot);
}

std::string Disk_c::extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool Disk_c::appendName(std::string& path, const std::string& name) {
    if (path.empty() || name.empty()) return false;
    const bool endsInSeparator = isSeparatorAt(path, path.size() - 1);
    // Worked out before path is touched, so a refusal leaves it unchanged: 300 characters, a
    // separator and a name of 18 make 319 and fit; a name of 19 does not.
    const std::size_t length = path.size() + (endsInSeparator ? 0 : 1) + name.size();
    if (length > static_cast<std::size_t>(kMaxPath)) return false;
    if (!endsInSeparator) path += kSeparator;
    path += name;
    return true;
}

bool Disk_c::prependFolder(const std::string& folder, std::string& name) {
    if (name.empty()) return false;
    // Joined in a copy, so name keeps its text when the join fails, as it does for an empty
    // folder.
    std::string joined = folder;
    if (!appendName(joined, name)) return false;
    name = std::move(joined);
    return true;
}

bool Disk_c::isAbsolute(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    // "C:x" does not qualify: it is relative to the drive's current folder.
    return path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

void Disk_c::normalizeSeparators(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }

bool Disk_c::hasExtension(const std::vector<std::string>& extensions, const std::string& name) {
    if (extensions.empty()) return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot + 1);
    // Empty list entries are skipped, so a name ending in '.' matches nothing.
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& e) { return !e.empty() && equalNoCase(e, extension); });
}

int Disk_c::compareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that bytes above 127 sort after ASCII whether or not char is
        // signed.
        const unsigned char x = static_cast<unsigned char>(lowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text begins the other, the shorter comes first: "Kit" before "kit2".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void Disk_c::sortNames(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = compareNoCase(a, b);
        // std::sort may reorder equal elements, so "Kit" and "kit" need the byte order to settle
        // them; "Kit" comes first.
        return order != 0 ? order < 0 : a < b;
    });
}

// ---------------------------------------------------------------- folders

bool Disk_c::isRegularFile(const std::string& path) {
    return !path.empty() && statusIs(systemPath(path.c_str()), fs::file_type::regular);
}

std::uint64_t Disk_c::fileStamp(const std::string& path) {
    if (!isRegularFile(path)) return 0;
    const fs::path file(systemPath(path.c_str()));
    std::error_code error;
    const auto bytes = fs::file_size(file, error);
    if (error) return 0;
    const auto written = fs::last_write_time(file, error);
    if (error) return 0;
    const auto ticks = static_cast<std::uint64_t>(written.time_since_epoch().count());
    // Multiplying by an odd number maps different tick counts to different values, so for an
    // unchanged size a new write time gives a new stamp. Use stamps for equality only; they have
    // no order.
    return (ticks * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(bytes) ^ 1u;
}

bool Disk_c::isFolder(const std::string& path) {
    return !path.empty() && statusIs(systemPath(path.c_str()), fs::file_type::directory);
}

std::vector<std::string> Disk_c::listEntries(const std::string& folder, bool folders,
                                             const std::vector<std::string>& extensions) {
    std::vector<std::string> names;
    if (!fits(folder)) return names;
    const std::string base = systemPath(folder.c_str());
    std::error_code error;
    fs::directory_iterator it(fs::path(base), fs::directory_options::skip_permission_denied, error);
    // A folder that cannot be opened skips the loop; an error on the way ends it, and the names
    // found so far are returned.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name == "." || name == "..") continue;
        // Kept apart from the loop's error, so one unreadable entry is skipped without ending the
        // listing.
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        if (statusError) continue;
        if (folders) {
            // The leading dot excludes folders only; files beginning with '.' are listed when
            // their extension passes.
            if (status.type() == fs::file_type::directory && name[0] != '.') names.push_back(name);
        } else if (status.type() == fs::file_type::regular && hasExtension(extensions, name)) {
            names.push_back(name);
        }
    }
    return names;
}

bool Disk_c::entryAt(const std::string& folder, std::string& name, int n, bool folders,
                     const std::vector<std::string>& extensions) {
    // Reads the whole folder on each call, in system order, so an index means the same entry only
    // while the folder stays unchanged.
    const std::vector<std::string> names = listEntries(folder, folders, extensions);
    if (n < 0 || n >= static_cast<int>(names.size())) return false;
    name = names[static_cast<std::size_t>(n)];
    return true;
}

bool Disk_c::firstSortedFile(const std::string& folder, std::string& path, const std::vector<std::string>& extensions) {
    // Emptied before folder is read, so the two arguments must be different strings.
    path.clear();
    std::vector<std::string> names = listEntries(folder, false, extensions);
    sortNames(names);
    for (const std::string& name : names) {
        std::string candidate = folder;
        // A name that would make the path too long is passed over for the next one in order.
        if (appendName(candidate, name)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

bool Disk_c::firstKitFile(const std::string& folder, std::string& path) {
    static const std::vector<std::string> kKitExtensions = {"KB3", "KB4", "KBC", "DQ_V_Kit"};
    return firstSortedFile(folder, path, kKitExtensions);
}

std::string Disk_c::moduleFolder() { return os::moduleFolder(); }
