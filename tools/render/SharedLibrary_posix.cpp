/*
 * Loads a plug-in through dlopen. The path is examined with stat first, so that a missing file or
 * a directory gets its own message instead of the loader's text.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tools/render/SharedLibrary.h"

namespace vsthost {

bool SharedLibrary::open(const std::string& path, std::string& error) {
    // Any library already open is released first, so a failed open leaves the object closed.
    close();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            error = "plug-in library not found: " + path;
        } else {
            error = "cannot access plug-in library " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "plug-in library path is a directory: " + path;
        return false;
    }

    // A bare file name would make dlopen search the system's library paths.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Clears an older error, so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here rather than at their first call during a
    // render.
    handle_ = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error = "cannot load plug-in library " + path + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }
    return true;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace vsthost
