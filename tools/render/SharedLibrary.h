// A plug-in library opened by the host: a shared object through dlopen, a
// DLL through LoadLibrary. One object holds at most one library.
#pragma once

#include <string>

namespace vsthost {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Opens the library file at path (not a name searched for in the
    // system's library folders). On failure returns false with error set to
    // one line that says why, naming the path: "plug-in library not found",
    // "plug-in library path is a directory", "cannot access plug-in
    // library ..." or "cannot load plug-in library ...".
    bool open(const std::string& path, std::string& error);
    // The exported symbol, or null.
    void* symbol(const char* name) const;
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace vsthost
