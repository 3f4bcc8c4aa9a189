// Base of the wave-table classes: a part that adds in-place operations on
// caller-owned buffers of single-precision samples (offset removal with faded
// ends, running sum and difference, peak limiting and normalisation, trimming
// of leading silence), and the per-sample helpers with which an oscillator
// reads a single-cycle table of kTableSize samples safely.
//
// Every buffer operation works in place on n floats and does nothing for a
// null buffer or n <= 0. Threads: any; the operations keep no state.
#pragma once

#include <cmath>

#include "framework/parts/Part.h"

class WaveBase_c : public Part_c {
public:
    // Samples of one single-cycle table; a phase runs from 0 to kTableSize.
    static constexpr int kTableSize = 1024;
    static constexpr int kTableMask = kTableSize - 1;

    WaveBase_c() = default;
    ~WaveBase_c() override = default;

    // Subtracts the mean sum / (n - m) with faded ends: the correction grows
    // over the first m samples and falls over the last m (m = 5 % .. 25 % of
    // n by length), then scales by 1 / (1 + |mean|). Nothing for n <= 40 or
    // a sum that is not finite.
    virtual void removeOffset(float* buffer, int n, double sum);
    // removeOffset with the sum of the buffer itself.
    virtual void removeDcOffset(float* buffer, int n);
    // Running sum: v[i] = v[0] + ... + v[i]; v[0] stays.
    virtual void integrate(float* buffer, int n);
    // First difference of the values before the call; v[0] stays.
    virtual void differentiate(float* buffer, int n);
    // Scales the larger excursion to 1 only when a sample lies outside -1..1.
    virtual void limitToUnity(float* buffer, int n);
    // One scale for both buffers (n floats each), always applied; nothing
    // when either buffer is null.
    virtual void normalizePair(float* a, float* b, int n);
    // Scales the larger excursion to exactly 1 in magnitude unless the scale
    // already lies within 0.99..1.01. An all-zero buffer stays zero.
    virtual void normalize(float* buffer, int n);
    // Moves the samples from the first one whose magnitude exceeds
    // 10^(dB / 20) to the front; the last positions keep their old values.
    // Returns the samples dropped (0 when the first sample already exceeds
    // the threshold or none does).
    virtual int trimLeadingSilence(float* buffer, int n, float thresholdDb);

    // The factor that brings the larger excursion of the buffer (positive or
    // negative) to 1: min(1 / max, -1 / min), each side 1,000 when that side
    // never leaves zero.
    static float peakScale(const float* buffer, int n);
    static float peakScale(const float* a, const float* b, int n);

    // ---- per-sample helpers for table oscillators (audio thread) ----

    // A phase step in table samples per frame, halved while it exceeds one
    // table length. A step that is not finite becomes 0, so the loop ends
    // for any input.
    static double foldStep(double step) {
        if (!std::isfinite(step)) return 0.0;
        while (step > kTableSize) step *= 0.5;
        return step;
    }
    // The same for a step that may run backwards: halved while its magnitude
    // exceeds one table length.
    static double foldSignedStep(double step) {
        if (!std::isfinite(step)) return 0.0;
        while (step > kTableSize || step < -kTableSize) step *= 0.5;
        return step;
    }
    // Linear interpolation of a table of kTableSize samples at a position in
    // table samples. The position is taken modulo the table length; a NaN,
    // infinite or absurdly large position reads position 0, and both indexes
    // are masked, so no position reads outside the table.
    // The whole part is rounded down by truncating and stepping back where
    // truncation rounded up (the same value as std::floor within the limit;
    // a build for the baseline x86-64 has no rounding instruction and would
    // call the C library, spilling the caller's registers at every sample).
    static float readTable(const float* table, double position) {
        if (!(std::fabs(position) < kPositionLimit)) position = 0.0;
        auto i = static_cast<long long>(position);
        if (static_cast<double>(i) > position) --i;
        const auto whole = static_cast<double>(i);
        const auto fraction = static_cast<float>(position - whole);
        const float a = table[i & kTableMask];
        const float b = table[(i + 1) & kTableMask];
        return (1.0f - fraction) * a + fraction * b;
    }

private:
    // Beyond this magnitude a phase has lost all fractional precision.
    static constexpr double kPositionLimit = 1e15;
};
