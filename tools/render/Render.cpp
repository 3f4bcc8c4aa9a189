/*
 * Drives a plug-in through a render block by block. renderStream checks its arguments, sorts the
 * events, and for each block passes on the events that fall inside it, processes, and hands a
 * stereo pair to the sink. renderBlocks is built on it, with a sink that copies every block into
 * one vector. LevelMeter stands apart and measures samples given to it.
 */
#include "tools/render/Render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vsthost {

RenderSummary renderStream(PluginHost& host, const std::vector<MidiEvent>& events, std::int64_t frames,
                           const std::vector<int>& blockSizes, const StereoSink& sink) {
    // All arguments are checked before the host is resumed, so a rejected call leaves the
    // plug-in's state alone.
    if (frames < 0) throw std::invalid_argument("negative frame count");
    if (blockSizes.empty()) throw std::invalid_argument("no block sizes given");
    for (int size : blockSizes)
        if (size < 1 || size > host.settings().blockSize)
            throw std::invalid_argument("block size " + std::to_string(size) + " outside 1.." +
                                        std::to_string(host.settings().blockSize));

    std::vector<MidiEvent> ordered(events.begin(), events.end());
    for (const MidiEvent& event : ordered)
        if (event.frame < 0) throw std::invalid_argument("event before the start of the render");
    // The block loop walks the list once with a single index, which works only in frame order. The
    // sort is stable so that events on the same frame go out in the order given.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });

    // Only a plug-in resumed here is suspended at the end; one that was already running stays
    // running.
    const bool resumedHere = !host.isResumed();
    if (resumedHere) host.resume();

    // Leave the plug-in as it was found, also when a block throws.
    struct SuspendOnExit {
        PluginHost& host;
        bool active;
        ~SuspendOnExit() {
            if (active) host.suspend();
        }
    } suspendOnExit{host, resumedHere};

    RenderSummary summary;
    const std::size_t maxBlock = static_cast<std::size_t>(host.settings().blockSize);
    std::vector<float> silence(maxBlock, 0.0f);
    std::vector<MidiEvent> blockEvents;
    std::size_t next = 0;
    std::size_t sizeIndex = 0;
    std::int64_t start = 0;
    while (start < frames) {
        // Sizes {64, 100} over 200 frames give blocks of 64, 100 and 36, the last cut from 64.
        const int size = static_cast<int>(std::min<std::int64_t>(blockSizes[sizeIndex], frames - start));
        sizeIndex = (sizeIndex + 1) % blockSizes.size();
        const std::int64_t end = start + size;

        blockEvents.clear();
        // The end is exclusive. With blocks of 64, an event at frame 64 misses the first block and
        // goes out in the second with frame 0.
        while (next < ordered.size() && ordered[next].frame < end) {
            MidiEvent event = ordered[next++];
            event.frame -= start;
            blockEvents.push_back(event);
        }
        host.processBlock(blockEvents, size);
        summary.eventsSent += blockEvents.size();
        ++summary.blocks;

        const int outputs = host.numOutputs();
        // A block is never longer than host.settings().blockSize, so the silence buffer covers any
        // size.
        const float* left = outputs >= 1 ? host.output(0) : silence.data();
        const float* right = outputs >= 2 ? host.output(1) : left;
        sink(left, right, size);
        start = end;
    }
    summary.frames = frames;
    // The events not reached lie at or after `frames`, since the last block ends exactly there.
    summary.eventsDropped = ordered.size() - next;
    return summary;
}

std::vector<float> renderBlocks(PluginHost& host, const std::vector<MidiEvent>& events, std::int64_t frames,
                                const std::vector<int>& blockSizes, SampleLayout layout) {
    // Checked here as well as in renderStream, because the cast below would turn a negative count
    // into a huge size.
    if (frames < 0) throw std::invalid_argument("negative frame count");
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0.0f);
    std::size_t written = 0;
    const auto total = static_cast<std::size_t>(frames);
    renderStream(host, events, frames, blockSizes, [&](const float* left, const float* right, int count) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
            // With 200 frames, frame 3 lands at 6 and 7 when interleaved, and at 3 and 203 when
            // planar.
            if (layout == SampleLayout::Interleaved) {
                out[2 * (written + i)] = left[i];
                out[2 * (written + i) + 1] = right[i];
            } else {
                out[written + i] = left[i];
                out[total + written + i] = right[i];
            }
        }
        // Moves on only after the whole block is copied; the blocks add up to `frames`, so the
        // indices stay within the vector.
        written += static_cast<std::size_t>(count);
    });
    return out;
}

std::vector<float> renderBlocks(PluginHost& host, const std::vector<MidiEvent>& events, std::int64_t frames,
                                int blockSize, SampleLayout layout) {
    return renderBlocks(host, events, frames, std::vector<int>{blockSize}, layout);
}

void LevelMeter::add(const float* samples, int count) {
    for (int i = 0; i < count; ++i) {
        const float sample = samples[i];
        // An infinity would stick as the peak for good, so such samples are counted and left out.
        if (!std::isfinite(sample)) {
            ++nonFinite;
            continue;
        }
        peak = std::max(peak, static_cast<double>(std::fabs(sample)));
    }
}

double LevelMeter::peakDb() const {
    // Silence is handled apart from the logarithm. A peak of 1.0 gives 0 dB, and 0.5 about -6.02
    // dB.
    if (peak <= 0.0) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(peak);
}

}  // namespace vsthost
