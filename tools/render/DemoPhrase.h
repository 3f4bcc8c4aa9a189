// The phrase the render tool plays when it is given no MIDI file: five bars
// of 4/4 on channel 1 with chords held by the sustain pedal, a melody over
// them and a pitch bend, ending with everything released.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/render/MidiEvent.h"

namespace vsthost {

struct DemoPhrase {
    std::vector<MidiEvent> events;  // in frame order
    std::int64_t lengthFrames = 0;  // end of the last bar
};

// The phrase at `tempo` quarter notes per minute (120 by default).
DemoPhrase demoPhrase(double sampleRate, double tempo = 120.0);

}  // namespace vsthost
