/*
 * Replaces a file only once its new content is complete. open creates a temporary file beside the
 * target and returns its stream, the caller writes to that, and commit closes it and renames it
 * over the target, while discard closes and deletes it. A non-null file_ marks an output in
 * progress, and its stream belongs to the object, so the caller must not close it. Failures leave
 * their reason in error_.
 */
#include "tools/render/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace vsthost {

namespace fs = std::filesystem;

namespace {

// Opens a file that did not exist before for writing; null when the name is
// taken or the folder refuses it.
std::FILE* createNew(const std::string& path) {
#if defined(_WIN32)
    // _O_EXCL makes the test for an existing name and the creation one step; _O_BINARY prevents
    // newline translation.
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = ::_fdopen(fd, "wb");
    // Without a stream nobody owns the descriptor, so it would leak.
    if (!file) ::_close(fd);
#else
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
#endif
    return file;
}

bool isWritable(const std::string& path) {
#if defined(_WIN32)
    return ::_access(path.c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

unsigned long processId() {
#if defined(_WIN32)
    return static_cast<unsigned long>(::_getpid());
#else
    return static_cast<unsigned long>(::getpid());
#endif
}

}  // namespace

// Returns false so that a bool method can record the reason and return in one statement.
bool OutputFile::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

std::FILE* OutputFile::open(const std::string& target) {
    // An output still in progress is dropped, not committed.
    discard();
    error_.clear();
    std::error_code error;
    fs::path resolved(target);
    const fs::file_status status = fs::status(resolved, error);
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status)) {
            fail("cannot write to " + target + ": not a regular file (a folder, device or pipe is left alone)");
            return nullptr;
        }
        // A link stays a link: the file it names is the one replaced.
        if (fs::is_symlink(fs::symlink_status(resolved, error))) resolved = fs::canonical(resolved, error);
        // After a failed canonical the path is empty, so it must not be used further.
        if (error) {
            fail("cannot write to " + target + ": " + error.message());
            return nullptr;
        }
        // A file its owner keeps from writing is not replaced either.
        if (!isWritable(resolved.string())) {
            fail("cannot write to " + target + ": " + std::strerror(errno));
            return nullptr;
        }
    }
    const std::string name = resolved.filename().string();
    // A path such as "out/" ends in a separator and has no file name.
    if (name.empty()) {
        fail("cannot create " + target + ": no file name");
        return nullptr;
    }
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    int lastError = 0;
    // Each attempt draws a new counter value and so a new name; only a name already taken is worth
    // another try.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = "." + std::to_string(processId()) + "-" + std::to_string(counter.fetch_add(1)) +
                                   "-" + std::to_string(now % 1000000007ULL) + ".part";
        // The same folder keeps the rename within one file system. "song.wav" becomes something
        // like ".song.wav.1234-0-567.part".
        const fs::path temporary = resolved.parent_path() / ("." + name + suffix);
        errno = 0;
        if (std::FILE* file = createNew(temporary.string())) {
            file_ = file;
            target_ = resolved.string();
            temporary_ = temporary.string();
            return file_;
        }
        lastError = errno;
        if (lastError != EEXIST) break;
    }
    fail("cannot create " + target + (lastError ? std::string(": ") + std::strerror(lastError) : std::string()));
    return nullptr;
}

bool OutputFile::commit() {
    if (!file_) return fail(error_.empty() ? "no output file open" : error_);
    // Cleared first, so that a later discard cannot close the stream again.
    std::FILE* file = std::exchange(file_, nullptr);
    // ferror also reports earlier writes that failed without the caller noticing.
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    // fclose stands on the left so that it runs even when ok is already false.
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok) {
        fs::rename(temporary_, target_, error);
        ok = !error;
    }
    if (!ok) {
        // A separate code keeps the rename's error for the message below.
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        fail("cannot write to " + target_ + (error ? ": " + error.message() : std::string()));
    }
    target_.clear();
    temporary_.clear();
    return ok;
}

void OutputFile::discard() {
    // Nothing happens without an open output, so a call after commit leaves the finished file
    // alone.
    if (!file_) return;
    std::fclose(std::exchange(file_, nullptr));
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    target_.clear();
    temporary_.clear();
}

}  // namespace vsthost
