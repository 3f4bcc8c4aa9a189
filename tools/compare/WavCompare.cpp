/*
 * Compares two renders in stages, from strict to tolerant. compare first requires the same shape
 * and finite samples, then accepts the pair as identical if no sample differs by more than the
 * tolerance. Otherwise it checks each channel twice: the long-term spectrum in bands shows a
 * change of tone, and the envelope shows a change of level over time that the spectrum sums away.
 * Both checks produce lists of dB levels that one helper compares, and the first excess ends the
 * comparison with its place in detail. readSignal loads the interleaved samples that all of this
 * indexes by frame and channel.
 */
#include "tools/compare/WavCompare.h"

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace wavcompare {

namespace {

constexpr int kFftSize = 8192;
// At half overlap the Hann windows add up to 1, so samples away from the ends carry equal weight
// in total.
constexpr int kHop = kFftSize / 2;
constexpr double kPi = 3.14159265358979323846;
// Third-octave band edges from 25 Hz.
constexpr double kLowestBandHz = 25.0;
constexpr int kMinBinsPerBand = 32;
constexpr double kBandRatio = 1.2599210498948732;  // 2^(1/3)
// Levels of pure silence, kept finite.
constexpr double kSilenceDb = -400.0;

// The finite floor makes two silent levels differ by 0; minus infinity less itself would be NaN.
double toDb(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kSilenceDb; }

std::string format(const char* pattern, double a, double b = 0.0, double c = 0.0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Long-term power spectrum of one channel (Hann-windowed frames, half
// overlap), kFftSize / 2 + 1 bins.
std::vector<double> longTermSpectrum(const Signal& signal, int channel) {
    const std::int64_t frames = signal.frames();
    // The powers are summed over the frames without dividing by their number. That suffices
    // because compare only takes differences between signals of equal length, where the missing
    // factor cancels.
    std::vector<double> power(kFftSize / 2 + 1, 0.0);
    std::unique_ptr<double, decltype(&fftw_free)> input(fftw_alloc_real(kFftSize), &fftw_free);
    std::unique_ptr<fftw_complex, decltype(&fftw_free)> output(fftw_alloc_complex(kFftSize / 2 + 1), &fftw_free);
    // The plan is tied to these two buffers, so each frame is copied into input before it runs,
    // and it is destroyed before they are freed. FFTW_ESTIMATE plans without trial transforms.
    fftw_plan plan = fftw_plan_dft_r2c_1d(kFftSize, input.get(), output.get(), FFTW_ESTIMATE);
    // A signal shorter than one frame is zero-padded.
    for (std::int64_t start = 0; start == 0 || start + kFftSize <= frames; start += kHop) {
        // Past the first frame only whole frames are taken: 20000 frames give starts 0, 4096 and
        // 8192, and the last 3616 frames reach the envelope check alone.
        for (int n = 0; n < kFftSize; ++n) {
            const std::int64_t at = start + n;
            const double window = 0.5 - 0.5 * std::cos(2.0 * kPi * n / kFftSize);
            const double sample =
                at < frames ? signal.samples[static_cast<std::size_t>(at * signal.channels + channel)] : 0.0;
            input.get()[n] = sample * window;
        }
        fftw_execute(plan);
        for (int k = 0; k <= kFftSize / 2; ++k) {
            const double re = output.get()[k][0];
            const double im = output.get()[k][1];
            power[static_cast<std::size_t>(k)] += re * re + im * im;
        }
    }
    fftw_destroy_plan(plan);
    return power;
}

// Band levels in dB from a power spectrum: third-octave bands, each widened
// upwards to at least kMinBinsPerBand bins (so the lowest band runs from DC),
// which keeps the level of noise steady from one render to the next.
std::vector<double> bandLevels(const std::vector<double>& power, double sampleRate) {
    std::vector<double> levels;
    const double binHz = sampleRate / kFftSize;
    double sum = 0.0;
    int bins = 0;
    double edge = kLowestBandHz * kBandRatio;
    // At 44100 Hz a bin is about 5.38 Hz wide. Bin 30 (161.5 Hz) passes the edge at 158.7 Hz with
    // only 30 bins gathered, so the band runs on to the 200 Hz edge, and bin 38 closes it with
    // bins 0 to 37 inside.
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        // Several edges can lie below one bin. The count is 0 after a push, so the further turns
        // only move the edge and no empty band is stored.
        while (hz >= edge) {
            if (bins >= kMinBinsPerBand) {
                levels.push_back(toDb(sum));
                sum = 0.0;
                bins = 0;
            }
            edge *= kBandRatio;
        }
        sum += power[k];
        ++bins;
    }
    // The last band is kept even when it has fewer bins than the minimum, so the top of the
    // spectrum is still compared.
    if (bins > 0) levels.push_back(toDb(sum));
    return levels;
}

// Mean-square level in dB of consecutive frames of one channel.
std::vector<double> envelope(const Signal& signal, int channel, std::int64_t frameLength) {
    std::vector<double> levels;
    const std::int64_t frames = signal.frames();
    for (std::int64_t start = 0; start < frames; start += frameLength) {
        const std::int64_t end = std::min(frames, start + frameLength);
        double sum = 0.0;
        for (std::int64_t i = start; i < end; ++i) {
            const double s = signal.samples[static_cast<std::size_t>(i * signal.channels + channel)];
            sum += s * s;
        }
        // The last frame may be shorter, so the sum is divided by its real length.
        levels.push_back(toDb(sum / static_cast<double>(end - start)));
    }
    return levels;
}

// Largest difference between two level lists over the entries where either
// is within floorDb of the loudest entry of both; index of that entry in
// worst (-1 when every entry is below the floor).
double largestLevelDifference(const std::vector<double>& a, const std::vector<double>& b, double floorDb, int& worst) {
    // Both lists must have the same length, since b is read by the indices of a; compare ensures
    // this by checking the shape first.
    double loudest = kSilenceDb;
    for (std::size_t i = 0; i < a.size(); ++i) loudest = std::max({loudest, a[i], b[i]});
    double largest = 0.0;
    worst = -1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // floorDb is added, so it is meant as a negative number: -60 keeps entries within 60 dB of
        // the loudest. Taking the louder of the two also keeps an entry that sounds in just one
        // signal.
        if (std::max(a[i], b[i]) < loudest + floorDb) continue;
        const double difference = std::fabs(a[i] - b[i]);
        // The test on worst lets the first entry above the floor count even when its difference is
        // 0.
        if (worst < 0 || difference > largest) {
            largest = difference;
            worst = static_cast<int>(i);
        }
    }
    return largest;
}

}  // namespace

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Identical:
            return "identical";
        case Verdict::SameSpectrum:
            return "same spectrum";
        case Verdict::Different:
            break;
    }
    return "different";
}

Comparison compare(const Signal& a, const Signal& b, const Tolerances& tolerances) {
    Comparison result;
    // The later steps read b with the sizes of a, so any mismatch must stop here.
    if (a.channels != b.channels || a.sampleRate != b.sampleRate || a.frames() != b.frames() || a.channels <= 0) {
        result.detail = "the files differ in shape: " + std::to_string(a.channels) + " and " +
                        std::to_string(b.channels) + " channels, " +
                        format("%g and %g Hz", a.sampleRate, b.sampleRate) + ", " + std::to_string(a.frames()) +
                        " and " + std::to_string(b.frames()) + " frames";
        return result;
    }
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // This has to come before the maximum, because std::max would keep the old value when
        // given a NaN and the pair could then pass as identical.
        if (!std::isfinite(a.samples[i]) || !std::isfinite(b.samples[i])) {
            result.detail =
                "a sample is not finite at frame " + std::to_string(i / static_cast<std::size_t>(a.channels));
            return result;
        }
        result.largestSampleDifference =
            std::max(result.largestSampleDifference, std::fabs(static_cast<double>(a.samples[i]) - b.samples[i]));
    }
    if (result.largestSampleDifference <= tolerances.samples) {
        result.verdict = Verdict::Identical;
        result.detail = format("largest sample difference %.3g (tolerance %.3g)", result.largestSampleDifference,
                               tolerances.samples);
        return result;
    }

    // At least one sample per frame, since a length of 0 would keep the loop in envelope from
    // advancing. For example, 0.05 s at 44100 Hz is 2205 samples.
    const auto frameLength = std::max<std::int64_t>(1, std::llround(tolerances.envelopeSeconds * a.sampleRate));
    for (int channel = 0; channel < a.channels; ++channel) {
        int worst = -1;
        const double band = largestLevelDifference(bandLevels(longTermSpectrum(a, channel), a.sampleRate),
                                                   bandLevels(longTermSpectrum(b, channel), b.sampleRate),
                                                   tolerances.bandFloorDb, worst);
        result.largestBandDifferenceDb = std::max(result.largestBandDifferenceDb, band);
        // A difference equal to the tolerance passes. After an early return the largest
        // differences cover only what was measured so far, not the remaining channels.
        if (band > tolerances.bandDb) {
            result.detail =
                format("channel %g: band %g of the long-term spectrum differs by %.2f dB", channel, worst, band);
            return result;
        }
        const double level = largestLevelDifference(
            envelope(a, channel, frameLength), envelope(b, channel, frameLength), tolerances.envelopeFloorDb, worst);
        result.largestEnvelopeDifferenceDb = std::max(result.largestEnvelopeDifferenceDb, level);
        if (level > tolerances.envelopeDb) {
            // The frame index times the frame length gives the start of the worst frame in
            // seconds; channels count from 0.
            result.detail = format("channel %g: the level at %.2f s differs by %.2f dB", channel,
                                   static_cast<double>(worst) * static_cast<double>(frameLength) / a.sampleRate, level);
            return result;
        }
    }
    result.verdict = Verdict::SameSpectrum;
    result.detail =
        format("largest sample difference %.3g; bands within %.2f dB, envelope within %.2f dB",
               result.largestSampleDifference, result.largestBandDifferenceDb, result.largestEnvelopeDifferenceDb);
    return result;
}

// signal is assigned only on success, so a failed read leaves the caller's data as it was and
// fills error.
bool readSignal(const std::string& path, Signal& signal, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    Signal read;
    read.channels = info.channels;
    read.sampleRate = info.samplerate;
    read.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, read.samples.data(), info.frames);
    // Closing before the length check releases the file on both paths.
    sf_close(file);
    if (got != info.frames) {
        error = "cannot read " + path + ": it ends early";
        return false;
    }
    signal = std::move(read);
    return true;
}

}  // namespace wavcompare
