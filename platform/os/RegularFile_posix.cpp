#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/RegularFile.h"

namespace os {

namespace {

bool fits(const struct stat& info, std::uint64_t maxBytes) {
    return S_ISREG(info.st_mode) && info.st_size >= 0 && static_cast<std::uint64_t>(info.st_size) <= maxBytes;
}

}  // namespace

// stat refuses what is plainly not a regular file without opening it; the
// open does not block and fstat checks the opened file again.
bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& contents) try {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !fits(info, maxBytes)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &info) == 0 && fits(info, maxBytes);
    std::vector<unsigned char> data;
    if (ok) {
        // One byte more than the size tells a file that grew since fstat.
        data.assign(static_cast<std::size_t>(info.st_size) + 1, 0);
        std::size_t total = 0;
        while (total < data.size()) {
            const ssize_t got = ::read(fd, data.data() + total, data.size() - total);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            total += static_cast<std::size_t>(got);
        }
        if (total == data.size()) ok = false;
        data.resize(total);
    }
    ::close(fd);
    if (ok) contents = std::move(data);
    return ok;
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace os

#endif  // !_WIN32
