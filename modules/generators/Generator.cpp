/*
 * Common ground of the sound generators: it runs one or several detuned copies through the
 * renderer of the current mode, and turns a key and its parameter row into a frequency. render and
 * renderUnison set unisonFactor_ and call renderCopy, which prepares the copy's sync bits before
 * dispatching. The renderers defined here produce nothing and answer false. beginBuses and
 * commitOutput bracket the writing of a chunk.
 */
#include "modules/generators/Generator.h"

#include <algorithm>
#include <cmath>

#include "framework/audio/InBuffer2.h"
#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/Parameter.h"

namespace {
// Unison detune factors per unit of detune, copies 1 to 4.
constexpr float kUnisonStep1 = 0.0011f;
constexpr float kUnisonStep2 = -0.00117f;
constexpr float kUnisonStep3 = -0.00056f;
constexpr float kUnisonStep4 = 0.0006f;
// Key played when a generator's key tracking is off.
constexpr int kUntrackedKey = 24;
// Pitch without a tuning table.
constexpr int kDefaultPitch = 60;
constexpr float kHighestNote = 127.0f;
constexpr float kCentsPerStep = 0.01f;
}  // namespace

Generator_c::Generator_c(bool mayFinish) : mayFinish_(mayFinish) { routesAtNoteStart_ = true; }

Generator_c::~Generator_c() = default;

void Generator_c::attachToVoice(PartHost_i* owner, std::uint32_t* const* syncBits) {
    attach(owner, nullptr);
    syncBits_ = syncBits;
}

void Generator_c::setStreams(const float* level, const float* pitch, const float* shape) {
    levelStream_ = level;
    pitchStream_ = pitch;
    shapeStream_ = shape;
    // Runs after all three pointers are stored, so it never meets a mix of old and new streams.
    refresh();
}

bool Generator_c::render(int count) {
    unisonFactor_ = 1.0f;
    // renderCopy stands first because && would skip it, and with it the sound, whenever mayFinish_
    // is false.
    return renderCopy(count, 0) && mayFinish_;
}

// Copy 0 and unknown copies stay undetuned. With a detune of 10, copy 1 gets 1 + 0.0011 x 10 =
// 1.011 and copy 2 gets 0.9883.
float Generator_c::unisonFactorOf(int copy, float detune) {
    switch (copy) {
        case 1:
            return 1.0f + kUnisonStep1 * detune;
        case 2:
            return 1.0f + kUnisonStep2 * detune;
        case 3:
            return 1.0f + kUnisonStep3 * detune;
        case 4:
            return 1.0f + kUnisonStep4 * detune;
        default:
            return 1.0f;
    }
}

bool Generator_c::renderUnison(int count, float detune) {
    // A count other than kUnisonCopies renders three copies.
    const int copies = unisonCount_ == kUnisonCopies ? kUnisonCopies : 3;
    bool result = false;
    for (int c = 0; c < copies; ++c) {
        unisonFactor_ = unisonFactorOf(c, detune);
        const bool finished = renderCopy(count, c);
        // Copy 1 alone decides the answer; the other copies are still rendered, whatever they
        // report.
        if (c == 1) result = finished;
    }
    unisonFactor_ = 1.0f;
    return result;
}

bool Generator_c::renderCopy(int count, int copy) {
    // A longer request is cut to one chunk, so the caller has to split it.
    count = std::min(count, kChunkFrames);
    if (count <= 0) return false;
    // Done before the renderer runs, so that marks left from an earlier chunk are not taken for
    // new ones.
    if (syncSource_) clearSyncBits(count, copy);
    currentSyncBits_ = syncBitArray(copy);
    switch (renderMode_) {
        case kPlain:
            return renderPlain(count, copy);
        case kFrequencyModulation:
            return renderFm(count, copy);
        case kRingModulation:
            return renderRingMod(count, copy);
        default:
            return false;
    }
}

bool Generator_c::renderPlain(int, int) { return false; }
bool Generator_c::renderRingMod(int, int) { return false; }
bool Generator_c::renderFm(int, int) { return false; }

void Generator_c::startNote(int row, Note_c note, bool retrigger) { Part_c::startNote(row, note, retrigger); }

// A negative index leaves its setting out. Tracking is settled first, so octave and semitone still
// move an untracked key: with 12 steps per octave, octave 1 and semitone 3 give 24 + 12 + 3 = 39.
// The result is not clamped here.
int Generator_c::notePitch(int key, int trackIndex, int octaveIndex, int semitoneIndex) const {
    if (!tuning_) return kDefaultPitch;
    const Parameter_c* row = currentParameters_;
    if (!row) return key;
    if (trackIndex >= 0 && !row[trackIndex].isOn()) key = kUntrackedKey;
    if (octaveIndex >= 0) key += row[octaveIndex].intValue() * tuning_->getStepsPerOctave();
    if (semitoneIndex >= 0) key += row[semitoneIndex].intValue();
    return key;
}

float Generator_c::noteFrequency(int key, int trackIndex, int octaveIndex, int semitoneIndex, int centIndex) const {
    float x = static_cast<float>(notePitch(key, trackIndex, octaveIndex, semitoneIndex));
    if (centIndex >= 0 && currentParameters_) x += currentParameters_[centIndex].value() * kCentsPerStep;
    // Clamped after the cents are added, so the sum stays in range; NaN is caught first because
    // clamp would let it through.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, kHighestNote);
    return Part_c::noteFrequency(x);
}

// Halves x until it no longer exceeds the limit, without a loop. The limit must be positive and
// finite.
double Generator_c::foldOctavesDownFrom(double x, double limit) {
    if (std::isnan(x)) return 0.0;
    if (!(x > limit)) return x;
    if (std::isinf(x)) return limit;
    // x = mx 2^ex and limit = ml 2^el with mantissas in [0.5, 1): x / 2^(ex - el)
    // lies within (limit / 2, 2 limit); one more halving may be needed.
    int ex = 0;
    int el = 0;
    (void)std::frexp(x, &ex);
    (void)std::frexp(limit, &el);
    // For x = 1000 and limit = 300 the exponents are 10 and 9, giving 500, and the extra halving
    // gives 250.
    double y = std::ldexp(x, el - ex);
    if (y > limit) y *= 0.5;
    return y;
}

std::uint32_t* Generator_c::syncBitArray(int copy) const {
    if (!syncBits_ || copy < 0 || copy >= kUnisonCopies) return nullptr;
    return syncBits_[copy];
}

void Generator_c::clearSyncBits(int count, int copy) {
    std::uint32_t* bits = syncBitArray(copy);
    if (!bits || count <= 0) return;
    // Rounds up, so a partly used last word is cleared too, and stops at the array's end.
    const int words = std::min((count - 1) / kSyncWordBits + 1, kSyncWords);
    std::fill(bits, bits + words, 0u);
}

float* Generator_c::beginOutput(int count) {
    float* out = nullptr;
    if (!outputA_ || !outputA_->monoWritePointer(&out, false, count)) return nullptr;
    return out;
}

void Generator_c::commitOutput() {
    if (outputA_) outputA_->commitMono();
}

const float* Generator_c::inputSamples(int count) const {
    float* in = nullptr;
    if (!input_ || !input_->monoReadPointer(&in, false, count)) return nullptr;
    return in;
}

// After true the caller owes a commitOutput; after false nothing is left open. Plain mode answers
// true with a null input.
bool Generator_c::beginBuses(int count, float*& output, const float*& input) {
    input = nullptr;
    output = beginOutput(count);
    if (!output) return false;
    if (renderMode_ == kPlain) return true;
    input = inputSamples(count);
    if (input) return true;
    // The output was already opened, so it is committed even though no input came.
    commitOutput();
    output = nullptr;
    return false;
}
