// Helpers for the render host tests: the fake instrument fixture, temporary
// folders and running the zarvel-render executable.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tools/fixtures/FakePluginProtocol.h"
#include "tools/render/PluginHost.h"

extern char** environ;

namespace hosttest {

inline std::string fakePluginPath() { return ZARVEL_FAKE_PLUGIN_PATH; }
inline std::string renderToolPath() { return ZARVEL_RENDER_TOOL; }

// Picks the fixture's behaviour for plug-ins created within the scope.
class ScopedMode {
public:
    explicit ScopedMode(const std::string& mode) {
        if (!mode.empty()) setenv(fakeplugin::kModeVariable, mode.c_str(), 1);
    }
    ~ScopedMode() { unsetenv(fakeplugin::kModeVariable); }
    ScopedMode(const ScopedMode&) = delete;
    ScopedMode& operator=(const ScopedMode&) = delete;
};

// The live instance's record of what it saw.
inline const fakeplugin::Log& logOf(vsthost::PluginHost& host) {
    const fakeplugin::Log* log = nullptr;
    host.dispatch(vst::effVendorSpecific, fakeplugin::kVendorIndex, fakeplugin::kQueryLog, &log);
    if (log == nullptr) throw std::runtime_error("the fixture did not hand out its log");
    return *log;
}

// Our own reference to the fixture library: keeps it mapped after a host
// closes it, so the log of the last closed instance stays readable.
class FixtureLibrary {
public:
    FixtureLibrary() : handle_(dlopen(fakePluginPath().c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error("cannot open the fixture library");
    }
    ~FixtureLibrary() { dlclose(handle_); }
    FixtureLibrary(const FixtureLibrary&) = delete;
    FixtureLibrary& operator=(const FixtureLibrary&) = delete;

    const fakeplugin::Log& lastClosed() const {
        return *reinterpret_cast<fakeplugin::LastClosedLogFunction>(dlsym(handle_, fakeplugin::kLastClosedLogSymbol))();
    }
    int liveInstances() const {
        return reinterpret_cast<fakeplugin::LiveInstancesFunction>(dlsym(handle_, fakeplugin::kLiveInstancesSymbol))();
    }

private:
    void* handle_;
};

// Full path of the system's libm: a real library with no VST entry point.
inline std::string libmPath() {
    void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error("libm.so.6 not loadable");
    link_map* map = nullptr;
    std::string path;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) path = map->l_name;
    dlclose(handle);
    return path;
}

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("zarvel-host-") + (info ? info->name() : "test") + "-" + std::to_string(getpid());
        for (char& c : name)
            if (c == '/') c = '_';
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path path_;
};

struct ToolResult {
    int exitCode = -1;  // negative: killed by that signal
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program `tool` with `arguments` and, on top of our environment,
// `environment` ("NAME=value" entries); its output is kept in `dir`.
inline ToolResult runProgram(const std::string& tool, const TempDir& dir, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {}) {
    const std::string outPath = dir.file("tool.stdout");
    const std::string errPath = dir.file("tool.stderr");

    std::vector<std::string> args = {tool};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Our environment less the fixture's mode and the variables given here
    // (the first of two equal names is the one a program reads).
    const auto overridden = [&environment](const std::string& entry) {
        if (entry.rfind(std::string(fakeplugin::kModeVariable) + "=", 0) == 0) return true;
        for (const std::string& given : environment)
            if (entry.compare(0, given.find('=') + 1, given, 0, given.find('=') + 1) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + tool);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    ToolResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

// Runs zarvel-render.
inline ToolResult runTool(const TempDir& dir, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {}) {
    return runProgram(renderToolPath(), dir, arguments, environment);
}

}  // namespace hosttest
