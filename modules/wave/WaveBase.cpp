/*
 * Edits sample buffers in place and keeps no state between calls. Offset removal subtracts a mean
 * whose correction fades in and out at the ends. Limiting and normalisation share one path: scan
 * for both extremes, turn them into a single factor, multiply every sample by it.
 */
#include "modules/wave/WaveBase.h"

#include <algorithm>
#include <cmath>

#include "framework/tools/SafeDivide.h"

namespace {

// removeOffset needs more than this many samples.
constexpr int kMinOffsetLength = 40;
// Faded share of each end by buffer length.
constexpr float kFadeLong = 0.05f;   // n >= 1,024
constexpr float kFadeMedium = 0.1f;  // 256 <= n < 1,024
constexpr float kFadeShort = 0.2f;   // 128 <= n < 256
constexpr float kFadeShortest = 0.25f;
// Scale of a side that never leaves zero.
constexpr float kNoPeakScale = 1000.0f;
// normalize leaves a buffer whose scale lies within this band.
constexpr float kNormalizeLow = 0.99f;
constexpr float kNormalizeHigh = 1.01f;
constexpr float kDecibelToExponent = 0.05f;  // amplitude = 10^(dB / 20)

void scaleBuffer(float* buffer, int n, float scale) {
    for (int i = 0; i < n; ++i) buffer[i] *= scale;
}

// Widens the caller's hi and lo instead of resetting them, so both must start at 0 and a second
// call extends the range over another buffer.
void extremes(const float* buffer, int n, float& hi, float& lo) {
    for (int i = 0; i < n; ++i) {
        hi = std::max(hi, buffer[i]);
        lo = std::min(lo, buffer[i]);
    }
}

// The smaller factor wins so that neither side passes 1: hi 0.5 and lo -0.25 give 2 and 4, hence
// 2.
float scaleOf(float hi, float lo) {
    const float up = hi > 0.0f ? 1.0f / hi : kNoPeakScale;
    const float down = lo < 0.0f ? -1.0f / lo : kNoPeakScale;
    return std::min(up, down);
}

}  // namespace

void WaveBase_c::removeOffset(float* buffer, int n, double sum) {
    if (!buffer || n <= kMinOffsetLength || !std::isfinite(sum)) return;
    float fraction = kFadeShortest;
    if (n >= 1024)
        fraction = kFadeLong;
    else if (n >= 256)
        fraction = kFadeMedium;
    else if (n >= 128)
        fraction = kFadeShort;
    const int m = std::max(static_cast<int>(static_cast<float>(n) * fraction + 0.5f), 1);
    // Each faded end removes only m / 2 means in total, so dividing by n - m makes the corrected
    // samples sum to zero. With n = 1000, m is 100 and the divisor 900.
    const auto mean = static_cast<float>(sum / static_cast<double>(n - m));
    // Subtracting the mean can push a full-scale sample to 1 + |mean|; this gain brings it back
    // within 1.
    const float gain = safeDivide(1.0f, 1.0f + std::fabs(mean));
    const double step = 1.0 / static_cast<double>(m - 1);
    for (int i = 0; i < m; ++i) buffer[i] = static_cast<float>((buffer[i] - i * step * mean) * gain);
    for (int i = m; i < n - m; ++i) buffer[i] = (buffer[i] - mean) * gain;
    // Mirrors the fade-in: k = 0 still loses the whole mean, the last sample none.
    for (int i = n - m; i < n; ++i) {
        const int k = i - (n - m);
        buffer[i] = static_cast<float>((buffer[i] - (1.0 - k * step) * mean) * gain);
    }
}

void WaveBase_c::removeDcOffset(float* buffer, int n) {
    if (!buffer || n <= 0) return;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += buffer[i];
    removeOffset(buffer, n, sum);
}

void WaveBase_c::integrate(float* buffer, int n) {
    if (!buffer) return;
    for (int i = 1; i < n; ++i) buffer[i] += buffer[i - 1];
}

void WaveBase_c::differentiate(float* buffer, int n) {
    if (!buffer) return;
    // Runs backwards so that buffer[i - 1] still holds its old value; this undoes integrate, apart
    // from rounding.
    for (int i = n - 1; i >= 1; --i) buffer[i] -= buffer[i - 1];
}

float WaveBase_c::peakScale(const float* buffer, int n) {
    float hi = 0.0f, lo = 0.0f;
    if (buffer) extremes(buffer, n, hi, lo);
    return scaleOf(hi, lo);
}

float WaveBase_c::peakScale(const float* a, const float* b, int n) {
    float hi = 0.0f, lo = 0.0f;
    if (a) extremes(a, n, hi, lo);
    if (b) extremes(b, n, hi, lo);
    return scaleOf(hi, lo);
}

void WaveBase_c::limitToUnity(float* buffer, int n) {
    if (!buffer || n <= 0) return;
    float hi = 0.0f, lo = 0.0f;
    extremes(buffer, n, hi, lo);
    // Quieter buffers return here, so the scale below only ever reduces the level.
    if (hi <= 1.0f && lo >= -1.0f) return;
    scaleBuffer(buffer, n, scaleOf(hi, lo));
}

void WaveBase_c::normalizePair(float* a, float* b, int n) {
    if (!a || !b || n <= 0) return;
    const float scale = peakScale(a, b, n);
    // The shared factor preserves the level ratio between the two buffers.
    scaleBuffer(a, n, scale);
    scaleBuffer(b, n, scale);
}

void WaveBase_c::normalize(float* buffer, int n) {
    if (!buffer || n <= 0) return;
    const float scale = peakScale(buffer, n);
    if (scale >= kNormalizeLow && scale <= kNormalizeHigh) return;
    scaleBuffer(buffer, n, scale);
}

int WaveBase_c::trimLeadingSilence(float* buffer, int n, float thresholdDb) {
    if (!buffer || n <= 0) return 0;
    // For example, -40 dB gives 10^-2 = 0.01.
    const float threshold = std::pow(10.0f, thresholdDb * kDecibelToExponent);
    int first = 0;
    while (first < n && !(std::fabs(buffer[first]) > threshold)) ++first;
    if (first == 0 || first == n) return 0;
    // A forward copy is valid for this overlap because the destination starts before the source.
    std::copy(buffer + first, buffer + n, buffer);
    return first;
}
