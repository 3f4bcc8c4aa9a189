// Points the settings store at fresh temporary user and machine folders for
// its lifetime, then restores the environment and removes the folders.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace testing_support {

// Creates one temporary root, saves the current values of two environment variables and points
// them at a user and a machine folder below that root. Destruction puts the saved values back
// first and then deletes the root. The environment belongs to the whole process, so overlapping
// sandboxes must end in reverse order of creation, or an older value comes back too early.
class SettingsSandbox {
public:
    SettingsSandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-settings-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the string must be writable and
        // afterwards holds the real folder name. A failure throws before either variable has been
        // changed.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        userFolder_ = root_ / "user";  // created by the store on the first write
        machineFolder_ = root_ / "machine";
        std::filesystem::create_directories(machineFolder_);
        previousUser_ = replaceEnvironment("ZARVEL_SETTINGS_DIR", userFolder_.string());
        previousMachine_ = replaceEnvironment("ZARVEL_MACHINE_SETTINGS_DIR", machineFolder_.string());
    }

    ~SettingsSandbox() {
        restoreEnvironment("ZARVEL_SETTINGS_DIR", previousUser_);
        restoreEnvironment("ZARVEL_MACHINE_SETTINGS_DIR", previousMachine_);
        std::error_code ignored;
        // Emptying a folder needs write and search permission on it, so the owner's access to the
        // root is restored first. Folders below keep their permissions.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }

    SettingsSandbox(const SettingsSandbox&) = delete;
    SettingsSandbox& operator=(const SettingsSandbox&) = delete;

    const std::filesystem::path& userFolder() const { return userFolder_; }
    const std::filesystem::path& machineFolder() const { return machineFolder_; }

    // The file that holds key "Software\Merovin".
    static constexpr const char* kMerovinFile = "Software.Merovin.conf";

    static void writeFile(const std::filesystem::path& path, const std::string& contents) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }

    // A file that cannot be opened reads as an empty string, just like an empty file.
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // The old value is copied before setenv, which may invalidate the pointer from getenv. An
    // unset variable gives nullopt, distinct from one set to empty text, so restoring can unset it
    // again.
    static std::optional<std::string> replaceEnvironment(const char* name, const std::string& value) {
        std::optional<std::string> previous;
        if (const char* old = std::getenv(name)) previous = old;
        ::setenv(name, value.c_str(), 1);
        return previous;
    }

    static void restoreEnvironment(const char* name, const std::optional<std::string>& previous) {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::filesystem::path root_;
    std::filesystem::path userFolder_;
    std::filesystem::path machineFolder_;
    std::optional<std::string> previousUser_;
    std::optional<std::string> previousMachine_;
};

}  // namespace testing_support
