#if defined(_WIN32)

#include <windows.h>

#include <vector>

#include "platform/os/ModuleFolder.h"
#include "platform/os/WideText_win32.h"

namespace os {

namespace {

// An address inside this binary: its module is the plug-in's DLL, or the
// executable when the engine is linked into a program.
void anchor() {}

// GetModuleFileNameW does not say how long the name is: grow until it fits.
std::wstring moduleFileName(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

std::string findModulePath() {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&anchor), &module) == 0) {
        return {};
    }
    std::string path;
    if (!win32::toUtf8(moduleFileName(module), path)) return {};
    // Paths inside the engine separate folders with '/'.
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

std::string modulePath() {
    static const std::string path = findModulePath();
    return path;
}

std::string moduleFolder() {
    static const std::string folder = [] {
        const std::string path = modulePath();
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return std::string();
        // A drive's root keeps its separator ("C:/"), like "/" on POSIX.
        if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
        return path.substr(0, slash);
    }();
    return folder;
}

}  // namespace os

#endif  // _WIN32
