#if defined(_WIN32)

#include <windows.h>

#include <cstdint>
#include <new>

#include "platform/os/RegularFile.h"
#include "platform/os/WideText_win32.h"

namespace os {

namespace {

// ReadFile takes 32-bit counts.
constexpr DWORD kReadChunkBytes = 1u << 20;

}  // namespace

// CreateFileW refuses folders (no backup semantics); the file type refuses
// consoles, pipes and devices before any read. Others may read and write the
// file meanwhile, as they may on POSIX systems.
bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::vector<unsigned char>& contents) try {
    std::wstring widePath;
    if (path.empty() || !win32::toWide(path, widePath)) return false;
    const HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;

    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info{};
    ok = ok && GetFileInformationByHandle(file, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    ok = ok && size <= maxBytes && size < SIZE_MAX;
    std::vector<unsigned char> data;
    if (ok) {
        // One byte more than the size tells a file that grew meanwhile.
        data.assign(static_cast<std::size_t>(size) + 1, 0);
        std::size_t total = 0;
        while (total < data.size()) {
            const std::size_t left = data.size() - total;
            const DWORD want = left < kReadChunkBytes ? static_cast<DWORD>(left) : kReadChunkBytes;
            DWORD got = 0;
            if (ReadFile(file, data.data() + total, want, &got, nullptr) == 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            total += got;
        }
        if (total == data.size()) ok = false;
        data.resize(total);
    }
    CloseHandle(file);
    if (ok) contents = std::move(data);
    return ok;
} catch (const std::bad_alloc&) {
    return false;
}

}  // namespace os

#endif  // _WIN32
