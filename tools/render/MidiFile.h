// Standard MIDI files to timed events at a sample rate.
//
// The file is untrusted. We walk its structure ourselves and refuse anything
// malformed with a message that says where; libsmf then only ever sees a
// stream we encoded from the events we accepted (one track, explicit status
// bytes, End of Track present), and turns ticks into seconds through the
// file's tempo map. Limits on size, event count and length keep a hostile
// file from making the tool allocate or run without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/render/MidiEvent.h"

namespace vsthost {

struct MidiLimits {
    std::size_t maxFileBytes = std::size_t{64} << 20;
    std::size_t maxEvents = 10'000'000;  // channel messages plus tempo and meter changes
    double maxSeconds = 3600.0;
};

struct MidiSequence {
    // Every channel message (note on/off, polyphonic and channel pressure,
    // controllers, program change, pitch bend) in frame order; simultaneous
    // events keep their order in the file, lower tracks first. System
    // exclusive and meta events are not included.
    std::vector<MidiEvent> events;
    // The file's tempo changes; the first point is at frame 0.
    std::vector<TempoChange> tempoMap;
    // The time signature at the start of the song.
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    // End of the longest track.
    std::int64_t lengthFrames = 0;
};

struct MidiFileResult {
    bool ok = false;
    std::string error;  // why the file was refused
    MidiSequence sequence;
};

MidiFileResult readMidiFile(const std::string& path, double sampleRate, const MidiLimits& limits = {});
MidiFileResult parseMidiFile(std::span<const std::uint8_t> bytes, double sampleRate, const MidiLimits& limits = {});

}  // namespace vsthost
