// The song position the host reports to the plug-in (host opcode GetTime):
// sample position, musical position from a tempo map, bar start and time
// signature.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vst/vst2abi.h"
#include "tools/render/MidiEvent.h"

namespace vsthost {

class Transport {
public:
    Transport();

    // Throws std::invalid_argument for a rate that is not positive.
    void setSampleRate(double sampleRate);
    double sampleRate() const { return sampleRate_; }

    // One tempo for the whole song.
    void setTempo(double bpm);
    // Tempo points sorted by frame; the first one holds from frame 0 even if
    // it starts later. Throws std::invalid_argument for an empty map, a
    // negative or decreasing frame, or a tempo that is not positive.
    void setTempoMap(std::vector<TempoChange> map);
    const std::vector<TempoChange>& tempoMap() const { return map_; }

    // Throws std::invalid_argument unless numerator >= 1 and the denominator
    // is a power of two from 1 to 64.
    void setTimeSignature(int numerator, int denominator);
    int timeSigNumerator() const { return numerator_; }
    int timeSigDenominator() const { return denominator_; }

    double tempoAt(std::int64_t frame) const;
    // Position in quarter notes.
    double ppqAt(std::int64_t frame) const;
    // Quarter-note position of the bar that contains `frame`.
    double barStartAt(std::int64_t frame) const;

    // Fills every field this transport knows and sets the matching flags;
    // the others are zero.
    void fill(vst::VstTimeInfo& info, std::int64_t samplePos, bool playing, bool changed) const;

private:
    std::size_t segmentAt(std::int64_t frame) const;
    void rebuild();

    double sampleRate_ = 44100.0;
    int numerator_ = 4;
    int denominator_ = 4;
    std::vector<TempoChange> map_;
    std::vector<double> startPpq_;  // musical position at each map point
};

}  // namespace vsthost
