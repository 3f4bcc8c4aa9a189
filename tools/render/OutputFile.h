// An output file of the render tool that replaces its target only once it
// is complete: the bytes go to a new file beside the target (same folder, a
// hidden name of its own), and commit() renames that file over the target.
// A failed or abandoned write removes only that new file, so the tool never
// removes a path it did not create, and an earlier file of the same name
// stays as it was until its replacement is whole.
//
// Only a regular file that may be written (or a name not yet taken) is a
// target: a folder, device or pipe, or a read-only file, is refused, never
// opened, replaced or removed. A symbolic link to a regular file is
// followed: the file it names is replaced.
#pragma once

#include <cstdio>
#include <string>

namespace vsthost {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the new file beside `target`. Null with error() when the target
    // is not a regular file or its folder refuses a new file.
    std::FILE* open(const std::string& target);
    std::FILE* handle() const { return file_; }
    // Flushes and closes the new file and renames it over the target. False
    // with error() when any step failed; the new file is then removed and
    // the target is as it was.
    bool commit();
    // Closes and removes the new file (nothing when none is open).
    void discard();
    const std::string& error() const { return error_; }

private:
    bool fail(std::string message);

    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_;
    std::string error_;
};

}  // namespace vsthost
