// The Windows build of the render tool has no libsmf (nor the glib it
// needs), so it reads no MIDI files: it plays the built-in demo phrase only.
#include "tools/render/MidiFile.h"

namespace vsthost {

namespace {

MidiFileResult unavailable() {
    MidiFileResult result;
    result.error = "this build of the render tool reads no MIDI files (it plays the built-in demo phrase)";
    return result;
}

}  // namespace

MidiFileResult readMidiFile(const std::string&, double, const MidiLimits&) { return unavailable(); }

MidiFileResult parseMidiFile(std::span<const std::uint8_t>, double, const MidiLimits&) { return unavailable(); }

}  // namespace vsthost
