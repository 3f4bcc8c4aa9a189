// Stand-ins for the desktop's file choosers on PATH: shell scripts named
// zenity and kdialog in a folder of their own that record the arguments of
// every run and print the answer they are given. For its lifetime PATH
// holds only that folder (so a real chooser is never found), a display is
// named when none is, and XDG_CURRENT_DESKTOP is cleared; afterwards the
// environment is restored.
//
// Control files in the folder: "answer" (printed as is), "status" (the
// exit status, 0 without it), "hold" (the script waits while it exists),
// "refuse" (a run with an option older choosers lack exits 255).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace testing_support {

// Sets an environment variable (nullopt: unsets it) and restores it.
class EnvironmentScope {
public:
    EnvironmentScope(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        set(value);
    }
    ~EnvironmentScope() { set(previous_); }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> previous_;
};

class StubChooser {
public:
    // Installs the named stubs ("zenity", "kdialog"); none: an empty PATH folder.
    explicit StubChooser(const std::vector<std::string>& programs = {"zenity"}) {
        for (const std::string& program : programs) {
            const std::string file = folder_.write(program, kScript);
            ::chmod(file.c_str(), 0755);
        }
    }

    std::string folder() const { return folder_.path(); }
    void answer(const std::string& text) const { folder_.write("answer", text); }
    void exitWith(int status) const { folder_.write("status", std::to_string(status)); }
    void hold(bool held) const {
        std::error_code ignored;
        if (held)
            folder_.write("hold", std::string());
        else
            std::filesystem::remove(folder_.root() / "hold", ignored);
    }
    void refuseNewerOptions() const { folder_.write("refuse", std::string()); }

    // The argument vectors of the program's runs, in order.
    std::vector<std::vector<std::string>> runs(const std::string& program) const {
        std::vector<std::vector<std::string>> out;
        for (int n = 0;; ++n) {
            const std::string file = folder_.path(program + ".args." + std::to_string(n));
            if (!std::filesystem::exists(file)) break;
            std::vector<std::string> arguments;
            std::string current;
            for (unsigned char c : TempFolder::read(file)) {
                if (c == '\0') {
                    arguments.push_back(current);
                    current.clear();
                } else {
                    current += static_cast<char>(c);
                }
            }
            out.push_back(arguments);
        }
        return out;
    }
    // The process id of the program's last run, or -1.
    int lastPid(const std::string& program) const {
        const std::vector<unsigned char> text = TempFolder::read(folder_.path(program + ".pid"));
        return text.empty() ? -1 : std::atoi(std::string(text.begin(), text.end()).c_str());
    }

private:
    static constexpr const char* kScript =
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "dir=\"${0%/*}\"\n"
        "name=\"${0##*/}\"\n"
        "n=0\n"
        "while [ -e \"$dir/$name.args.$n\" ]; do n=$((n + 1)); done\n"
        "printf '%s\\0' \"$@\" > \"$dir/$name.tmp\" && mv \"$dir/$name.tmp\" \"$dir/$name.args.$n\"\n"
        "echo $$ > \"$dir/$name.tmp\" && mv \"$dir/$name.tmp\" \"$dir/$name.pid\"\n"
        "if [ -e \"$dir/refuse\" ]; then\n"
        "  for a in \"$@\"; do\n"
        "    case \"$a\" in --attach*|--modal|--confirm-overwrite) exit 255 ;; esac\n"
        "  done\n"
        "fi\n"
        "while [ -e \"$dir/hold\" ]; do sleep 0.01; done\n"
        "if [ -e \"$dir/answer\" ]; then cat \"$dir/answer\"; fi\n"
        "if [ -e \"$dir/status\" ]; then exit \"$(cat \"$dir/status\")\"; fi\n"
        "exit 0\n";

    TempFolder folder_;
    EnvironmentScope path_{"PATH", folder_.path()};
    EnvironmentScope display_{"DISPLAY", std::getenv("DISPLAY") ? std::string(std::getenv("DISPLAY")) : ":0"};
    EnvironmentScope desktop_{"XDG_CURRENT_DESKTOP", std::nullopt};
};

}  // namespace testing_support
