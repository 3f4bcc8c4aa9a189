#include "framework/midi/NoteFreqTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/Parameter.h"
#include "framework/tools/OsLib.h"
#include "framework/tools/SafeDivide.h"
#include "platform/os/RegularFile.h"

namespace {

// The table has always used this factor for 1/12 (not the exact value).
constexpr double kTwelfth = 0.083333333333333;
// 1/1200: cents to octaves.
constexpr double kCentToOctave = 0.00083333333333333;
// 12 / ln 2: natural logarithm of a frequency ratio to semitones.
constexpr float kSemitonesPerNeper = 17.31234f;
// Detuning of the tonewheel pitch classes C .. B, in cents.
constexpr double kTonewheelCents[12] = {0, 0.883, 0.595, 0.288, 0.003, 0.71, 0.704, -0.023, 0.684, 0.399, 0.091, 0.107};
// Neighbouring step ratios may differ by this much in an equal-stepped scale.
constexpr float kEqualStepTolerance = 0.03f;
// Smallest step (in semitones) taken from an equal-stepped scale: one cent.
constexpr float kMinSemitonesPerStep = 0.01f;
// Note numbers above this fail the line instead of being clamped to 127.
constexpr int kMaxNoteDigitsValue = 99999;
// Fraction digits beyond this place are checked but add nothing.
constexpr int kMaxFractionPlaces = 9;
// Longest path loadTunFile accepts (characters, terminator not counted).
constexpr std::size_t kMaxPathChars = Parameter_c::kMaxTextLength;

constexpr const char* kEqualName = "12 Tone Equal";
constexpr const char* kTonewheelName = "Tonewheel";

float equalTempered(int note) { return static_cast<float>(NoteFreqTable_c::kNoteZeroHz * std::exp2(note * kTwelfth)); }

bool isBlank(unsigned char c) { return c >= 1 && c <= 32; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

enum class LineKind { kIgnored, kNote, kFailed };

struct NoteLine {
    int note = 0;
    double cents = 0.0;
};

// One line without its line end. Lines that do not start with "Note" (any
// case, after blanks, control characters and bytes above 127) are ignored.
// A note line is "Note [digits] [= [digits][.|,[digits]]]" with blanks and
// control characters allowed anywhere after "Note"; missing digits count 0
// and a line without "=" has 0 cents ("Note 69" tunes note 69 to 0 cents).
// Any other character fails the line, as do a note number above
// kMaxNoteDigitsValue, cents above NoteFreqTable_c::kMaxCents and a note
// line longer than kMaxLineChars.
LineKind parseLine(const unsigned char* line, std::size_t length, NoteLine& out) {
    std::size_t i = 0;
    while (i < length && (isBlank(line[i]) || line[i] > 127)) ++i;
    static constexpr char kKeyword[] = "note";
    if (length - i < 4) return LineKind::kIgnored;
    for (int k = 0; k < 4; ++k)
        if (lower(line[i + static_cast<std::size_t>(k)]) != kKeyword[k]) return LineKind::kIgnored;
    if (length > static_cast<std::size_t>(NoteFreqTable_c::kMaxLineChars)) return LineKind::kFailed;
    i += 4;

    int note = 0;
    for (; i < length; ++i) {
        const unsigned char c = line[i];
        if (isDigit(c)) {
            note = note * 10 + (c - '0');
            if (note > kMaxNoteDigitsValue) return LineKind::kFailed;
        } else if (c == '=') {
            ++i;
            break;
        } else if (!isBlank(c)) {
            return LineKind::kFailed;
        }
    }

    int whole = 0;
    double fraction = 0.0;
    double placeValue = 1.0;
    int places = 0;
    bool inFraction = false;
    for (; i < length; ++i) {
        const unsigned char c = line[i];
        if (isDigit(c)) {
            if (!inFraction) {
                whole = whole * 10 + (c - '0');
                if (whole > NoteFreqTable_c::kMaxCents) return LineKind::kFailed;
            } else if (++places <= kMaxFractionPlaces) {
                placeValue *= 0.1;
                fraction += (c - '0') * placeValue;
            }
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else if (!isBlank(c)) {
            return LineKind::kFailed;
        }
    }
    const double cents = whole + fraction;
    if (cents > NoteFreqTable_c::kMaxCents) return LineKind::kFailed;
    out.note = std::min(note, 127);
    out.cents = cents;
    return LineKind::kNote;
}

}  // namespace

void NoteFreqTable_c::defineGlobalParameters(ParaSet_c** setSlot) {
    if (beginDefinition(setSlot, 1, kParameterCount)) {
        Parameter_c* p = set_->row(0);
        defineVersion(p[kVersion]);
        p[kOnOff].defineSwitch("On/Off", 0);
        p[kFrequencies].defineFloatArray("Frequencies", kNotes);
        p[kTunPath].defineText("TUN-File Path", true, false, nullptr);
        p[kLoadCommand].defineText("Load Command ", false, false, nullptr);
        endDefinition();
    }
    frequencies_ = nullptr;
    if (!set_ || set_->typeId() != getTypeId() || set_->count() < kParameterCount || !set_->hasRow(0)) return;
    setCurrentRow(0);
    currentParameters_ = set_->row(0);
    Parameter_c* table = set_->parameter(0, kFrequencies);
    if (!table || table->type() != kParamFloatArray || table->floatCount() != kNotes) return;
    frequencies_ = table->data();
    fillDefaultTable(false);
}

void NoteFreqTable_c::fillDefaultTable(bool tonewheel) {
    if (!frequencies_) return;
    for (int n = 0; n < kNotes; ++n) {
        const double cents = tonewheel ? kTonewheelCents[n % 12] : 0.0;
        frequencies_[n] = static_cast<float>(kNoteZeroHz * std::exp2((cents * 0.01 + n) * kTwelfth));
    }
    if (set_) set_->setText(0, kTunPath, tonewheel ? kTonewheelName : kEqualName);
}

void NoteFreqTable_c::sanitizeTable() {
    if (!frequencies_) return;
    for (int n = 0; n < kNotes; ++n) {
        const float f = frequencies_[n];
        if (!(f >= kMinFrequencyHz && f <= kMaxFrequencyHz)) frequencies_[n] = equalTempered(n);
    }
}

float NoteFreqTable_c::frequency(float note) const {
    if (!frequencies_) return 0.0f;
    float x = note;
    if (!(x >= 0.0f))
        x = 0.0f;
    else if (x > 127.0f)
        x = 127.0f;
    const int i = std::min(static_cast<int>(x), 126);
    return frequencies_[i] + (frequencies_[i + 1] - frequencies_[i]) * (x - static_cast<float>(i));
}

bool NoteFreqTable_c::loadTunFile(const char* path) {
    if (!frequencies_ || !path || path[0] == '\0') return false;
    const std::size_t pathLength = strnlen(path, kMaxPathChars + 1);
    if (pathLength > kMaxPathChars) return false;
    // Files made on Windows name folders with '\'.
    char localPath[kMaxPathChars + 1];
    for (std::size_t k = 0; k < pathLength; ++k) localPath[k] = path[k] == '\\' ? '/' : path[k];
    localPath[pathLength] = '\0';

    std::vector<unsigned char> contents;
    if (!os::readRegularFile(localPath, kMaxFileBytes, contents)) return false;
    if (std::find(contents.begin(), contents.end(), 0) != contents.end()) return false;

    float table[kNotes];
    std::copy(frequencies_, frequencies_ + kNotes, table);
    bool allParsed = true;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = start;
        while (end < contents.size() && contents[end] != '\n' && contents[end] != '\r') ++end;
        NoteLine parsed;
        const LineKind kind = parseLine(contents.data() + start, end - start, parsed);
        if (kind == LineKind::kNote)
            table[parsed.note] = static_cast<float>(kNoteZeroHz * std::exp2(parsed.cents * kCentToOctave));
        else if (kind == LineKind::kFailed)
            allParsed = false;
        // CRLF counts as one line end; an empty line between is ignored anyway.
        start = end + 1;
    }
    if (!allParsed) return false;
    std::copy(table, table + kNotes, frequencies_);
    return true;
}

bool NoteFreqTable_c::importFile(const char* path) {
    if (!set_ || !set_->hasRow(0) || !loadTunFile(path)) return false;
    set_->setText(0, kTunPath, path);
    set_->setText(0, kLoadCommand, path);
    analyzeScale();
    Part_c::parameterChanged(0, kTunPath);
    return true;
}

void NoteFreqTable_c::analyzeScale() {
    if (!frequencies_) return;
    const float* f = frequencies_;
    stepsPerOctave_ = 12;
    semitonesPerStep_ = 1.0f;

    const float step = safeDivide(f[43], f[42]);
    bool equal = true;
    for (int i = 44; i <= 78 && equal; ++i) {
        const float deviation = safeDivide(step, safeDivide(f[i], f[i - 1])) - 1.0f;
        equal = std::fabs(deviation) <= kEqualStepTolerance;
    }
    if (equal && std::isfinite(step) && step > 0.0f) {
        const float semitones = std::log(step) * kSemitonesPerNeper;
        if (semitones >= kMinSemitonesPerStep) semitonesPerStep_ = semitones;
    }

    float best = f[60];
    for (int k = 61; k <= 126; ++k) {
        const float distance = std::fabs(f[k] * 0.5f - f[60]);
        if (distance < best) {
            stepsPerOctave_ = k - 60;
            best = distance;
        }
    }
}

void NoteFreqTable_c::parameterChanged(int row, int index) {
    Part_c::parameterChanged(row, index);
    if (!set_ || row < 0 || row > kMaxRow || !set_->hasRow(row)) return;
    if (index == -1 || index == kTunPath) {
        // A bank load has just restored the stored table from outside input.
        if (index == -1) sanitizeTable();
        std::string path;
        set_->getTextString(row, kTunPath, path);
        lastLoadFailed_ = !loadTunFile(path.c_str());
        analyzeScale();
    } else if (index == kLoadCommand) {
        std::string command;
        set_->getTextString(row, kLoadCommand, command);
        if (!command.empty()) importFile(command.c_str());
    }
}
