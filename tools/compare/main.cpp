// zarvel-wavcompare: tells whether two renders of the same music match
// (identical within a tolerance, else the same spectrum). Exit status 0 when
// they match, 1 when they differ, 2 for bad arguments or unreadable files.
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/compare/WavCompare.h"

int main(int argc, char** argv) {
    wavcompare::Tolerances tolerances;
    std::string paths[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--tolerance" && i + 1 < argc) {
            char* end = nullptr;
            tolerances.samples = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(tolerances.samples >= 0.0)) count = 3;
        } else if (count < 2) {
            paths[count++] = argument;
        } else {
            count = 3;
        }
    }
    if (count != 2) {
        std::cerr << "usage: zarvel-wavcompare [--tolerance <largest sample difference>] <a.wav> <b.wav>\n";
        return 2;
    }
    wavcompare::Signal a;
    wavcompare::Signal b;
    std::string error;
    if (!wavcompare::readSignal(paths[0], a, error) || !wavcompare::readSignal(paths[1], b, error)) {
        std::cerr << "zarvel-wavcompare: " << error << "\n";
        return 2;
    }
    const wavcompare::Comparison result = wavcompare::compare(a, b, tolerances);
    std::cout << wavcompare::verdictName(result.verdict) << ": " << result.detail << "\n";
    return result.verdict == wavcompare::Verdict::Different ? 1 : 0;
}
