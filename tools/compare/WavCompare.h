// Compares two renders of the same music by two builds of the plug-in (for
// instance the Linux shared object and the Windows DLL under wine).
//
// First sample by sample: equal within a tolerance is "identical". Builds
// whose maths libraries differ in the last bits, or whose random generators
// are seeded from the clock, do not match sample for sample; they must then
// have the same spectrum: the long-term spectrum in third-octave bands (widened at the bottom) and
// the level envelope in short frames, each within a tolerance in dB, over
// the bands and frames that are not silent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavcompare {

struct Signal {
    int channels = 0;
    double sampleRate = 0.0;
    std::vector<float> samples;  // interleaved

    std::int64_t frames() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

struct Tolerances {
    double samples = 1e-4;         // largest absolute difference of "identical"
    double bandDb = 1.5;           // long-term band levels (third octaves, widened at the bottom)
    double envelopeDb = 1.5;       // level in each envelope frame
    double bandFloorDb = -80;      // bands this far below the loudest are not compared
    double envelopeFloorDb = -60;  // frames this far below the loudest are not compared
    double envelopeSeconds = 0.1;  // envelope frame length
};

enum class Verdict { Identical, SameSpectrum, Different };

struct Comparison {
    Verdict verdict = Verdict::Different;
    double largestSampleDifference = 0.0;
    double largestBandDifferenceDb = 0.0;
    double largestEnvelopeDifferenceDb = 0.0;
    std::string detail;  // one line: what matched, or what differs first
};

Comparison compare(const Signal& a, const Signal& b, const Tolerances& tolerances = {});

// Reads a WAV (or any file libsndfile reads) as float samples. False with
// error set when it cannot.
bool readSignal(const std::string& path, Signal& signal, std::string& error);

const char* verdictName(Verdict verdict);

}  // namespace wavcompare
