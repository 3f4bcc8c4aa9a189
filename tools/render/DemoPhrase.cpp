#include "tools/render/DemoPhrase.h"

#include <algorithm>
#include <cmath>

namespace vsthost {

namespace {

constexpr double kBeatsPerBar = 4.0;
constexpr int kBars = 5;

struct PhraseBuilder {
    double framesPerBeat;
    std::vector<MidiEvent> events;

    std::int64_t at(double beat) const { return std::llround(beat * framesPerBeat); }

    void message(double beat, std::uint8_t status, std::uint8_t a, std::uint8_t b) {
        events.push_back(MidiEvent{at(beat), {status, a, b}});
    }
    void note(double beat, double length, std::uint8_t key, std::uint8_t velocity) {
        message(beat, 0x90, key, velocity);
        message(beat + length, 0x80, key, 64);
    }
    void pedal(double beat, bool down) { message(beat, 0xB0, 64, down ? 127 : 0); }
    void bend(double beat, int value) {
        message(beat, 0xE0, static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7));
    }
};

}  // namespace

DemoPhrase demoPhrase(double sampleRate, double tempo) {
    PhraseBuilder phrase{sampleRate * 60.0 / tempo, {}};

    // Left hand: one chord a bar, struck with the pedal up and caught by the
    // pedal just after, so each chord rings into the next bar's change.
    const std::vector<std::vector<std::uint8_t>> chords = {
        {48, 52, 55},      // C
        {45, 48, 52},      // A minor
        {41, 45, 48},      // F
        {43, 47, 50, 53},  // G7
        {36, 48, 52, 55},  // C
    };
    for (int bar = 0; bar < kBars; ++bar) {
        const double start = bar * kBeatsPerBar;
        if (bar > 0) phrase.pedal(start, false);
        for (std::uint8_t key : chords[static_cast<std::size_t>(bar)])
            phrase.note(start, bar == kBars - 1 ? 3.0 : 3.5, key, 72);
        phrase.pedal(start + 0.125, true);
    }
    phrase.pedal(kBars * kBeatsPerBar - 0.25, false);

    // Right hand.
    struct Tone {
        double beat;
        double length;
        std::uint8_t key;
    };
    const Tone melody[] = {
        {0, 1, 67},    {1, 1, 72}, {2, 1, 76},  {3, 0.5, 74}, {3.5, 0.5, 72},  // bar 1
        {4, 2, 69},    {6, 1, 72}, {7, 1, 76},                                 // bar 2
        {8, 1, 77},    {9, 1, 76}, {10, 1, 74}, {11, 1, 72},                   // bar 3
        {12, 4, 74},                                                           // bar 4, bent
        {16, 3.5, 72},                                                         // bar 5
    };
    for (const Tone& tone : melody) phrase.note(tone.beat, tone.length - 0.05, tone.key, 96);

    // Bend the long D up a whole tone (with the usual two-semitone range)
    // over beat 2 of bar 4, and back to centre before it ends.
    constexpr int kCentre = 8192;
    for (int step = 1; step <= 8; ++step) phrase.bend(13.0 + step / 8.0, kCentre + step * 1023);
    for (int step = 1; step <= 4; ++step) phrase.bend(15.0 + step * 0.15, kCentre + (4 - step) * 2046);

    std::stable_sort(phrase.events.begin(), phrase.events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    return DemoPhrase{std::move(phrase.events), phrase.at(kBars * kBeatsPerBar)};
}

}  // namespace vsthost
