// Spectra of test signals through FFTW (double precision).
#pragma once

#include <fftw3.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace spectrum {

// Magnitudes |X[k]| x 2 / n for k = 0 .. n / 2 of a rectangular-window DFT:
// a sinusoid of amplitude A that fits a whole number of periods into the n
// samples shows as A in its bin.
inline std::vector<double> amplitudes(const std::vector<float>& x, std::size_t first, std::size_t n) {
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = x[first + i];
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> a(n / 2 + 1);
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = std::hypot(out[k][0], out[k][1]) * 2.0 / static_cast<double>(n);
    return a;
}

// Welch power spectral density (Hann window, half overlap), one-sided, in
// units^2 per Hz, bins spaced rate / segment.
inline std::vector<double> welch(const std::vector<float>& x, std::size_t segment, double rate) {
    std::vector<double> window(segment);
    double power = 0.0;
    for (std::size_t i = 0; i < segment; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(segment));
        power += window[i] * window[i];
    }
    std::vector<double> in(segment);
    std::vector<fftw_complex> out(segment / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(segment), in.data(), out.data(), FFTW_ESTIMATE);
    std::vector<double> psd(segment / 2 + 1, 0.0);
    int segments = 0;
    for (std::size_t start = 0; start + segment <= x.size(); start += segment / 2) {
        for (std::size_t i = 0; i < segment; ++i) in[i] = x[start + i] * window[i];
        fftw_execute(plan);
        for (std::size_t k = 0; k < psd.size(); ++k) psd[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
        ++segments;
    }
    fftw_destroy_plan(plan);
    for (std::size_t k = 0; k < psd.size(); ++k) {
        const double oneSided = (k == 0 || k == psd.size() - 1) ? 1.0 : 2.0;
        psd[k] *= oneSided / (rate * power * segments);
    }
    return psd;
}

// Mean power density over the bins whose centres lie in [low, high) Hz.
inline double bandPower(const std::vector<double>& psd, double binHz, double low, double high) {
    double sum = 0.0;
    int bins = 0;
    for (std::size_t k = 0; k < psd.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f >= low && f < high) {
            sum += psd[k];
            ++bins;
        }
    }
    return bins ? sum / bins : 0.0;
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

// Magnitudes |X[k]| of a Hann-windowed DFT of n samples from `first`, k = 0 .. n / 2.
inline std::vector<double> hannMagnitudes(const std::vector<float>& x, std::size_t first, std::size_t n) {
    std::vector<double> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = x[first + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n)));
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> m(n / 2 + 1);
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::hypot(out[k][0], out[k][1]);
    return m;
}

// The frequency in Hz of the strongest bin whose centre lies within
// [low, high] Hz, refined by a parabola through the log magnitudes of that
// bin and its neighbours (bins binHz apart).
inline double peakFrequency(const std::vector<double>& magnitudes, double binHz, double low, double high) {
    std::size_t best = 0;
    for (std::size_t k = 1; k + 1 < magnitudes.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f < low || f > high) continue;
        if (best == 0 || magnitudes[k] > magnitudes[best]) best = k;
    }
    if (best == 0) return 0.0;
    const double a = std::log(magnitudes[best - 1]);
    const double b = std::log(magnitudes[best]);
    const double c = std::log(magnitudes[best + 1]);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (static_cast<double>(best) + offset) * binHz;
}

}  // namespace spectrum
