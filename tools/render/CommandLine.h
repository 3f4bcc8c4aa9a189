// The zarvel-render command: argument parsing and the render run itself, kept
// out of main() so they can be driven from tests.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/render/HostChanges.h"
#include "tools/render/VoiceCost.h"

namespace vsthost {

// Exit codes of zarvel-render.
enum ExitCode : int {
    kExitOk = 0,
    kExitRenderFailed = 1,  // the plug-in failed while rendering
    kExitUsage = 2,         // bad arguments
    kExitPlugin = 3,        // the plug-in could not be loaded or created
    kExitMidi = 4,          // the MIDI file was refused
    kExitWav = 5,           // the WAV file could not be written
    kExitMidiOut = 6,       // the file of the plug-in's MIDI output could not be written
    kExitRealtime = 7,      // the real-time check found allocations, lock waits or refused work
};

struct RenderOptions {
    std::string pluginPath;
    std::string midiPath;  // empty: the demo phrase
    std::string outPath = "render.wav";
    std::string midiOutPath;  // empty: the plug-in's MIDI output is not recorded
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::optional<double> tempo;  // unset: the MIDI file's tempo map, or 120 for the demo phrase
    double tailSeconds = 2.0;
    long hostVersion = 2400;
    // Host parameters set after open, before rendering: index, value 0..1.
    std::vector<std::pair<int, float>> parameters;
    bool supplyIdle = false;
    bool pcm24 = false;
    bool realtime = false;
    bool quiet = false;
    bool help = false;
    // The seed the plug-in's random numbers start from (through the
    // environment variable ZARVEL_RANDOM_SEED), for renders that repeat.
    std::optional<std::uint32_t> seed;
    // "--seed random": the plug-in seeds from the clock.
    bool clockSeed = false;
    // Before rendering: list the host programs, select one, show a parameter.
    bool listPrograms = false;
    std::optional<int> program;
    std::optional<int> parameter;
    // The real-time check, and the host's changes while notes play.
    bool checkRealtime = false;
    HostChangeOptions hostChanges;
    // Instead of rendering: the cost per voice, and a peer's.
    VoiceCostOptions voiceCost;
    // Instead of rendering: the memory a second instance takes.
    bool instanceMemory = false;
};

struct ParsedCommandLine {
    std::optional<RenderOptions> options;  // empty when the arguments are bad
    std::string error;
};

// `arguments` excludes the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

// Loads, renders and writes as the options say. Reports on `out`; errors go
// to `err` as one line. Returns an ExitCode.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vsthost
