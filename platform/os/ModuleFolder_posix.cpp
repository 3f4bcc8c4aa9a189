#if !defined(_WIN32)

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/os/ModuleFolder.h"

namespace os {

namespace {

// An address inside this binary for dladdr.
void anchor() {}

std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

std::string findModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&anchor), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] != '\0') {
        // A library is reported by the path it was loaded by, which is
        // relative when the host loaded it so (from the working folder the
        // host still has); the main program by its invocation name.
        if (info.dli_fname[0] == '/') return canonical(info.dli_fname);
        char* resolved = ::realpath(info.dli_fname, nullptr);
        if (resolved != nullptr) {
            std::string result(resolved);
            std::free(resolved);
            return result;
        }
    }
    // Otherwise the kernel knows the main program's real path.
    return executablePath();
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
        if (slash == 0) return std::string("/");
        return path.substr(0, slash);
    }();
    return folder;
}

}  // namespace os

#endif  // !_WIN32
