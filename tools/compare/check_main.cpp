// zarvel-wavcheck: listens to renders for positions of the host's block that
// are silent in every block. Exit status 0 when every file sounds at every
// position, 1 when one does not, 2 for bad arguments or unreadable files.
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "tools/compare/WavCheck.h"

int main(int argc, char** argv) {
    int blockSize = 0;
    std::vector<std::string> paths;
    bool usable = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--block-size" && i + 1 < argc) {
            const std::string text = argv[++i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), blockSize);
            usable = usable && error == std::errc{} && end == text.data() + text.size() && blockSize >= 1 &&
                     blockSize <= 65536;
        } else {
            paths.push_back(argument);
        }
    }
    if (!usable || blockSize < 1 || paths.empty()) {
        std::cerr << "usage: zarvel-wavcheck --block-size <host block frames, 1 to 65536> <render.wav>...\n";
        return 2;
    }
    int status = 0;
    for (const std::string& path : paths) {
        wavcompare::Signal signal;
        std::string error;
        if (!wavcompare::readSignal(path, signal, error)) {
            std::cerr << "zarvel-wavcheck: " << error << "\n";
            return 2;
        }
        const wavcheck::BlockCheck check = wavcheck::checkBlocks(signal, blockSize);
        const bool ok = check.sounds && check.everyPositionSounds;
        std::cout << path << ": " << (ok ? "ok: " : "FAIL: ") << check.detail << "\n";
        if (!ok) status = 1;
    }
    return status;
}
