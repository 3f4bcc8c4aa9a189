// The wave ROM: waves against an independent additive resynthesis and their
// spectra, zones and note tables, mixing, lookups, and the process-wide
// stores shared by instances.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/tools/Lock.h"
#include "modules/generators/Generator.h"
#include "modules/wave/WaveROM3C.h"
#include "platform/os/ThreadRole.h"
#include "support/PartFixture.h"

namespace {

constexpr int kN = 1024;
constexpr double kPi = 3.14159265358979323846;
using Rom = WaveROM3C_c;
using Table = std::vector<double>;

// ---------------------------------------------------------------- independent model

// Highest harmonic number + 1 that zone z keeps at a sample rate: partials
// stay below 0.475 x rate at the zone's top note 41 + 3z.
int zoneLimit(int zone, double rate) {
    const double f = 440.0 * std::pow(2.0, (41 + 3 * zone - 69) / 12.0);
    return static_cast<int>(std::floor(rate / f * 0.475));
}

// Amplitude of harmonic n in formula wave w (0 = absent), from the wave list.
double formulaAmplitude(int w, int n) {
    const double d = n;
    const bool odd = n % 2 == 1;
    auto notch = [n](const double(&c)[6]) {
        const int at[6] = {3, 5, 6, 7, 9, 10};
        for (int i = 0; i < 6; ++i)
            if (at[i] == n) return c[i];
        return 1.0;
    };
    switch (w) {
        case 0:
            return n == 1 ? 1.0 : 0.0;
        case 1:
            return odd ? (n % 4 == 1 ? 1.0 : -1.0) / (d * d) : 0.0;
        case 2:
            return 1.0 / d;
        case 3:
            return odd && n <= 253 ? 1.0 / d : 0.0;
        case 4:
            if (n > 252 || n % 4 == 2) return 0.0;
            return n % 4 == 0 ? 1.0 / (d - 1.0) : 1.0 / d;
        case 5:
            return odd && n <= 253 ? 1.0 / std::sqrt(d) : 0.0;
        case 6:
            return !odd && n <= 252 ? 1.0 / std::sqrt(d) : 0.0;
        case 7:
            return !odd && n <= 252 ? 1.0 / (d * d) : 0.0;
        case 8:
            return !odd && n <= 252 ? 1.0 / d : 0.0;
        case 9:
            return 1.0 / std::sqrt(d);
        case 10:
        case 11: {
            if (n > 252) return 0.0;
            const double c2[6] = {1.1, 1.2, 1.1, 0.9, 0.7, 0.5};
            const double c3[6] = {1.2, 1.4, 1.2, 0.8, 0.4, 0.2};
            const int g = (n - 1) / 6 * 6 + 1;
            const int j = (n - 1) % 6;
            return 1.0 / (g * (w == 10 ? c2[j] : c3[j]));
        }
        case 12:
            return n <= 31 ? 1.0 / d : 1.0 / (4.0 * (std::abs(40 - n) + 1));
        case 13:
            return n <= 31 ? 1.0 / d : 1.0 / (1.8 * (std::abs(50 - n) + 1));
        case 14: {
            const int r = n % 8;
            if (r == 1 || r == 3) return 1.0 / (0.7 * d);
            if (r == 5 || r == 7) return 1.0 / (1.4 * d);
            return 1.0 / d;
        }
        case 15:
            return odd ? 1.0 / d : 1.0 / (d * d);
        case 16:
            return 1.0 / (d * std::pow(d, 0.25));
        case 17:
            return 1.0 / (d * d);
        case 18:
            return odd ? 1.0 / (d * d) : 1.0 / d;
        case 19:
            return 1.0 / (2.0 * d * d);
        case 20:
            return 1.0 / (d * d * d);
        case 21:
            return n <= 9 ? 1.0 / d : 1.0 / (d * d);
        case 22:
            return n <= 3 ? 1.0 / d : 1.0 / (d * d);
        case 23:
            return n <= 8 ? 1.0 / d : 0.0;
        case 24:
            return n <= 4 ? 1.0 / d : 0.0;
        case 25:
            return n <= 2 ? 1.0 / d : 0.0;
        case 26: {
            const double c[6] = {0.1, 0.3, 0.3, 0.5, 0.5, 0.1};
            return 1.0 / (d * notch(c));
        }
        case 27:
            switch (n) {
                case 2:
                    return 1.0;
                case 4:
                    return 1.0 / 1.2;
                case 6:
                    return 1.0 / 12.0;
                case 7:
                    return 1.0 / 17.5;
                case 9:
                    return 1.0 / 13.5;
                default:
                    return 1.0 / d;
            }
        case 28: {
            const double c[6] = {0.3, 0.5, 0.5, 0.7, 0.7, 0.3};
            return 1.0 / (d * notch(c));
        }
        case 29: {
            if (n > 252) return 0.0;
            const int g = (n - 1) / 4 * 4 + 1;
            const int j = (n - 1) % 4;
            return 1.0 / (j == 0 ? g : j == 1 ? g + 4 : g + 5);
        }
        default:
            return 0.0;
    }
}

// Sum of sines with the harmonic taper cos^2((n - 1) pi / 512), band-limited
// for the zone, then brought to a peak of 1 unless already within 0.99..1.01.
template <class Amplitude>
Table resynthesize(Amplitude amplitude, int zone, double rate) {
    Table v(kN, 0.0);
    const int limit = std::min(zoneLimit(zone, rate), 256);
    for (int n = 1; n < limit && n <= 255; ++n) {
        const double a = amplitude(n);
        if (a == 0.0) continue;
        const double c = std::cos((n - 1) * kPi / 512.0);
        for (int j = 0; j < kN; ++j) v[j] += a * c * c * std::sin(2.0 * kPi * ((n * j) % kN) / kN);
    }
    double hi = 0.0, lo = 0.0;
    for (double x : v) hi = std::max(hi, x), lo = std::min(lo, x);
    const double scale = std::min(hi > 0 ? 1.0 / hi : 1000.0, lo < 0 ? -1.0 / lo : 1000.0);
    if (scale < 0.99 || scale > 1.01)
        for (double& x : v) x *= scale;
    return v;
}

double maxDifference(const float* table, const Table& expected) {
    double worst = 0.0;
    for (int j = 0; j < kN; ++j) worst = std::max(worst, std::fabs(table[j] - expected[static_cast<std::size_t>(j)]));
    return worst;
}

// Magnitudes of bins 0..512 of a 1,024-sample table.
std::vector<double> spectrum(const float* table) {
    std::vector<double> in(table, table + kN);
    std::vector<fftw_complex> out(kN / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> m(kN / 2 + 1);
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::hypot(out[k][0], out[k][1]);
    return m;
}

// The bins that carry energy above `floor` relative to the strongest bin.
std::vector<int> bins(const float* table, double floor = 1e-7) {
    const auto m = spectrum(table);
    const double peak = *std::max_element(m.begin(), m.end());
    std::vector<int> found;
    for (std::size_t k = 0; k < m.size(); ++k)
        if (m[k] > floor * peak) found.push_back(static_cast<int>(k));
    return found;
}

std::vector<int> range(int first, int last, int step = 1) {
    std::vector<int> r;
    for (int k = first; k <= last; k += step) r.push_back(k);
    return r;
}

// A wave ROM with its four parameter rows, prepared at a rate.
struct PreparedRom {
    explicit PreparedRom(float rate) : fixture(rate) { fixture.part().prepare(true); }
    Rom& rom() { return fixture.part(); }
    PartFixture<Rom> fixture;
};

constexpr int kSawtooth = 2;
constexpr int kSine = 0;

// ---------------------------------------------------------------- the waves at 44.1 kHz

class WaveRomWaves : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rom44 = new PreparedRom(44100.0f); }
    static void TearDownTestSuite() {
        delete rom44;
        rom44 = nullptr;
    }
    static PreparedRom* rom44;
};
PreparedRom* WaveRomWaves::rom44 = nullptr;

TEST_F(WaveRomWaves, FormulaWavesMatchAdditiveResynthesis) {
    Rom& rom = rom44->rom();
    ASSERT_TRUE(rom.wavesReady());
    for (int w = 0; w < Rom::kFormulaWaves; ++w)
        for (int zone = 0; zone < Rom::kZoneCount; ++zone) {
            const float* table = rom.storeWave(zone, w);
            ASSERT_NE(table, nullptr);
            const Table expected = resynthesize([w](int n) { return formulaAmplitude(w, n); }, zone, 44100.0);
            EXPECT_LT(maxDifference(table, expected), 1e-5) << "wave " << w << " zone " << zone;
        }
}

TEST_F(WaveRomWaves, GivenSpectralRowsResynthesizeExactly) {
    struct Given {
        int number;
        std::vector<std::pair<int, double>> cells;  // harmonic, percent
    };
    const Given given[] = {
        {5, {{1, 100}, {3, 74}, {6, 100}, {8, 27}, {9, 11}, {13, 53}, {18, 1}}},
        {11, {{1, 100}, {9, 9}, {10, 29}, {11, 48}, {12, 62}, {13, 73}, {14, 81}, {15, 89}, {16, 100}}},
        {20,
         {{1, 100}, {2, 96},  {3, 92},  {4, 90},  {5, 86},  {6, 82},  {7, 79},  {8, 76},  {9, 73},  {10, 70}, {11, 67},
          {12, 64}, {13, 60}, {14, 57}, {15, 54}, {16, 51}, {17, 48}, {18, 45}, {19, 41}, {20, 37}, {21, 33}, {22, 29},
          {23, 26}, {24, 23}, {25, 20}, {26, 16}, {27, 14}, {28, 44}, {29, 8},  {30, 6},  {31, 2},  {32, 0.3}}},
        {38, {{1, 100}, {5, 48}, {8, 49}, {28, 1}, {31, 7}}},
        {63, {{1, 100}, {10, 58}, {11, 50}, {18, 51}, {19, 44}}},
        {69, {{1, 100}, {11, 28}, {18, 45}}},
    };
    Rom& rom = rom44->rom();
    for (const Given& g : given) {
        auto amplitude = [&g](int n) {
            for (const auto& [h, percent] : g.cells)
                if (h == n) return percent / 100.0;
            return 0.0;
        };
        const int wave = 25 + g.number;  // Spectr01 is wave 26
        for (int zone = 0; zone < Rom::kZoneCount; ++zone)
            EXPECT_LT(maxDifference(rom.storeWave(zone, wave), resynthesize(amplitude, zone, 44100.0)), 1e-5)
                << "Spectr" << g.number << " zone " << zone;
    }
}

TEST_F(WaveRomWaves, SawtoothIsBandLimitedPerZone) {
    Rom& rom = rom44->rom();
    EXPECT_EQ(bins(rom.storeWave(0, kSawtooth)), range(1, 238));
    EXPECT_EQ(bins(rom.storeWave(24, kSawtooth)), range(1, 2));
    // Every zone stops below 0.475 x the rate at its top note.
    for (int zone = 0; zone < Rom::kZoneCount; ++zone) {
        const auto found = bins(rom.storeWave(zone, kSawtooth));
        ASSERT_FALSE(found.empty());
        EXPECT_LT(found.back() * 440.0 * std::pow(2.0, (41 + 3 * zone - 69) / 12.0), 0.475 * 44100.0) << zone;
    }
}

TEST_F(WaveRomWaves, EveryTableIsNormalizedOrSilent) {
    Rom& rom = rom44->rom();
    for (int zone = 0; zone < Rom::kZoneCount; ++zone)
        for (int w = 0; w < Rom::kWaveCount; ++w) {
            const float* t = rom.storeWave(zone, w);
            float peak = 0.0f;
            for (int j = 0; j < kN; ++j) peak = std::max(peak, std::fabs(t[j]));
            if (peak == 0.0f) continue;  // a wave with no partial below the zone's limit
            EXPECT_GE(peak, 1.0f / 1.01f - 1e-6f) << "wave " << w << " zone " << zone;
            EXPECT_LE(peak, 1.0f / 0.99f + 1e-6f) << "wave " << w << " zone " << zone;
        }
}

// Zone choice of the note tables: each group of three notes uses the zone
// built for its highest note.
TEST_F(WaveRomWaves, NoteTablesUseTheZoneOfTheGroupsHighestNote) {
    Rom& rom = rom44->rom();
    for (int note = 0; note < 128; ++note) {
        int zone = note <= 41 ? 0 : note >= 113 ? 24 : (note - 41 + 2) / 3;
        EXPECT_EQ(rom.noteTable(1, note), rom.zoneTable(1, 41 + 3 * zone)) << note;
    }
    EXPECT_EQ(Rom::noteZone(42), 1);
    EXPECT_EQ(Rom::noteZone(44), 1);
    EXPECT_EQ(Rom::noteZone(45), 2);
    EXPECT_EQ(Rom::noteZone(111), 24);
    EXPECT_EQ(Rom::zoneBelow(-1000000), 0);
    EXPECT_EQ(Rom::zoneBelow(40), 0);
    EXPECT_EQ(Rom::zoneBelow(43), 0);
    EXPECT_EQ(Rom::zoneBelow(2000000000), 24);
    EXPECT_EQ(rom.displayTable(2), rom.zoneTable(2, 83));
    EXPECT_EQ(rom.noteTable(0, -5), rom.noteTable(0, 0));
    EXPECT_EQ(rom.noteTable(0, 500), rom.noteTable(0, 127));
    EXPECT_EQ(rom.noteTable(7, 60), Rom::silentTable());
}

// ---------------------------------------------------------------- mixing

class WaveRomMixing : public WaveRomWaves {
protected:
    void SetUp() override {
        for (int row = 0; row < 4; ++row) {
            rom44->fixture.setInt(row, Rom::kBalance, 50);
            rom44->fixture.setInt(row, Rom::kRange1, 0);
            rom44->fixture.setInt(row, Rom::kRange2, 0);
        }
    }
    void mix(int row, int wave1, int range1, int wave2, int range2, int balance) {
        auto& f = rom44->fixture;
        f.setInt(row, Rom::kWave1, wave1);
        f.setInt(row, Rom::kRange1, range1);
        f.setInt(row, Rom::kWave2, wave2);
        f.setInt(row, Rom::kRange2, range2);
        f.setInt(row, Rom::kBalance, balance);
    }
    const float* slotZone(int slot, int zone) { return rom44->rom().zoneTable(slot, 41 + 3 * zone); }
};

TEST_F(WaveRomMixing, TwoOctavesDownAndUpGiveSpeed16AndFactorQuarter) {
    Rom& rom = rom44->rom();
    mix(0, kSine, -2, kSine, 2, 50);
    // The upper sine is read 16 times per cycle: bins 1 and 16 at equal strength.
    const auto m = spectrum(slotZone(0, 3));
    EXPECT_NEAR(m[16] / m[1], 1.0, 1e-4);
    EXPECT_EQ(bins(slotZone(0, 3), 1e-6), (std::vector<int>{1, 16}));

    const float* table = nullptr;
    float factor = 0.0f;
    ASSERT_TRUE(rom.getWaveTable(0, 60, table, factor));
    EXPECT_EQ(factor, 0.25f);
    EXPECT_EQ(table, rom.noteTable(0, 36));  // the note lowered by 24
    ASSERT_TRUE(rom.getWaveTable(0, 20, table, factor));
    EXPECT_EQ(table, rom.noteTable(0, 12));  // not below 12
}

TEST_F(WaveRomMixing, FactorFollowsTheLowerRange) {
    Rom& rom = rom44->rom();
    const struct {
        int range1, range2;
        float factor;
        int note;  // the note table the lookup of note 60 gives
    } cases[] = {{0, 0, 1.0f, 60}, {-1, 2, 0.5f, 48}, {2, 1, 2.0f, 72}, {2, 2, 4.0f, 84}, {-2, -2, 0.25f, 36}};
    for (const auto& c : cases) {
        mix(1, kSawtooth, c.range1, kSine, c.range2, 30);
        const float* table = nullptr;
        float factor = 0.0f;
        ASSERT_TRUE(rom.getWaveTable(1, 60, table, factor));
        EXPECT_EQ(factor, c.factor) << c.range1 << "/" << c.range2;
        EXPECT_EQ(table, rom.noteTable(1, c.note)) << c.range1 << "/" << c.range2;
    }
    const float* table = nullptr;
    float factor = 0.0f;
    mix(1, kSawtooth, 2, kSine, 2, 30);
    ASSERT_TRUE(rom.getWaveTable(1, 127, table, factor));
    EXPECT_EQ(table, rom.noteTable(1, 115));  // not above 115
}

TEST_F(WaveRomMixing, EqualRangesCrossFade) {
    Rom& rom = rom44->rom();
    mix(2, kSawtooth, 1, kSine, 1, 25);
    for (int zone : {0, 11, 24}) {
        const float* saw = rom.storeWave(zone, kSawtooth);
        const float* sine = rom.storeWave(zone, kSine);
        const float* t = slotZone(2, zone);
        for (int i = 0; i < kN; ++i) ASSERT_NEAR(t[i], 0.75 * saw[i] + 0.25 * sine[i], 1e-6) << zone << " " << i;
    }
}

TEST_F(WaveRomMixing, BalanceEndsGiveOneWaveWhicheverRangeIsLower) {
    Rom& rom = rom44->rom();
    for (int balance : {0, 100})
        for (int r1 : {-1, 1}) {
            const int r2 = -r1;
            mix(3, kSawtooth, r1, kSine, r2, balance);
            const bool first = balance == 0;
            const int wave = first ? kSawtooth : kSine;
            const bool isUpper = (first ? r1 : r2) > (first ? r2 : r1);
            const int zone = 5;
            const float* source = rom.storeWave(isUpper ? zone + 8 : zone, wave);
            const float* t = slotZone(3, zone);
            for (int i = 0; i < kN; ++i)
                ASSERT_EQ(t[i], source[isUpper ? (4 * i) % kN : i]) << balance << " " << r1 << " " << i;
        }
}

// The upper wave comes from the zone that band-limits the pitch it sounds at.
TEST_F(WaveRomMixing, UpperWaveIsBandLimitedForItsPitch) {
    mix(0, kSine, 0, kSawtooth, 1, 100);
    // Zone 0 holds the sawtooth of zone 4 (partials 1..118) read twice per cycle.
    EXPECT_EQ(bins(slotZone(0, 0)), range(2, 236, 2));
    // Clamped at the top: zone 24 reads zone 24.
    EXPECT_EQ(bins(slotZone(0, 24)), (std::vector<int>{2, 4}));
}

TEST_F(WaveRomMixing, EveryParameterChangeRemixesTheSlot) {
    Rom& rom = rom44->rom();
    mix(1, kSine, 0, kSine, 0, 0);
    EXPECT_EQ(bins(slotZone(1, 0)), (std::vector<int>{1}));
    rom44->fixture.setInt(1, Rom::kWave1, kSawtooth);
    EXPECT_EQ(bins(slotZone(1, 0)).size(), 238u);
    rom44->fixture.setInt(1, Rom::kBalance, 100);
    EXPECT_EQ(bins(slotZone(1, 0)), (std::vector<int>{1}));
    EXPECT_EQ(rom.currentRow(), 1);
}

// ---------------------------------------------------------------- the slots' forms

// The default waves are mixed once per store: every slot of every object
// that plays them reads that mix, and no slot has tables of its own until
// it plays other waves; back at the defaults it reads the shared mix again.
TEST(WaveRomForms, TheDefaultWavesAreMixedOncePerStoreAndShared) {
    PreparedRom first(44100.0f);
    PreparedRom second(44100.0f);
    for (int slot = 0; slot < Rom::kSlotCount; ++slot) {
        EXPECT_FALSE(first.rom().hasOwnTables(slot)) << slot;
        EXPECT_EQ(first.rom().zoneTable(slot, 41), second.rom().zoneTable(0, 41)) << slot;
    }
    // The shared mix is the sawtooth and Square1 half and half.
    for (int zone : {0, 12, 24}) {
        const float* saw = first.rom().storeWave(zone, kSawtooth);
        const float* square = first.rom().storeWave(zone, 3);
        const float* t = first.rom().zoneTable(1, 41 + 3 * zone);
        for (int i = 0; i < kN; ++i) ASSERT_EQ(t[i], 0.5f * square[i] + 0.5f * saw[i]) << zone << " " << i;
    }
    first.fixture.setInt(2, Rom::kWave1, kSine);
    EXPECT_TRUE(first.rom().hasOwnTables(2));
    EXPECT_NE(first.rom().zoneTable(2, 41), second.rom().zoneTable(2, 41));
    first.fixture.setInt(2, Rom::kWave1, kSawtooth);
    EXPECT_EQ(first.rom().zoneTable(2, 41), second.rom().zoneTable(2, 41));
}

// Own tables go on the user-interface side once their slot reads another
// form, and only while no render call runs (one could still read them);
// tables a slot reads stay.
TEST(WaveRomForms, OwnTablesGoWhenTheirSlotNoLongerReadsThemAndNoRenderRuns) {
    PreparedRom rom(44100.0f);
    rom.fixture.setInt(0, Rom::kWave1, kSine);
    rom.fixture.setInt(1, Rom::kWave1, kSine);
    rom.fixture.setInt(1, Rom::kWave1, kSawtooth);  // the default waves again
    ASSERT_TRUE(rom.rom().hasOwnTables(0));
    ASSERT_TRUE(rom.rom().hasOwnTables(1));
    int asked = 0;
    rom.rom().freeUnreadOwnTables([&asked] {
        ++asked;
        return false;  // a render call runs
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(rom.rom().hasOwnTables(1));
    rom.rom().freeUnreadOwnTables([] { return true; });
    EXPECT_TRUE(rom.rom().hasOwnTables(0));
    EXPECT_FALSE(rom.rom().hasOwnTables(1));
    PreparedRom other(44100.0f);
    EXPECT_EQ(rom.rom().zoneTable(1, 41), other.rom().zoneTable(1, 41));  // the shared mix
    // Nothing to free: the render state is not asked for.
    rom.rom().freeUnreadOwnTables([&asked] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
    // Other waves again: tables of its own again.
    rom.fixture.setInt(1, Rom::kWave1, kSine);
    EXPECT_TRUE(rom.rom().hasOwnTables(1));
    const float* sine = rom.rom().storeWave(0, kSine);
    const float* square = rom.rom().storeWave(0, 3);
    const float* t = rom.rom().zoneTable(1, 41);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(t[i], 0.5f * square[i] + 0.5f * sine[i]) << i;
}

// The audio side never allocates and mixes no whole block: a slot it gives
// other waves, with or without tables of its own from an earlier mix, is
// mixed while read, with the samples that the user-interface side's own
// tables hold (its reference here), until makeOwnTables mixes the slot's
// own tables again; the editor's picture of the slot follows at that turn.
TEST(WaveRomForms, AnAudioSideChangeIsMixedWhileReadWithTheSamplesOfOwnTables) {
    const struct {
        int wave1, range1, wave2, range2, balance;
    } mixes[] = {{kSine, -2, kSawtooth, 2, 50}, {40, 1, 3, -1, 30}, {kSawtooth, 0, 70, 0, 100}};
    for (const bool ownBefore : {false, true})
        for (const auto& m : mixes) {
            PreparedRom reference(44100.0f);
            PreparedRom played(44100.0f);
            if (ownBefore) {
                // An earlier mix on the user-interface side: the slot has tables of its own.
                played.fixture.setInt(0, Rom::kWave1, 55);
                played.fixture.setInt(0, Rom::kBalance, 20);
                ASSERT_TRUE(played.rom().hasOwnTables(0));
            }
            auto write = [&m](PreparedRom& rom) {
                auto& f = rom.fixture;
                f.setInt(0, Rom::kWave1, m.wave1);
                f.setInt(0, Rom::kRange1, m.range1);
                f.setInt(0, Rom::kWave2, m.wave2);
                f.setInt(0, Rom::kRange2, m.range2);
                f.setInt(0, Rom::kBalance, m.balance);
            };
            write(reference);
            ASSERT_TRUE(reference.rom().hasOwnTables(0));
            auto sameAsReference = [&](const char* form, bool display) {
                for (int zone = 0; zone < Rom::kZoneCount; ++zone) {
                    const float* want = reference.rom().zoneTable(0, 41 + 3 * zone);
                    const float* got = played.rom().zoneTable(0, 41 + 3 * zone);
                    for (int i = 0; i < kN; ++i)
                        ASSERT_EQ(got[i], want[i]) << form << " " << m.wave1 << "/" << m.wave2 << " zone " << zone;
                }
                if (!display) return;
                std::vector<float> want(kN), got(kN);
                ASSERT_TRUE(reference.rom().displayPicture(0)->copyTo(want.data(), kN));
                ASSERT_TRUE(played.rom().displayPicture(0)->copyTo(got.data(), kN));
                EXPECT_EQ(got, want) << form << " display";
            };
            {
                const os::ThreadRoleScope audio(os::ThreadRole::Audio);
                write(played);
            }
            EXPECT_TRUE(played.rom().isMixedWhileRead(0));
            EXPECT_EQ(played.rom().hasOwnTables(0), ownBefore);
            sameAsReference("mixed while read", false);
            played.rom().makeOwnTables();
            EXPECT_FALSE(played.rom().isMixedWhileRead(0));
            EXPECT_TRUE(played.rom().hasOwnTables(0));
            sameAsReference("own tables", true);
        }
}

// A voice holds a read table per unison copy while it renders, and takes
// the next zone's before it gives the last back: the tables it holds are
// never mixed again under it, however many other zones are read meanwhile,
// and a zone read again is found, not mixed again.
TEST(WaveRomForms, ReadTablesHeldByAVoiceStayTheirs) {
    PreparedRom rom(44100.0f);
    {
        const os::ThreadRoleScope audio(os::ThreadRole::Audio);
        rom.fixture.setInt(0, Rom::kWave1, kSine);
        rom.fixture.setInt(0, Rom::kBalance, 0);
    }
    ASSERT_TRUE(rom.rom().isMixedWhileRead(0));
    std::vector<const float*> held;
    for (int zone = 0; zone < Generator_c::kUnisonCopies + 1; ++zone)
        held.push_back(rom.rom().acquireNoteTable(0, 41 + 3 * zone));
    for (int zone = 10; zone < Rom::kZoneCount; ++zone)
        rom.rom().releaseTable(rom.rom().acquireNoteTable(0, 41 + 3 * zone));
    for (std::size_t z = 0; z < held.size(); ++z) {
        EXPECT_NE(held[z], Rom::silentTable()) << z;
        const float* sine = rom.rom().storeWave(static_cast<int>(z), kSine);
        for (int i = 0; i < kN; ++i) ASSERT_EQ(held[z][i], sine[i]) << z << " " << i;
        EXPECT_EQ(rom.rom().acquireNoteTable(0, 41 + 3 * static_cast<int>(z)), held[z]) << z;
        rom.rom().releaseTable(held[z]);
        rom.rom().releaseTable(held[z]);
    }
}

// ---------------------------------------------------------------- parameters

TEST_F(WaveRomWaves, ParametersAndWaveNames) {
    Rom& rom = rom44->rom();
    EXPECT_EQ(rom.getTypeId(), 1414344753);
    ParaSet_c* set = rom44->fixture.set();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count(), 6);
    const std::string names = rom.waveNames();
    ASSERT_EQ(names.size(), 101u * 18u);
    EXPECT_EQ(names.substr(0, 18), "Classic  $Sine    ");
    EXPECT_EQ(names.substr(25 * 18, 18), "Classic  $SawBass8");
    EXPECT_EQ(names.substr(26 * 18, 18), "SpectralA$Spectr01");
    EXPECT_EQ(names.substr(51 * 18, 18), "SpectralB$Spectr26");
    EXPECT_EQ(names.substr(100 * 18, 18), "SpectralC$Spectr75");

    // Defaults: Sawtooth and Square1 at 8', balance 50.
    EXPECT_EQ(set->getValue(3, Rom::kWave1), 2);
    EXPECT_EQ(set->getValue(3, Rom::kWave2), 3);
    EXPECT_EQ(set->getValue(3, Rom::kBalance), 50);
    EXPECT_EQ(set->getValue(3, Rom::kVersion), 300);

    char text[32];
    const struct {
        int value;
        const char* shown;
    } ranges[] = {{-2, "32\""}, {-1, "16\""}, {0, " 8\""}, {1, " 4\""}, {2, " 2\""}};
    for (const auto& r : ranges) {
        set->setValue(3, Rom::kRange2, r.value);
        set->getDisplay(3, Rom::kRange2, text, sizeof text);
        EXPECT_STREQ(text, r.shown);
    }
    set->setValue(3, Rom::kRange2, 0);

    // Stored names are read back by entry, plain name or the older spelling.
    const struct {
        const char* stored;
        int wave;
    } stored[] = {{"SpectralA$Spectr01", 26}, {"Spectr01", 26}, {"Spectra1", 26}, {"Spectra9", 34}, {"Sine", 0},
                  {"SawBass8", 25},           {"Spectr75", 100}};
    for (const auto& s : stored) {
        set->setText(3, Rom::kWave1, s.stored);
        EXPECT_EQ(set->getValue(3, Rom::kWave1), s.wave) << s.stored;
    }
    rom44->fixture.setInt(3, Rom::kWave1, 2);
}

// ---------------------------------------------------------------- readiness

TEST(WaveRom, LookupsAnswerTheSilentTableUntilReady) {
    Rom rom;
    const float* table = nullptr;
    float factor = 0.0f;
    EXPECT_FALSE(rom.wavesReady());
    EXPECT_FALSE(rom.getWaveTable(0, 60, table, factor));
    EXPECT_EQ(table, Rom::silentTable());
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(rom.noteTable(0, 60), Rom::silentTable());
    EXPECT_EQ(rom.zoneTable(0, 60), Rom::silentTable());
    for (int i = 0; i <= WaveBase_c::kTableSize; ++i) ASSERT_EQ(Rom::silentTable()[i], 0.0f);

    // The base class answers silence too.
    WaveROM3_c base;
    EXPECT_FALSE(base.getWaveTable(0, 60, table, factor));
    EXPECT_EQ(table, WaveROM3_c::silentTable());
    EXPECT_EQ(factor, 1.0f);
}

TEST(WaveRom, NoParameterRowMeansSilence) {
    PreparedRom one(44100.0f);
    PartFixture<Rom> twoRows(44100.0f, 2);
    twoRows.part().prepare(false);
    const float* table = nullptr;
    float factor = 0.0f;
    EXPECT_TRUE(twoRows.part().getWaveTable(1, 60, table, factor));
    EXPECT_FALSE(twoRows.part().getWaveTable(2, 60, table, factor));
    EXPECT_EQ(table, Rom::silentTable());
    EXPECT_EQ(factor, 1.0f);
    EXPECT_FALSE(twoRows.part().getWaveTable(-1, 60, table, factor));
}

TEST(WaveRom, TenKilohertzBuildsNothingUntilAHigherRate) {
    const int built = Rom::buildCount();
    PreparedRom rom(10000.0f);
    EXPECT_EQ(rom.rom().sampleRate(), 10000.0f);
    EXPECT_EQ(Rom::buildCount(), built);
    EXPECT_FALSE(rom.rom().wavesReady());
    const float* table = nullptr;
    float factor = 0.0f;
    EXPECT_FALSE(rom.rom().getWaveTable(0, 60, table, factor));
    EXPECT_EQ(table, Rom::silentTable());
    for (int i = 0; i < kN; ++i) ASSERT_EQ(rom.rom().displayTable(0)[i], 0.0f);

    rom.fixture.setSampleRate(22050.0f);
    EXPECT_TRUE(rom.rom().wavesReady());
    EXPECT_EQ(rom.rom().storeRate(), 22050.0f);
    EXPECT_TRUE(rom.rom().getWaveTable(0, 60, table, factor));
    EXPECT_GT(bins(table).size(), 10u);  // the default sawtooth mix
}

// A plug-in opens before its host names a rate: the store is built once,
// at the first rate set, not at a guessed rate first.
TEST(WaveRom, PrepareWithoutRateBuildsOnceAtTheFirstRate) {
    Rom::freeIdleStore();
    const int built = Rom::buildCount();
    Rom rom;
    rom.prepare(true);
    EXPECT_TRUE(rom.isBuilder());
    EXPECT_EQ(Rom::buildCount(), built);
    EXPECT_FALSE(rom.wavesReady());
    const float* table = nullptr;
    float factor = 0.0f;
    EXPECT_FALSE(rom.getWaveTable(0, 60, table, factor));
    EXPECT_EQ(table, Rom::silentTable());

    rom.setSampleRate(50000.0f);
    EXPECT_EQ(Rom::buildCount(), built + 1);
    EXPECT_EQ(rom.storeRate(), 50000.0f);
    EXPECT_TRUE(rom.wavesReady());
}

// ---------------------------------------------------------------- shared stores

TEST(WaveRomStore, SecondInstanceSharesTheStore) {
    Rom::freeIdleStore();  // a store left by another test is not built again
    const int built = Rom::buildCount();
    const int stores = Rom::storeCount();
    auto first = std::make_unique<PreparedRom>(48000.0f);
    EXPECT_EQ(Rom::buildCount(), built + 1);
    auto second = std::make_unique<PreparedRom>(48000.0f);  // builder flag set, as in a second plug-in
    EXPECT_EQ(Rom::buildCount(), built + 1);
    EXPECT_EQ(Rom::storeCount(), stores + 1);
    EXPECT_EQ(first->rom().storeWave(0, 0), second->rom().storeWave(0, 0));

    // Destroying one leaves the other's waves intact.
    std::vector<float> before(second->rom().storeWave(0, kSawtooth), second->rom().storeWave(0, kSawtooth) + kN);
    first.reset();
    EXPECT_EQ(Rom::storeCount(), stores + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), second->rom().storeWave(0, kSawtooth)));
    second.reset();
    EXPECT_EQ(Rom::storeCount(), stores);
    // The store outlives its last user: an instance made again finds it.
    auto again = std::make_unique<PreparedRom>(48000.0f);
    EXPECT_EQ(Rom::buildCount(), built + 1);
    EXPECT_TRUE(again->rom().wavesReady());
}

TEST(WaveRomStore, RateChangeSwapsInTheStoreOfTheNewRate) {
    PreparedRom steady(44100.0f);
    PreparedRom moving(44100.0f);
    const float* steadySaw = steady.rom().storeWave(0, kSawtooth);
    EXPECT_EQ(moving.rom().storeWave(0, kSawtooth), steadySaw);
    std::vector<float> steadyMix(steady.rom().zoneTable(0, 41), steady.rom().zoneTable(0, 41) + kN);

    moving.fixture.setSampleRate(96000.0f);
    EXPECT_EQ(moving.rom().storeRate(), 96000.0f);
    // At 96 kHz zone 0 reaches harmonic 255, where the formulas stop.
    EXPECT_EQ(bins(moving.rom().storeWave(0, kSawtooth)), range(1, 255));
    EXPECT_EQ(bins(moving.rom().zoneTable(0, 41)).back(), 255);  // re-mixed from the new store
    // The other instance keeps its own rate's waves, tables and mix.
    EXPECT_EQ(steady.rom().storeRate(), 44100.0f);
    EXPECT_EQ(steady.rom().storeWave(0, kSawtooth), steadySaw);
    EXPECT_EQ(bins(steadySaw), range(1, 238));
    EXPECT_TRUE(std::equal(steadyMix.begin(), steadyMix.end(), steady.rom().zoneTable(0, 41)));

    // Back at 44.1 kHz the instance shares the existing store again.
    const int built = Rom::buildCount();
    moving.fixture.setSampleRate(44100.0f);
    EXPECT_EQ(Rom::buildCount(), built);
    EXPECT_EQ(moving.rom().storeWave(0, kSawtooth), steadySaw);
}

// A write on the audio side never waits for the process-wide lock, and
// plays at once: while another thread holds the lock, the slot's lookups mix
// the new waves as they read them, the same samples the slot holds once a
// later lookup has the lock and mixes it as usual.
TEST(WaveRomStore, AudioSideMixWaitsForNoLockAndPlaysAtOnce) {
    PreparedRom rom(44100.0f);
    rom.fixture.setInt(0, Rom::kWave1, kSawtooth);
    rom.fixture.setInt(0, Rom::kBalance, 0);
    const float* sawTable = rom.rom().zoneTable(0, 41);
    ASSERT_EQ(bins(sawTable), range(1, 238));

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        processWideLock()->lock();
        held = true;
        // Bounded, so that a wrong wait on the other side cannot hang the run.
        for (int i = 0; i < 1000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        processWideLock()->unlock();
    });
    while (!held) std::this_thread::yield();
    std::vector<float> whileHeld;
    {
        const os::ThreadRoleScope audio(os::ThreadRole::Audio);
        rom.fixture.setInt(0, Rom::kWave1, kSine);
        rom.fixture.setInt(0, Rom::kRange1, 1);
        rom.fixture.setInt(0, Rom::kRange2, 1);
        EXPECT_TRUE(rom.rom().isMixPending(0));
        const float* table = nullptr;
        float factor = 0.0f;
        EXPECT_TRUE(rom.rom().getWaveTable(0, 41, table, factor));
        EXPECT_EQ(bins(table), (std::vector<int>{1}));  // the sine, not the sawtooth
        EXPECT_EQ(factor, 2.0f);  // both waves an octave up
        whileHeld.assign(table, table + kN);
        EXPECT_TRUE(rom.rom().isMixPending(0));
    }
    release = true;
    holder.join();
    {
        const os::ThreadRoleScope audio(os::ThreadRole::Audio);
        const float* table = nullptr;
        float factor = 0.0f;
        EXPECT_TRUE(rom.rom().getWaveTable(0, 41, table, factor));
        EXPECT_FALSE(rom.rom().isMixPending(0));
        EXPECT_TRUE(std::equal(whileHeld.begin(), whileHeld.end(), table));
    }
    // And the tables of its own the user-interface side makes hold them too.
    rom.rom().makeOwnTables();
    EXPECT_TRUE(rom.rom().hasOwnTables(0));
    const float* own = rom.rom().zoneTable(0, 41);
    EXPECT_TRUE(std::equal(whileHeld.begin(), whileHeld.end(), own));
}

// One instance changes rate on its own thread while another keeps mixing
// from the store they shared: the mixing one never reads a freed or
// rewritten store.
TEST(WaveRomStore, RateChangesBesideMixingInstance) {
    PreparedRom steady(44100.0f);
    PreparedRom moving(44100.0f);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (float rate : {32000.0f, 44100.0f, 32000.0f}) moving.fixture.setSampleRate(rate);
        done = true;
    });
    int wave = 0;
    while (!done) {
        steady.fixture.setInt(0, Rom::kWave1, wave);
        wave = (wave + 37) % Rom::kWaveCount;
    }
    changer.join();
    steady.fixture.setInt(0, Rom::kWave1, kSawtooth);
    steady.fixture.setInt(0, Rom::kBalance, 0);
    EXPECT_EQ(bins(steady.rom().zoneTable(0, 41)), range(1, 238));
    EXPECT_EQ(moving.rom().storeRate(), 32000.0f);
    EXPECT_EQ(bins(moving.rom().storeWave(0, kSawtooth)), range(1, zoneLimit(0, 32000.0) - 1));
}

}  // namespace
