/*
 * Turns a settings key into one text file per folder and reads or rewrites name=value lines in it.
 * A read maps the key to a file name, loads the file whole, and searches it for the last usable
 * line, first in the user folder and then in the machine folder. A write holds a mutex while it
 * loads the user file, rebuilds its text with the new line, and swaps the result in by rename.
 * Nothing is cached: folders are worked out from the environment and files reread on every call.
 * Exceptions stop at the two public functions, which turn them into failure results.
 */
#if !defined(_WIN32)

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/os/SettingsStore.h"

namespace os {

namespace {

constexpr const char* kFolderName = "Merovin";
// The limit includes ".conf", leaving 195 bytes for the encoded key. The temporary name adds a
// leading dot and a seven-byte suffix, so at most 208 bytes.
constexpr std::size_t kMaxFileNameBytes = 200;  // well below NAME_MAX with the temporary suffix

// Covers the whole load, edit and rename of a write, so that two threads cannot each start from
// the same old text and lose one change. Readers do not take it: the rename shows them either the
// old file or the new one. It does not order writes made by other processes.
std::mutex writeMutex;

// ---- locations -----------------------------------------------------------

std::string environment(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::string(text) : std::string();
}

// HOME wins when it is set and not empty; otherwise the home folder comes from the user's password
// entry.
std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no fixed limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry is reported as success with found left null, so both are tested. pw_dir
    // points into buffer and must be copied before this function returns.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

// Empty when no folder can be determined.
std::string userFolder() {
    // This folder is used exactly as given, without the "Merovin" part that the other two choices
    // append.
    std::string folder = environment("ZARVEL_SETTINGS_DIR");
    if (!folder.empty()) return folder;
    folder = environment("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, since it would make the location depend on the
    // current directory.
    if (!folder.empty() && folder.front() == '/') return folder + "/" + kFolderName;
    const std::string home = homeFolder();
    if (home.empty()) return {};
    return home + "/.config/" + kFolderName;
}

std::string machineFolder() {
    std::string folder = environment("ZARVEL_MACHINE_SETTINGS_DIR");
    if (!folder.empty()) return folder;
    return std::string("/etc/xdg/") + kFolderName;
}

// The key's file name: letters, digits, '-' and '_' stay; '\' and '/'
// separate key levels and become '.'; every other byte becomes %XX. The
// mapping never yields '/', "." or "..", so a key cannot leave its folder.
// Empty when the key is empty or too long.
std::string fileNameForKey(const std::string& key) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : key) {
        // As a plain char, a byte from 0x80 up could be negative, and the shift below would then
        // index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_') {
            name += c;
        } else if (byte == '\\' || byte == '/') {
            // Both separators give the same file: "Software\Merovin" and "Software/Merovin" become
            // "Software.Merovin.conf". A dot in the key itself becomes "%2E", so it cannot be
            // confused with a separator.
            name += '.';
        } else {
            name += '%';
            name += kHex[byte >> 4];
            name += kHex[byte & 0x0F];
        }
    }
    if (name.empty()) return {};
    name += ".conf";
    if (name.size() > kMaxFileNameBytes) return {};
    return name;
}

// ---- file access -----------------------------------------------------------

enum class FileRead { Found, Absent, Unreadable };

// ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

// Reads a whole regular file of at most kMaxSettingsFileBytes. Anything else
// at the path (FIFO, device, folder) is refused without being opened for
// long: the open does not block and the type is checked before any read.
FileRead readWholeFile(const std::string& path, std::string& contents) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return isMissingError(errno) ? FileRead::Absent : FileRead::Unreadable;
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxSettingsFileBytes) return FileRead::Unreadable;

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return isMissingError(errno) ? FileRead::Absent : FileRead::Unreadable;
    FileRead result = FileRead::Found;
    // The path may have been given to another file between stat and open, so the checks are
    // repeated on the descriptor that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsFileBytes) {
        result = FileRead::Unreadable;
    } else {
        std::string data;
        data.reserve(static_cast<std::size_t>(info.st_size));
        char chunk[16384];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0) {
                if (errno == EINTR) continue;
                result = FileRead::Unreadable;
                break;
            }
            if (got == 0) break;
            // st_size only guides the reservation; this test enforces the cap on the bytes really
            // read. A file of exactly the cap still passes.
            if (static_cast<long long>(data.size()) + got > kMaxSettingsFileBytes) {
                result = FileRead::Unreadable;  // grew past the cap while being read
                break;
            }
            data.append(chunk, static_cast<std::size_t>(got));
        }
        if (result == FileRead::Found) contents = std::move(data);
    }
    ::close(fd);
    return result;
}

// write may accept only part of the data: if it takes 60 of 100 bytes, the next round continues at
// offset 60. An interrupted call is retried from the same offset.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Creates the folder and its missing parents (mode 0700 for new ones).
bool makeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    std::size_t position = 0;
    while (position != std::string::npos) {
        // Searching from position + 1 skips a leading '/'. For "/a/b" the rounds create "/a",
        // then, once no further '/' is found, "/a/b", and the loop ends.
        position = folder.find('/', position + 1);
        const std::string part = folder.substr(0, position);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what mkdir reports for a plain file at that path, so the end result must be
    // checked to be a folder.
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Replaces path with contents: temporary file in the same folder, fsync,
// rename, then fsync of the folder.
bool replaceFile(const std::string& folder, const std::string& fileName, const std::string& contents) {
    std::string temporary = folder + "/." + fileName + ".XXXXXX";
    // mkostemp writes the chosen name over the X's in temporary, so the rename and unlink below
    // use the real name. It creates the file with mode 0600, which the settings file keeps after
    // the rename.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    bool ok = writeAll(fd, contents) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; its own error also counts as
    // failure.
    ok = (::close(fd) == 0) && ok;
    const std::string target = folder + "/" + fileName;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The new file is already in place here, so a failure to open or sync the folder does not
    // change the answer.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

// ---- format ----------------------------------------------------------------

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only A to Z, independent of the locale; the bytes of non-ASCII letters must match
        // exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool validName(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A '=' would move the point where the line is split, and a line feed would break the
        // entry in two. The unsigned byte keeps UTF-8 bytes from 0x80 up from comparing below
        // 0x20.
        if (byte == '=' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string escapeValue(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// Reverses escapeValue, and gives nullopt for a lone backslash at the end or an unknown escape
// such as "\t".
std::optional<std::string> unescapeValue(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == length) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Splits into lines without their LF or CRLF ending.
std::vector<std::string> splitLines(const std::string& contents) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string::npos) end = contents.size();
        std::size_t stop = end;
        // Drops one CR at most. "a=1\r\nb=2" gives "a=1" and "b=2"; a final line feed adds no
        // empty line.
        if (stop > start && contents[stop - 1] == '\r') --stop;
        lines.emplace_back(contents, start, stop - start);
        start = end + 1;
    }
    return lines;
}

// The name part of a line ("" when the line has no '=').
std::string lineName(const std::string& line) {
    const std::size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(0, equals);
}

// The last well-formed line for name wins.
FileRead findValue(const std::string& contents, const std::string& name, std::string& value) {
    FileRead result = FileRead::Absent;
    for (const std::string& line : splitLines(contents)) {
        // The first '=' ends the name, so a value may itself contain '='.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || !sameName(line.substr(0, equals), name)) continue;
        auto decoded = unescapeValue(line.data() + equals + 1, line.size() - equals - 1);
        // A line that cannot be decoded leaves an earlier good match standing.
        if (decoded) {
            value = std::move(*decoded);
            result = FileRead::Found;
        }
    }
    return result;
}

SettingsRead readFrom(const std::string& folder, const std::string& fileName, const std::string& name,
                      std::string& value) {
    if (folder.empty()) return SettingsRead::Absent;
    std::string contents;
    switch (readWholeFile(folder + "/" + fileName, contents)) {
        case FileRead::Absent:
            return SettingsRead::Absent;
        case FileRead::Unreadable:
            return SettingsRead::Unreadable;
        case FileRead::Found:
            break;
    }
    std::string found;
    if (findValue(contents, name, found) != FileRead::Found) return SettingsRead::Absent;
    value = std::move(found);
    return SettingsRead::Found;
}

}  // namespace

SettingsRead readSetting(const std::string& key, const std::string& name, std::string& value) try {
    const std::string fileName = fileNameForKey(key);
    if (fileName.empty()) return SettingsRead::Unreadable;
    // Such a name is never written by writeSetting, so the files are not even opened.
    if (!validName(name)) return SettingsRead::Absent;
    const SettingsRead user = readFrom(userFolder(), fileName, name, value);
    // Only Absent moves on to the machine store; an unreadable user file is reported instead of
    // being hidden behind the machine's value.
    if (user != SettingsRead::Absent) return user;
    return readFrom(machineFolder(), fileName, name, value);
} catch (const std::exception&) {
    return SettingsRead::Unreadable;  // out of memory
}

bool writeSetting(const std::string& key, const std::string& name, const std::string& value) try {
    const std::string fileName = fileNameForKey(key);
    if (fileName.empty() || !validName(name)) return false;
    const std::string folder = userFolder();
    if (folder.empty()) return false;

    std::lock_guard<std::mutex> guard(writeMutex);
    if (!makeFolders(folder)) return false;

    std::string existing;
    // Absent is fine and leaves existing empty, so the first write produces a one-line file.
    if (readWholeFile(folder + "/" + fileName, existing) == FileRead::Unreadable) return false;

    const std::string newLine = name + "=" + escapeValue(value);
    std::string contents;
    bool written = false;
    for (const std::string& line : splitLines(existing)) {
        // The new line takes the place of the first match and uses the caller's spelling. Writing
        // "a" = "9" over "A=1", "b=2", "a=3" gives "a=9", "b=2".
        if (sameName(lineName(line), name)) {
            if (written) continue;  // drop duplicates of the value
            contents += newLine;
            written = true;
        } else {
            contents += line;
        }
        // Every line gets a plain LF, so CRLF endings are converted and a missing final line
        // ending is added.
        contents += '\n';
    }
    if (!written) contents += newLine + '\n';
    // A larger file would be refused by every later read and write, so the old one is kept.
    if (static_cast<long long>(contents.size()) > kMaxSettingsFileBytes) return false;
    return replaceFile(folder, fileName, contents);
} catch (const std::exception&) {
    return false;  // out of memory
}

}  // namespace os

#endif  // !_WIN32
