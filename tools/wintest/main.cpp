// zarvel-wintest: opens a plug-in's editor in a real X11 window.
//
//   zarvel-wintest <plugin.so> [--capture out.png] [--cycles N] [--idle-ms MS]
//
// Loads and resumes the plug-in, then N times (default 1) opens its editor
// into the host window, idles it for MS milliseconds (default 500), captures
// the window to the PNG file (the last cycle's) and closes it. Prints the
// host records and the count of X errors; exits 1 on any failure or X error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/wintest/WindowHost.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: zarvel-wintest <plugin.so> [--capture out.png] [--cycles N] [--idle-ms MS]\n");
    return 2;
}

const char* kindName(wintest::HostRecord::Kind kind) {
    switch (kind) {
        case wintest::HostRecord::Kind::BeginEdit:
            return "begin-edit";
        case wintest::HostRecord::Kind::Automate:
            return "automate";
        case wintest::HostRecord::Kind::EndEdit:
            return "end-edit";
        case wintest::HostRecord::Kind::SizeWindow:
            return "size-window";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string plugin = argv[1];
    std::string capturePath;
    int cycles = 1;
    int idleMs = 500;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--capture") == 0 && hasValue)
            capturePath = argv[++i];
        else if (std::strcmp(argv[i], "--cycles") == 0 && hasValue)
            cycles = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--idle-ms") == 0 && hasValue)
            idleMs = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (cycles < 1 || idleMs < 0) return usage();

    wintest::WindowHost host;
    if (!host.connected() || !host.load(plugin)) {
        std::fprintf(stderr, "zarvel-wintest: %s\n", host.error().c_str());
        return 1;
    }
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (!host.openEditor()) {
            std::fprintf(stderr, "zarvel-wintest: %s\n", host.error().c_str());
            return 1;
        }
        host.idleFor(idleMs);
        int width = 0;
        int height = 0;
        host.windowSize(host.editorWindow(), width, height);
        std::printf("cycle %d: editor window %dx%d\n", cycle + 1, width, height);
        if (cycle + 1 == cycles && !capturePath.empty()) {
            VSTGUI::CSurface pixels;
            if (!host.capture(pixels) || !pixels.writePng(capturePath)) {
                std::fprintf(stderr, "zarvel-wintest: cannot capture to %s\n", capturePath.c_str());
                return 1;
            }
        }
        host.closeEditor();
        host.idleFor(wintest::WindowHost::kIdleIntervalMs);
    }
    for (const wintest::HostRecord& r : host.records())
        std::printf("%s %d %g %dx%d\n", kindName(r.kind), r.index, double(r.value), r.width, r.height);
    host.unload();
    const int errors = wintest::WindowHost::xErrors();
    std::printf("X errors: %d\n", errors);
    return errors == 0 ? 0 : 1;
}
