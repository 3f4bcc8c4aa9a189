/*
 * Turns a frame count into musical time and packs the result for the plug-in. Setting a tempo or a
 * sample rate ends in rebuild(), which sums the quarter notes up to each tempo point; a query then
 * finds its segment and adds the part inside it. The sums depend on both rate and map, so neither
 * may change without a rebuild.
 */
#include "tools/render/Transport.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vsthost {

Transport::Transport() { setTempo(120.0); }

void Transport::setSampleRate(double sampleRate) {
    // Written as a negated comparison so that NaN is refused as well: an ordered comparison with
    // NaN is false.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) throw std::invalid_argument("sample rate must be positive");
    sampleRate_ = sampleRate;
    rebuild();
}

void Transport::setTempo(double bpm) { setTempoMap({TempoChange{0, bpm}}); }

void Transport::setTempoMap(std::vector<TempoChange> map) {
    if (map.empty()) throw std::invalid_argument("tempo map is empty");
    std::int64_t previous = 0;
    for (const TempoChange& point : map) {
        if (point.frame < previous) throw std::invalid_argument("tempo map frames must not decrease");
        if (!(point.bpm > 0.0) || !std::isfinite(point.bpm)) throw std::invalid_argument("tempo must be positive");
        previous = point.frame;
    }
    // The later points are at or after the first one, so pulling it back to 0 keeps the order.
    map.front().frame = 0;
    map_ = std::move(map);
    rebuild();
}

void Transport::setTimeSignature(int numerator, int denominator) {
    const bool powerOfTwo = denominator >= 1 && denominator <= 64 && (denominator & (denominator - 1)) == 0;
    if (numerator < 1 || numerator > 255 || !powerOfTwo) throw std::invalid_argument("invalid time signature");
    numerator_ = numerator;
    denominator_ = denominator;
}

// startPpq_[i] is the sum of the segments before point i, each at its own tempo. At 44100 Hz, 120
// bpm from frame 0 and 60 bpm from frame 88200 give 2 s * 120 / 60 = 4 quarters at the second
// point.
void Transport::rebuild() {
    startPpq_.assign(map_.size(), 0.0);
    for (std::size_t i = 1; i < map_.size(); ++i) {
        const double seconds = static_cast<double>(map_[i].frame - map_[i - 1].frame) / sampleRate_;
        startPpq_[i] = startPpq_[i - 1] + seconds * map_[i - 1].bpm / 60.0;
    }
}

std::size_t Transport::segmentAt(std::int64_t frame) const {
    // Last point at or before `frame`.
    auto it = std::upper_bound(map_.begin(), map_.end(), frame,
                               [](std::int64_t f, const TempoChange& p) { return f < p.frame; });
    // Of several points on one frame the last one wins; a frame before 0 falls into segment 0.
    return it == map_.begin() ? 0 : static_cast<std::size_t>(it - map_.begin()) - 1;
}

double Transport::tempoAt(std::int64_t frame) const { return map_[segmentAt(frame)].bpm; }

double Transport::ppqAt(std::int64_t frame) const {
    const std::size_t i = segmentAt(frame);
    const double seconds = static_cast<double>(frame - map_[i].frame) / sampleRate_;
    return startPpq_[i] + seconds * map_[i].bpm / 60.0;
}

double Transport::barStartAt(std::int64_t frame) const {
    const double barLength = numerator_ * 4.0 / denominator_;
    const double ppq = ppqAt(frame);
    // In 6/8 a bar is 6 * 4 / 8 = 3 quarters, so position 7.5 answers 6. The small addend keeps a
    // position that rounding left just under a bar line from falling into the bar before.
    return std::floor(ppq / barLength + 1e-9) * barLength;
}

void Transport::fill(vst::VstTimeInfo& info, std::int64_t samplePos, bool playing, bool changed) const {
    info = vst::VstTimeInfo{};
    info.samplePos = static_cast<double>(samplePos);
    info.sampleRate = sampleRate_;
    info.ppqPos = ppqAt(samplePos);
    info.tempo = tempoAt(samplePos);
    info.barStartPos = barStartAt(samplePos);
    info.timeSigNumerator = numerator_;
    info.timeSigDenominator = denominator_;
    info.flags = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    if (playing) info.flags |= vst::kVstTransportPlaying;
    if (changed) info.flags |= vst::kVstTransportChanged;
}

}  // namespace vsthost
