// The additive spectra of waves Spectr05 to Spectr75: per row, the amplitude
// of harmonics 1..32 in percent of full scale (0 = absent). The rows are
// data (SpectralRows.cpp, written by scripts/spectral_rows.py, which also
// checks them); each carries a line on the sound it is meant to give.
#pragma once

struct SpectralRow {
    static constexpr int kHarmonics = 32;

    const char* name;           // "Spectr05" ...
    const char* sound;          // the intended sound, one line
    float percent[kHarmonics];  // harmonic h at index h - 1
};

// Spectr05 is row 0; Spectr<k> is row k - 5.
constexpr int kFirstSpectralNumber = 5;
constexpr int kSpectralRowCount = 71;
extern const SpectralRow kSpectralRows[kSpectralRowCount];
