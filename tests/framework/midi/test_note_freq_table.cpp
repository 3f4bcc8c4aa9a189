// The tuning table: equal temperament after definition, interpolation, TUN
// note lines, line ends, scale analysis, the parameter paths that load a
// file, bank restores, and hostile files that must fail without harm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "framework/midi/NoteFreqTable.h"
#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"

namespace {

// Independent of the table's own constants: A4 = 440 Hz is 6900 cents above note 0.
double hzOfCents(double cents) { return 440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0); }
// One equal-tempered semitone is 100 cents: note 69 gives 6900 cents and 440 Hz, note 60 lies 900
// cents lower at about 261.63 Hz.
double equalHz(int note) { return hzOfCents(note * 100.0); }

// The tolerance is relative because the table spans from about 8 Hz to over 12 kHz: at 440 Hz it
// allows about 0.0009 Hz. A frequency of 0 would leave no tolerance, so expected must be positive.
void expectHz(float actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, expected * 2e-6) << what;
}

// to_chars ignores the locale, so the separator is a point everywhere. It writes no terminator,
// hence the string is built up to result.ptr.
std::string centsText(double cents) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, cents, std::chars_format::fixed, 4);
    return std::string(text, result.ptr);
}

class NoteFreqTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.defineGlobalParameters(&slot);
        ASSERT_NE(table.frequencies(), nullptr);
        std::string pattern = (std::filesystem::temp_directory_path() / "zarvel-tun-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of pattern.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Assigned only after mkdtemp succeeded. TearDown also runs after a failed SetUp and then
        // finds an empty path, which removes nothing.
        dir = pattern;
    }
    void TearDown() override {
        // The error_code overload reports file system errors without throwing, so a failed cleanup
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Binary mode keeps CR, LF and zero bytes as given. The temporary stream closes at the end of
    // its statement, so the file is complete before the path is returned.
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // Copies all entries so that tests can compare them exactly, without the tolerance of
    // expectHz, and notice a change in any note.
    std::vector<float> snapshot() const {
        return std::vector<float>(table.frequencies(), table.frequencies() + NoteFreqTable_c::kNotes);
    }
    std::string text(int index) const {
        std::string out;
        table.getTextString(0, index, out);
        return out;
    }
    float at(int note) const { return table.frequencies()[note]; }

    // The table gets the address of this pointer in SetUp. It is declared before the table, so it
    // is destroyed after it.
    ParaSet_c* slot = nullptr;
    NoteFreqTable_c table;
    std::string dir;
};

TEST_F(NoteFreqTableTest, DefinitionFillsEqualTemperament) {
    expectHz(at(69), 440.0, "note 69");
    expectHz(at(60), 261.6255653, "note 60");
    expectHz(at(0), 8.1757989, "note 0");
    expectHz(at(128), equalHz(128), "note 128");
    EXPECT_EQ(table.getStepsPerOctave(), 12);
    EXPECT_EQ(table.getSemitonesPerStep(), 1.0f);
    // The analysis must derive from the frequencies the same 12 steps of one semitone that the
    // definition reported before it ran.
    table.analyzeScale();
    EXPECT_EQ(table.getStepsPerOctave(), 12);
    EXPECT_NEAR(table.getSemitonesPerStep(), 1.0f, 1e-5f);
    EXPECT_EQ(text(NoteFreqTable_c::kTunPath), "12 Tone Equal");
    char name[32];
    table.getName(0, NoteFreqTable_c::kLoadCommand, name, sizeof name);
    EXPECT_STREQ(name, "Load Command ");

    // Linear between entries; notes clamped to 0..127.
    expectHz(table.frequency(60.25f), at(60) + (at(61) - at(60)) * 0.25, "note 60.25");
    expectHz(table.frequency(-3.0f), at(0), "note -3");
    // NaN fails every ordered comparison, so a clamp written without thought for it could let it
    // through to the index calculation. Here it must end at note 0.
    expectHz(table.frequency(std::numeric_limits<float>::quiet_NaN()), at(0), "NaN");
    expectHz(table.frequency(1000.0f), at(127), "note 1000");

    table.fillDefaultTable(true);
    // The tonewheel pitches are slightly off equal temperament: note 1 lies 0.883 cents above 100,
    // note 67 lies 0.023 cents below 6700.
    expectHz(at(1), hzOfCents(100.883), "tonewheel C#");
    expectHz(at(67), hzOfCents(6700 - 0.023), "tonewheel G");
    EXPECT_EQ(text(NoteFreqTable_c::kTunPath), "Tonewheel");
}

// Loads each row as a one-line file over an equal-tempered table. Lines that are not note lines,
// such as comments or section text, are skipped and the load succeeds; a malformed note line makes
// it fail and leaves the pitch alone.
TEST_F(NoteFreqTableTest, NoteLines) {
    const double unchanged = -1.0;
    struct Case {
        std::string line;
        // The entry to check, which is the clamped one when the line names a note above the range:
        // 200 writes to 127.
        int note;
        double hz;  // unchanged: the equal-tempered value stays
        bool ok;
    } cases[] = {
        {"Note 69 = 6950", 69, hzOfCents(6950), true},
        {"note69=6950,5", 69, hzOfCents(6950.5), true},
        {"   NOTE 69 = 6950.0", 69, hzOfCents(6950), true},
        {"\t\x01 Note 69=69 50", 69, hzOfCents(6950), true},
        {"\xEF\xBB\xBFNote 69 = 6950", 69, hzOfCents(6950), true},
        {"Note 69 = 6950.0000000000000000000000001", 69, hzOfCents(6950), true},
        {"Note 200 = 0", 127, hzOfCents(0), true},
        {"Note 69 = 15600", 69, hzOfCents(15600), true},
        {"; Note 69 = 100", 69, unchanged, true},
        {"Tuning 69 = 100", 69, unchanged, true},
        {"; " + std::string(400, 'x'), 69, unchanged, true},
        {"Note 69 = -6950", 69, unchanged, false},
        {"Note 69 = 6950 cents", 69, unchanged, false},
        {"Note 69 = 6950.5.5", 69, unchanged, false},
        {"Note 69 = 6950\xC3\xA9", 69, unchanged, false},
        {"Note 69", 69, hzOfCents(0), true},  // no "=": 0 cents
        {"Note 69 =", 69, hzOfCents(0), true},
        {"Note 69 = .", 69, hzOfCents(0), true},
        {"Note = 6950", 0, hzOfCents(6950), true},  // no note number: note 0
        {"Notes 69 = 6950", 69, unchanged, false},
        {"Note 69 x", 69, unchanged, false},
        // Limits that keep a line from overflowing its numbers or the
        // frequency range: cents above 15600, digits beyond any note or
        // cent value, and note lines longer than a line buffer.
        {"Note 69 = 15600.5", 69, unchanged, false},
        {"Note 69 = 99999999999999999999999999999999", 69, unchanged, false},
        {"Note 99999999999999999999999999 = 100", 127, unchanged, false},
        {"Note 69 = 6950" + std::string(320, ' '), 69, unchanged, false},
    };
    for (const Case& c : cases) {
        // Most rows write note 69, so without the refill a row could pass or fail because of the
        // pitch left by the row before it.
        table.fillDefaultTable(false);
        const std::string path = write("case.tun", c.line + "\n");
        EXPECT_EQ(table.loadTunFile(path.c_str()), c.ok) << c.line;
        expectHz(at(c.note), c.hz == unchanged ? equalHz(c.note) : c.hz, c.line);
        // Whatever the line did, the interpolating lookup must still answer with a usable pitch.
        const float f = table.frequency(static_cast<float>(c.note));
        EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << c.line;
    }
}

TEST_F(NoteFreqTableTest, LinesEndInLfCrLfOrCr) {
    for (const char* end : {"\n", "\r\n", "\r"}) {
        table.fillDefaultTable(false);
        const std::string path =
            write("ends.tun", std::string("[Tuning]") + end + "Note 60 = 6010" + end + "Note 62 = 6250" + end);
        // For the one-character endings end[1] is the string's terminator, so the message then
        // shows 0 as its second number.
        EXPECT_TRUE(table.loadTunFile(path.c_str())) << int(end[0]) << " " << int(end[1]);
        expectHz(at(60), hzOfCents(6010), "note 60");
        expectHz(at(62), hzOfCents(6250), "note 62");
    }
}

// A load that reports failure has applied nothing: not even the lines that
// parse.
TEST_F(NoteFreqTableTest, AFailingLineRefusesTheWholeFile) {
    // The valid line for note 60 stands before the bad ones, so a loader that stored values while
    // reading would leave that note changed.
    const std::string path = write("mixed.tun",
                                   "Note 60 = 6010\n"
                                   "Note 61 = 61x0\n"
                                   "Note 62 = 99999999999999999999999\n"
                                   "Note 63 = 6330\n");
    const std::vector<float> before = snapshot();
    EXPECT_FALSE(table.loadTunFile(path.c_str()));
    EXPECT_EQ(snapshot(), before);
    // Through the command, a refused file also leaves the path text alone, so the tuning name
    // still matches the table.
    table.setFromText(0, NoteFreqTable_c::kLoadCommand, path.c_str());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(text(NoteFreqTable_c::kTunPath), "12 Tone Equal");
}

TEST_F(NoteFreqTableTest, NineteenEqualStepsThroughThePathParameter) {
    std::string content = "; 19 equal steps per octave\n";
    // Step n lies at n * 1200 / 19 cents: n = 19 gives 1200.0000, one octave, and n = 127 gives
    // 8021.0526.
    for (int n = 0; n <= 127; ++n) content += "Note " + std::to_string(n) + " = " + centsText(n * 1200.0 / 19.0) + "\n";
    const std::string path = write("19-edo.tun", content);

    // Setting the path both loads the file and analyses the scale, so no analyzeScale() call
    // follows. Note 79 is 19 steps above note 60 and doubles its frequency; a step is 12 / 19 =
    // 0.6316 semitones.
    table.setFromText(0, NoteFreqTable_c::kTunPath, path.c_str());
    expectHz(at(79), 2.0 * at(60), "octave above note 60");
    EXPECT_NEAR(table.getSemitonesPerStep(), 12.0f / 19.0f, 1e-4f);
    EXPECT_EQ(table.getStepsPerOctave(), 19);
    expectHz(at(128), equalHz(128), "note 128 is never set by a file");
}

TEST_F(NoteFreqTableTest, LoadCommandLoadsThroughThePath) {
    const std::string path = write("command.tun", "Note 60 = 6010\n");
    table.setFromText(0, NoteFreqTable_c::kLoadCommand, path.c_str());
    EXPECT_EQ(text(NoteFreqTable_c::kTunPath), path);
    expectHz(at(60), hzOfCents(6010), "loaded");

    const std::vector<float> before = snapshot();
    // An empty command is ignored: it neither clears the path nor resets the tuning.
    table.setFromText(0, NoteFreqTable_c::kLoadCommand, "");
    EXPECT_EQ(text(NoteFreqTable_c::kTunPath), path);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(NoteFreqTableTest, BankRestoreKeepsStoredValuesAndRepairsBadOnes) {
    // Writing to the parameter directly mimics a restored bank: the values are not checked until
    // parameterChanged() runs.
    Parameter_c* stored = table.getParameter(0, NoteFreqTable_c::kFrequencies);
    ASSERT_NE(stored, nullptr);
    // Equal temperament puts note 20 at about 25.96 Hz, so 30 Hz shows whether a usable stored
    // value survives the repair. The value 1e9 below is finite and positive but must still be
    // replaced.
    stored->setFloatAt(20, 30.0f);
    stored->setFloatAt(10, std::numeric_limits<float>::quiet_NaN());
    stored->setFloatAt(11, -5.0f);
    stored->setFloatAt(12, 0.0f);
    stored->setFloatAt(13, 1e9f);
    stored->setFloatAt(14, std::numeric_limits<float>::infinity());
    table.parameterChanged(0, -1);  // the path "12 Tone Equal" names no file
    expectHz(at(20), 30.0, "stored value");
    for (int n = 10; n <= 14; ++n) expectHz(at(n), equalHz(n), "repaired note " + std::to_string(n));

    // A path that names a file loads it again over the stored values.
    const std::string path = write("bank.tun", "Note 60 = 6010\n");
    table.parameterSet()->setText(0, NoteFreqTable_c::kTunPath, path.c_str());
    // The 100 Hz stored here must lose to the file, which sets note 60 to 6010 cents again.
    stored->setFloatAt(60, 100.0f);
    table.parameterChanged(0, -1);
    expectHz(at(60), hzOfCents(6010), "reloaded");
}

// A file that cannot be read (or is refused as a whole) reports failure, so
// that the user is not told a tuning was loaded when nothing was read; the
// table stays as it was. Reads never block on pipes or devices.
TEST_F(NoteFreqTableTest, HostileFilesFailAndKeepTheTable) {
    // With a tuning loaded first, the kept table differs from the default, so a failed load that
    // fell back to equal temperament would be noticed too.
    const std::string good = write("good.tun", "Note 60 = 6010\nNote 61 = 6120\n");
    ASSERT_TRUE(table.loadTunFile(good.c_str()));
    const std::vector<float> before = snapshot();

    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a plain open would hang the test.
    const std::string fifo = dir + "/fifo.tun";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each line is a valid note line, so the size, just above 2 MiB, is the only ground for
    // refusing this file.
    std::string big;
    while (big.size() <= 2u * 1024 * 1024) big += "Note 60 = 6100\n";
    // The explicit length carries the text past the zero byte: 15 characters, the zero, then 15
    // more make 31.
    const std::string withNul = write("nul.tun", std::string("Note 60 = 6100\n\0Note 61 = 6200\n", 31));
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", dir + "/missing.tun"},
        {"directory", dir},
        {"fifo", fifo},
        {"2 MiB", write("big.tun", big)},
        {"zero byte", withNul},
        {"overlong path", dir + "/" + std::string(400, 'a')},
        {"empty path", ""},
        {"device", "/dev/zero"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(table.loadTunFile(c.path.c_str())) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
    EXPECT_FALSE(table.loadTunFile(nullptr));

    if (geteuid() != 0) {  // permissions do not stop root
        const std::string locked = write("locked.tun", "Note 60 = 6100\n");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        EXPECT_FALSE(table.loadTunFile(locked.c_str()));
        EXPECT_EQ(snapshot(), before);
    }

    // Through the path parameter the scale analysis still runs on the kept table.
    table.setFromText(0, NoteFreqTable_c::kTunPath, fifo.c_str());
    EXPECT_EQ(snapshot(), before);
    // The kept tuning moves only notes 60 and 61, by 10 and 20 cents, and the analysis still
    // counts 12 steps.
    EXPECT_EQ(table.getStepsPerOctave(), 12);
}

}  // namespace
