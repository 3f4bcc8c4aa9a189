// zarvel-render: renders MIDI through a VST 2.4 plug-in to a WAV file.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/render/CommandLine.h"

// Turns each outcome into an exit code: a command line that does not parse ends with kExitUsage,
// help with kExitOk, and otherwise runRender's answer is passed on.
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const vsthost::ParsedCommandLine parsed = vsthost::parseCommandLine(arguments);
    if (!parsed.options) {
        std::cerr << "zarvel-render: " << parsed.error << " (see --help)\n";
        return vsthost::kExitUsage;
    }
    if (parsed.options->help) {
        std::cout << vsthost::usageText();
        return vsthost::kExitOk;
    }
    // An exception from rendering ends here with a message and kExitRenderFailed; uncaught, it
    // would end the process through std::terminate.
    try {
        return vsthost::runRender(*parsed.options, std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::cerr << "zarvel-render: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "zarvel-render: the plug-in threw an unknown exception\n";
    }
    return vsthost::kExitRenderFailed;
}
