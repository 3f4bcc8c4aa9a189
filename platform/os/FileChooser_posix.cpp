// The desktop's file chooser on Linux: zenity or kdialog, found on PATH, run
// as a child process from an argument vector (no shell). Its standard output
// is read through a pipe that never blocks, so the editor goes on while the
// chooser is open; its standard error goes nowhere, and (glibc 2.34 and
// later) it inherits none of the host's open files.
#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/os/FileChooser.h"
#include "platform/os/Notifier.h"
#include "platform/os/ThreadRole.h"

extern char** environ;

namespace os {

namespace {

// The most a chooser may print: one path and its line end.
constexpr std::size_t kMaxAnswerBytes = 65536;
// A chooser asked to close gets this long before it is killed.
constexpr int kCloseWaitMs = 500;
constexpr int kCloseWaitStepMs = 10;
// Exit statuses: a choice, and the user's "Cancel".
constexpr int kChosenStatus = 0;
constexpr int kCancelledStatus = 1;

bool isExecutable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool hasText(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// "*.fxp *.FXP" for {"FXP"}: both cases of every extension, once each.
std::vector<std::string> patternsOf(const std::vector<std::string>& extensions) {
    std::vector<std::string> patterns;
    auto add = [&patterns](const std::string& pattern) {
        for (const std::string& p : patterns)
            if (p == pattern) return;
        patterns.push_back(pattern);
    };
    for (const std::string& extension : extensions) {
        std::string lower = extension;
        std::string upper = extension;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        add("*." + lower);
        add("*." + upper);
    }
    return patterns;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// The folder a chooser opens in when the request names none: the home folder.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? std::string(home) : std::string("/");
}

// The path a chooser printed: one absolute path and its line end.
bool parseAnswer(const std::string& output, std::string& path) {
    if (output.size() < 2 || output.back() != '\n') return false;
    std::string line = output.substr(0, output.size() - 1);
    if (line.front() != '/' || line.find('\n') != std::string::npos || line.find('\0') != std::string::npos)
        return false;
    path = line;
    return true;
}

// The desktop choosers this plug-in runs.
enum class ChooserKind { None, Zenity, Kdialog };

struct ChooserProgram {
    ChooserKind kind = ChooserKind::None;
    std::string path;
};

constexpr const char* kMissingTitle = "File Chooser";
constexpr const char* kMissingText =
    "No file chooser is installed. Install zenity (GNOME, Xfce and most desktops) or kdialog (KDE) "
    "to open and save files from the editor.";

// A display the chooser can open on.
bool hasDisplay() { return hasText("DISPLAY") || hasText("WAYLAND_DISPLAY"); }

// The program name in the folders of PATH, or empty.
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    const std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // Only absolute folders: never a program from the host's current folder.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
            if (isExecutable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// kdialog first on KDE, zenity first elsewhere.
ChooserProgram findChooser() {
    const char* desktopName = std::getenv("XDG_CURRENT_DESKTOP");
    const bool kde = desktopName && std::string(desktopName).find("KDE") != std::string::npos;
    const ChooserKind order[2] = {kde ? ChooserKind::Kdialog : ChooserKind::Zenity,
                                  kde ? ChooserKind::Zenity : ChooserKind::Kdialog};
    for (const ChooserKind kind : order) {
        const std::string found = findOnPath(kind == ChooserKind::Zenity ? "zenity" : "kdialog");
        if (!found.empty()) return {kind, found};
    }
    return {};
}

// The argument vector of a run; optional adds what older or newer
// versions of a program may lack (attaching to the owner, asking before an
// overwrite).
std::vector<std::string> arguments(ChooserKind kind, const FileChooserRequest& request, bool optional) {
    const bool save = request.mode == FileChooserMode::Save;
    const bool folder = request.mode == FileChooserMode::Folder;
    const std::vector<std::string> patterns = folder ? std::vector<std::string>() : patternsOf(request.extensions);
    const std::string description = request.filterDescription.empty() ? joined(patterns) : request.filterDescription;
    const std::string owner =
        std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(request.ownerWindow)));
    std::vector<std::string> a;
    if (kind == ChooserKind::Zenity) {
        a = {"zenity", "--file-selection", "--title=" + request.title};
        if (save) a.push_back("--save");
        if (save && optional) a.push_back("--confirm-overwrite");
        if (folder) a.push_back("--directory");
        // A folder opens with its name ended by '/'.
        if (!request.initialPath.empty())
            a.push_back("--filename=" + request.initialPath +
                        (isFolder(request.initialPath) && request.initialPath.back() != '/' ? "/" : ""));
        if (!patterns.empty()) {
            a.push_back("--file-filter=" + description + " | " + joined(patterns));
            a.push_back("--file-filter=All files | *");
        }
        if (optional && request.ownerWindow) {
            a.push_back("--attach=" + owner);
            a.push_back("--modal");
        }
    } else {
        a = {"kdialog", "--title", request.title,
             folder ? "--getexistingdirectory"
             : save ? "--getsavefilename"
                    : "--getopenfilename",
             request.initialPath.empty() ? homeFolder() : request.initialPath};
        if (!patterns.empty()) a.push_back(joined(patterns) + "|" + description + "\n*|All files");
        if (optional && request.ownerWindow) {
            a.push_back("--attach");
            a.push_back(owner);
        }
    }
    return a;
}

// One run of a chooser program: its standard output read through a pipe
// that never blocks the caller, and its exit status. A run that the
// program refuses (an option it lacks: any status but a choice or "Cancel",
// with nothing printed) starts once more with the plain arguments.
class ChooserProcess final : public PendingFileChoice {
public:
    ChooserProcess(std::string program, std::vector<std::string> plainArguments)
        : program_(std::move(program)), plain_(std::move(plainArguments)) {}
    ~ChooserProcess() override { end(); }
    ChooserProcess(const ChooserProcess&) = delete;
    ChooserProcess& operator=(const ChooserProcess&) = delete;

    bool spawn(const std::vector<std::string>& arguments) {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // The toolkit's warnings stay out of the host's log.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        // None of the host's open files reach the chooser.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
        // Signals as a freshly started program has them, whatever the host
        // blocked or ignored on its thread.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            return false;
        }
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        pid_ = pid;
        fd_ = fds[0];
        output_.clear();
        overflow_ = false;
        exited_ = false;
        status_ = -1;
        return true;
    }

    bool poll() override {
        if (done_) return true;
        readAvailable();
        if (fd_ >= 0) return false;
        if (!reap(false)) return false;
        settle();
        return done_;
    }

    void wait() override {
        while (!done_) {
            while (fd_ >= 0) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, -1) < 0 && errno != EINTR) break;
                readAvailable();
            }
            closePipe();
            reap(true);
            settle();
        }
    }

    bool result(std::string& chosenPath) const override {
        if (!chosen_) return false;
        chosenPath = path_;
        return true;
    }

    long processId() const override { return done_ ? 0 : long(pid_); }

private:
    void readAvailable() {
        char buffer[4096];
        while (fd_ >= 0) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                if (output_.size() + std::size_t(n) <= kMaxAnswerBytes)
                    output_.append(buffer, std::size_t(n));
                else
                    overflow_ = true;
            } else if (n == 0) {
                closePipe();
            } else if (errno == EINTR) {
                continue;
            } else {
                if (errno != EAGAIN && errno != EWOULDBLOCK) closePipe();
                return;
            }
        }
    }

    void closePipe() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // True once the process has ended. A host that reaps every child itself
    // leaves no status: the output decides then.
    bool reap(bool block) {
        if (exited_) return true;
        if (pid_ <= 0) return exited_ = true;
        int status = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
            if (r == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (r == 0) return false;
            if (errno == EINTR) continue;
            status_ = -2;  // reaped by someone else
            break;
        }
        pid_ = -1;
        return exited_ = true;
    }

    // After the end of a run: the answer, or the run with the plain arguments.
    void settle() {
        if (!exited_ || fd_ >= 0) return;
        const bool known = status_ == kChosenStatus || status_ == kCancelledStatus || status_ == -2;
        if (!known && output_.empty() && !plain_.empty()) {
            std::vector<std::string> plain;
            plain.swap(plain_);
            if (spawn(plain)) return;
        }
        chosen_ = (status_ == kChosenStatus || status_ == -2) && !overflow_ && parseAnswer(output_, path_);
        done_ = true;
    }

    // Closes a chooser still open: asked first, then killed.
    void end() {
        closePipe();
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int waited = 0; waited < kCloseWaitMs; waited += kCloseWaitStepMs) {
            if (reap(false)) return;
            ::usleep(kCloseWaitStepMs * 1000);
        }
        ::kill(pid_, SIGKILL);
        reap(true);
    }

    std::string program_;
    std::vector<std::string> plain_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    bool overflow_ = false;
    bool exited_ = false;
    int status_ = -1;
    bool done_ = false;
    bool chosen_ = false;
    std::string path_;
};

class DesktopFileChooser final : public FileChooser {
public:
    bool run(const FileChooserRequest& request, std::string& chosenPath) override {
        std::unique_ptr<PendingFileChoice> choice = start(request);
        if (!choice) return false;
        choice->wait();
        return choice->result(chosenPath);
    }

    std::unique_ptr<PendingFileChoice> start(const FileChooserRequest& request) override try {
        if (isAudioThread() || !hasDisplay()) return nullptr;
        const ChooserProgram program = findChooser();
        if (program.kind == ChooserKind::None) {
            notifier().errorBox(kMissingTitle, kMissingText);
            return nullptr;
        }
        const std::vector<std::string> full = arguments(program.kind, request, true);
        std::vector<std::string> plain = arguments(program.kind, request, false);
        if (plain == full) plain.clear();
        auto process = std::make_unique<ChooserProcess>(program.path, std::move(plain));
        if (!process->spawn(full)) return nullptr;
        return process;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }

    // zenity and kdialog both ask before a save replaces a file.
    bool confirmsOverwrite() const override { return true; }
};

}  // namespace

// The desktop's chooser; never destroyed.
FileChooser& systemFileChooser() {
    alignas(DesktopFileChooser) static unsigned char storage[sizeof(DesktopFileChooser)];
    static DesktopFileChooser* const instance = ::new (storage) DesktopFileChooser();
    return *instance;
}

}  // namespace os

#endif  // !_WIN32
