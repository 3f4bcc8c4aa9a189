// Rendering a list of timed MIDI events through a loaded plug-in: the list is
// cut into blocks, each block's events go out with deltaFrames counted from
// that block's start, and the plug-in's outputs come back as a stereo pair.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/render/MidiEvent.h"
#include "tools/render/PluginHost.h"

namespace vsthost {

enum class SampleLayout {
    Interleaved,  // L R L R ...
    Planar,       // all of L, then all of R
};

// Receives each rendered block as a stereo pair. A plug-in with one output
// gives the same pointer twice; one with more than two gives its first pair;
// one with none gives silence.
using StereoSink = std::function<void(const float* left, const float* right, int frames)>;

struct RenderSummary {
    std::int64_t frames = 0;
    std::size_t blocks = 0;
    std::size_t eventsSent = 0;
    std::size_t eventsDropped = 0;  // at or after the end of the render
};

// Renders `frames` frames from the host's current position. Event frames
// count from the start of this render; events are sent in frame order (equal
// frames keep their order in the list). Block sizes are taken from
// `blockSizes` in turn, repeating the sequence; the last block is cut short
// to end at `frames`. Resumes the plug-in for the render if it is suspended,
// and suspends it again afterwards.
// Throws std::invalid_argument for a negative frame count, an event before
// frame 0, an empty block-size sequence or a size outside
// 1..host.settings().blockSize.
RenderSummary renderStream(PluginHost& host, const std::vector<MidiEvent>& events, std::int64_t frames,
                           const std::vector<int>& blockSizes, const StereoSink& sink);

// The same into memory: 2 * frames samples in the given layout.
std::vector<float> renderBlocks(PluginHost& host, const std::vector<MidiEvent>& events, std::int64_t frames,
                                const std::vector<int>& blockSizes, SampleLayout layout = SampleLayout::Interleaved);
std::vector<float> renderBlocks(PluginHost& host, const std::vector<MidiEvent>& events, std::int64_t frames,
                                int blockSize, SampleLayout layout = SampleLayout::Interleaved);

// Peak of the finite samples seen, and how many were NaN or infinite.
struct LevelMeter {
    double peak = 0.0;
    std::int64_t nonFinite = 0;

    void add(const float* samples, int count);
    // Peak in dB relative to full scale; -infinity for silence.
    double peakDb() const;
};

}  // namespace vsthost
