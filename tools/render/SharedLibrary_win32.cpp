/*
 * Loads a plug-in through the wide-character Windows calls. open converts the path, makes it
 * absolute, checks its attributes and only then loads it, with a separate message for each way
 * this can fail. handle_ is set only after a successful load, so a failed open leaves the object
 * closed.
 */
#include <windows.h>

#include <string>

#include "tools/render/SharedLibrary.h"

namespace vsthost {

namespace {

// Converts in two passes: the first call measures, the second fills. The length is passed
// explicitly, so no terminator is counted. Empty text and a failed conversion both give an empty
// string, which open reports as not found.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string systemMessage(DWORD code) {
    char* buffer = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
    // FormatMessageA allocated the buffer itself, and LocalFree is the matching release. The
    // trailing line break is then trimmed to keep the error on one line.
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace

// Command-line paths arrive in the ANSI code page.
bool SharedLibrary::open(const std::string& path, std::string& error) {
    close();
    const std::wstring given = widen(path);
    if (given.empty()) {
        error = "plug-in library not found: " + path;
        return false;
    }
    // A full path: a bare name would make LoadLibrary search the system's
    // folders, and the altered search path finds the library's neighbours.
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed > 0 ? needed : 1, L'\0');
    // The measuring call counts the terminator, the filling call does not: for an 8-character path
    // needed is 9 and written is 8. A result of needed or more means the path no longer fits.
    const DWORD written = needed > 0 ? GetFullPathNameW(given.c_str(), needed, full.data(), nullptr) : 0;
    if (written == 0 || written >= needed) {
        error = "cannot access plug-in library " + path + ": " + systemMessage(GetLastError());
        return false;
    }
    // Drops the place kept for the terminator.
    full.resize(written);

    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            error = "plug-in library not found: " + path;
        } else {
            error = "cannot access plug-in library " + path + ": " + systemMessage(code);
        }
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "plug-in library path is a directory: " + path;
        return false;
    }

    // No "missing DLL" dialog from the system while loading.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Saved at once, because restoring the error mode could overwrite the thread's last error. The
    // mode applies to the whole process, so it is put back on success and failure alike.
    const DWORD code = GetLastError();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = "cannot load plug-in library " + path + ": " + systemMessage(code);
        return false;
    }
    handle_ = module;
    return true;
}

void* SharedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

}  // namespace vsthost
