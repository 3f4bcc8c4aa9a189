// Timed MIDI messages and tempo points as the render host uses them: every
// time is a frame offset from the start of a render.
#pragma once

#include <array>
#include <cstdint>

namespace vsthost {

// One channel message. Two-byte messages (program change, channel pressure)
// leave the last byte 0.
struct MidiEvent {
    std::int64_t frame = 0;
    std::array<std::uint8_t, 3> data{};

    bool operator==(const MidiEvent&) const = default;
};

// From `frame` on, the song runs at `bpm` quarter notes per minute.
struct TempoChange {
    std::int64_t frame = 0;
    double bpm = 120.0;

    bool operator==(const TempoChange&) const = default;
};

}  // namespace vsthost
