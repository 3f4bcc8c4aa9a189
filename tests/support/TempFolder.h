// A fresh temporary folder for one test, removed with everything in it when
// the object goes; with helpers to make files and folders inside it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// Makes a uniquely named folder on construction and deletes the whole tree on destruction. The
// helpers that create or write take names relative to that root and return full paths as text,
// which can go straight to the static read and entries. Copying is disabled because two owners
// would delete the same folder.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-files-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // root/relative as text.
    std::string path(const std::string& relative = "") const {
        // Joining an empty name would add a trailing separator, so the root is returned as it is.
        // An absolute argument would replace the root in the join.
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }
    std::string makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(root_ / relative);
        return path(relative);
    }
    std::string write(const std::string& relative, const std::vector<unsigned char>& bytes) const {
        const std::filesystem::path file = root_ / relative;
        // Missing parents are made first, so "a/b.txt" works in a fresh folder. An existing file
        // is replaced.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string write(const std::string& relative, const std::string& text) const {
        // Goes through the byte overload, so embedded zero bytes are kept and no terminator is
        // added.
        return write(relative, std::vector<unsigned char>(text.begin(), text.end()));
    }
    static std::vector<unsigned char> read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Entries of a folder (names only), for checks that nothing was left behind.
    static std::vector<std::string> entries(const std::string& folder) {
        // Lists one level only, in no specified order, so sort before comparing several names.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path root_;
};

}  // namespace testing_support
