// The cost of a plug-in's voices (zarvel-render --voice-cost): the
// processing time of held notes beyond the plug-in's cost with no notes,
// per voice and output sample, measured as the render thread's CPU time
// inside the plug-in's process calls. With a peer (--compare-peer) the same
// measure runs on the other plug-in in the same process, and the ratio of
// the two per-voice costs is printed.
//
// Threads: the caller's thread only. Work a plug-in does on threads of its
// own is not counted.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/render/PluginHost.h"

namespace vsthost {

struct VoiceCostOptions {
    int voices = 0;  // 0: no measurement
    std::string peerPath;
    double seconds = 4.0;  // measured audio per pass
    int passes = 3;        // the cheapest pass counts
};

struct VoiceCost {
    std::string name;
    std::string program;  // the program selected: its number and name; empty when none was
    double idleNsPerFrame = 0.0;     // no notes
    double playingNsPerFrame = 0.0;  // `voices` held notes
    double nsPerVoiceSample = 0.0;   // (playing - idle) / voices
    double coreSharePerVoice = 0.0;  // of one core in real time
};

// Loads `path`, resumes, selects the program (when one is given) and sets
// the parameters on top of the program that plays, then measures. nullopt
// with `error` when the plug-in cannot be loaded, or (with badArgument set)
// has no such program or parameter.
std::optional<VoiceCost> measureVoiceCost(const std::string& path, const HostSettings& settings,
                                          std::optional<int> program,
                                          const std::vector<std::pair<int, float>>& parameters,
                                          const VoiceCostOptions& options, std::string& error, bool& badArgument);

// The keys of n held notes (n up to 128): all different, the first ones a
// spread chord from C2 upwards, then the keys between them and below.
std::vector<int> voiceCostKeys(int voices);

// Prints one plug-in's line.
void printVoiceCost(std::ostream& out, const char* label, const VoiceCost& cost, int voices);

// CPU time of the calling thread, nanoseconds.
long long threadCpuNanoseconds();

}  // namespace vsthost
