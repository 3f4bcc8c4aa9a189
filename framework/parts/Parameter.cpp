/*
 * Holds one parameter's integer value and derives its other forms from it: the position on the
 * display curve, the decimal value and the gain. Definers fill the definition first and then store
 * the default; the setters for integers, switches, steps and normalized input all end in setInt,
 * which recomputes the derived forms together. Texts and float arrays are kept beside the integer
 * and have their own setters. Narrowing the range first gives the parameter a private definition,
 * so that the other rows of the column keep theirs. Names are turned into list values through
 * fixed-width cell tables, and format builds the display text from the same definition.
 */
#include "framework/parts/Parameter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A curve bends the normalized form only when it is clearly away from 0.
constexpr float kCurveThreshold = 0.01f;
// One 0.2 dB step as a gain factor: 30 steps double the gain (2^(1/30)).
constexpr float kLevelStepFactor = 1.0233738f;
// Value returned by a division by zero (the framework's safe division).
constexpr float kSafeDivisionResult = 1e9f;
// Longest display text: a text parameter's 319 characters and the terminator.
constexpr int kScratchSize = Parameter_c::kMaxTextLength + 1;

// Takes 64-bit input so that callers can add or multiply ints without overflow before clamping.
// The lower limit is tested last and wins when the limits are crossed: clampInt(5, 10, 3) gives
// 10.
int clampInt(long long v, long long lo, long long hi) {
    if (v > hi) {
        v = hi;
    }
    if (v < lo) {
        v = lo;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

int16_t toInt16(int v) { return static_cast<int16_t>(clampInt(v, INT16_MIN, INT16_MAX)); }

// Close to 0 both curve formulas approach 0 / 0, so such a curve is treated as a straight line.
bool curveActive(float c) { return c > kCurveThreshold || c < -kCurveThreshold; }

// Position of the linear form lin (0..1) on the display curve c.
double applyCurve(float c, double lin) {
    if (!curveActive(c)) {
        return lin;
    }
    // Keeps the ends in place (0 gives 0, 1 gives 1) and bends what lies between: c = 2 and lin =
    // 0.5 give log(4.19) / 2, about 0.717. intOfNormalized holds the inverse; change both
    // together, or a value no longer survives the way there and back.
    return std::log((std::exp(static_cast<double>(c)) - 1.0) * lin + 1.0) / c;
}

// Rounds toward minus infinity where C++ division rounds toward zero: -1 / 12 is 0 with a
// remainder, so the result becomes -1. The note display needs this to keep its name index within
// 0..11 for notes below 0.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Characters before the first zero, looking at no more than limit characters.
size_t boundedLength(const char* text, size_t limit) {
    size_t n = 0;
    // The limit is tested before the character is read, because a table cell that fills its width
    // has no terminating zero of its own.
    while (n < limit && text[n] != '\0') {
        ++n;
    }
    return n;
}

// Copies at most size - 1 characters of text and terminates.
void copyBounded(char* buffer, int size, std::string_view text) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) {
        std::memcpy(buffer, text.data(), n);
    }
    buffer[n] = '\0';
}

// The view points into the given text and owns nothing, so callers copy it at once. A null text
// gives an empty view.
std::string_view cutText(const char* text) {
    if (text == nullptr) {
        return {};
    }
    std::string_view view(text, boundedLength(text, Parameter_c::kMaxTextLength));
    return view;
}

bool isPathSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Whole cells of width characters before the table text's terminator.
int textCells(const char* table, int width) {
    if (table == nullptr || width < 1) {
        return 0;
    }
    // A trailing partial cell does not count: 10 characters at width 3 are 3 cells. Counting stops
    // at the first zero character, so a table padded with zeros yields too few cells; callers
    // therefore take the larger of this and another count.
    return clampInt(static_cast<long long>(std::strlen(table)) / width, 0, INT_MAX);
}

constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

Parameter_c::Parameter_c(const Parameter_c& other) { *this = other; }

Parameter_c& Parameter_c::operator=(const Parameter_c& other) {
    if (this == &other) {
        return *this;
    }
    changed();
    value_ = other.value_;
    normalized_ = other.normalized_;
    gain_ = other.gain_;
    intValue_ = other.intValue_;
    // A private definition is duplicated, so that narrowing one parameter later does not reach the
    // other; a shared one is just pointed at. The duplicate keeps the same source, the definition
    // the first copy was made from.
    if (other.hasPrivateDefinition()) {
        privateDef_ = std::make_unique<ParamDef>(*other.privateDef_);
        def_ = privateDef_.get();
    } else {
        privateDef_.reset();
        def_ = other.def_;
    }
    if (other.text_) {
        makeTextRoom();
        if (text_) text_->assign(*other.text_);
    } else if (text_) {
        // The string object is kept and only emptied, so its room stays available for later texts.
        text_->clear();
    }
    floatCount_ = other.floatCount_;
    if (other.floats_ && other.floatCount_ > 0) {
        floats_ = std::make_unique<float[]>(static_cast<size_t>(other.floatCount_));
        std::copy_n(other.floats_.get(), other.floatCount_, floats_.get());
    } else {
        floats_.reset();
        floatCount_ = 0;
    }
    return *this;
}

Parameter_c::~Parameter_c() = default;

void Parameter_c::dropPrivateDefinition() {
    changed();
    // def_ points into the private copy and is cleared before that copy is freed. Until
    // setDefinition is called again the parameter has no definition, and its setters do nothing.
    if (hasPrivateDefinition()) {
        def_ = nullptr;
    }
    privateDef_.reset();
}

// The definition is borrowed, not owned. The value and its derived forms stay as computed under
// the former definition until the next setInt.
void Parameter_c::setDefinition(ParamDef* definition) {
    changed();
    privateDef_.reset();
    def_ = definition;
}

void Parameter_c::makeTextRoom() {
    // Without memory text_ stays null, which is why the users of text_ test it first. The room
    // reserved next holds the longest text cutText lets through, so later assignments need not
    // grow the string.
    if (!text_) text_.reset(new (std::nothrow) std::string);
    if (text_) text_->reserve(kMaxTextLength);
}

void Parameter_c::makeDefinitionPrivate() {
    changed();
    if (def_ == nullptr || hasPrivateDefinition()) {
        return;
    }
    // The copy is complete before def_ is moved to it. copyFrom records the shared definition as
    // its source.
    auto copy = std::make_unique<ParamDef>();
    copy->copyFrom(*def_);
    privateDef_ = std::move(copy);
    def_ = privateDef_.get();
}

// ---- definers ----

void Parameter_c::defineNumber(const char* name, const char* unit, float curve, int minimum, int maximum, int decimals,
                               int defaultValue, int displayCut) {
    if (def_ == nullptr) {
        return;
    }
    const int def = clampInt(defaultValue, minimum, maximum);
    def_->set(name, unit, kParamNumber, minimum, maximum, def, decimals);
    def_->curve = curve;
    def_->displayCut = toInt16(displayCut);
    // Must come before setInt, which divides by the divisor: with 2 decimals the integer 150
    // becomes the value 1.5. The curve is set earlier for the same reason, as setInt uses it for
    // the normalized form.
    def_->setDecimals();
    setInt(def);
}

void Parameter_c::defineList(const char* name, const char* unit, int minimum, int maximum, int width, int defaultValue,
                             const char* table, const char* const* alternativeTables) {
    // A refused list leaves the definition and value untouched. Width 0 is excluded because the
    // cell count and the look-ups divide by it.
    if (def_ == nullptr || table == nullptr || width < 1 || width >= kMaxListWidth) {
        return;
    }
    const int def = clampInt(defaultValue, minimum, maximum);
    def_->set(name, unit, kParamList, minimum, maximum, def, width);
    def_->table = table;
    def_->alternativeTables = alternativeTables;
    // A shown table belongs to one particular table, so a redefinition drops it; setShownTable can
    // be called only afterwards, as it checks against the cell count set here.
    def_->shownTable = nullptr;
    // Names are looked up in the whole table, also beyond the range.
    def_->tableCells = std::max(clampInt(static_cast<long long>(maximum) - minimum + 1, 0, INT_MAX),
                                textCells(table, width));
    def_->tableShift = 0;
    setInt(def);
}

void Parameter_c::defineChannel(const char* name, int minimum, int maximum, int defaultValue) {
    if (def_ == nullptr) {
        return;
    }
    const int def = clampInt(defaultValue, minimum, maximum);
    def_->set(name, "", kParamChannel, minimum, maximum, def, 0);
    def_->setDecimals();
    setInt(def);
}

void Parameter_c::defineNote(const char* name, int minimum, int maximum, int decimals, int defaultValue) {
    if (def_ == nullptr) {
        return;
    }
    const int def = clampInt(defaultValue, minimum, maximum);
    def_->set(name, "", kParamNote, minimum, maximum, def, decimals);
    // The flag selects the name over the bare number when there are no decimals. With 2 decimals
    // the integer counts cents: 6050 is note 60 plus 50 cents.
    def_->flags.set(kShowNoteName);
    def_->table = nullptr;
    def_->setDecimals();
    setInt(def);
}

void Parameter_c::defineDecibel(const char* name, int minimumDb, int maximumDb, int defaultValue, bool minusInfinity) {
    if (def_ == nullptr) {
        return;
    }
    // Limits come in whole dB and are stored in 0.2 dB steps, with one extra step below the lowest
    // level standing for silence: -60..6 dB with minusInfinity becomes -301..30. The default is
    // already in steps, so -50 means -10 dB.
    const int minimum = clampInt(static_cast<long long>(minimumDb) * 5 - (minusInfinity ? 1 : 0), INT_MIN, INT_MAX);
    const int maximum = clampInt(static_cast<long long>(maximumDb) * 5, INT_MIN, INT_MAX);
    const int def = clampInt(defaultValue, minimum, maximum);
    def_->set(name, "dB", kParamLevel, minimum, maximum, def, 0);
    def_->curve = 0.0f;
    def_->setDecimals();
    def_->flags.assign(kShowMinusInfinity, minusInfinity);
    def_->flags.clear(kShowInfinity);
    setInt(def);
}

void Parameter_c::defineSwitch(const char* name, int defaultValue) {
    if (def_ == nullptr) {
        return;
    }
    const int def = clampInt(defaultValue, 0, 1);
    def_->set(name, "", kParamSwitch, 0, 1, def, 3);
    def_->table = kSwitchTable;
    def_->tableCells = 2;
    def_->tableShift = 0;
    setInt(def);
}

void Parameter_c::defineText(const char* name, bool fileNameOnly, bool withoutExtension, const char* initialText) {
    if (def_ == nullptr) {
        return;
    }
    def_->set(name, "", kParamText, 0, 0, 0, 0);
    def_->flags.assign(kFileNameOnly, fileNameOnly);
    def_->flags.assign(kWithoutExtension, withoutExtension);
    // Only the pointer is kept, for reset to restore the text from, so the initial text must
    // outlive the definition.
    def_->table = initialText;
    makeTextRoom();
    if (text_) text_->assign(cutText(initialText));
    setInt(0);
}

void Parameter_c::defineFloatArray(const char* name, int count) {
    if (def_ == nullptr) {
        return;
    }
    // The count is also stored in the 16-bit width, hence the upper limit. make_unique zeroes the
    // elements; a count of 0 leaves no array, and the element accessors then answer 0 or do
    // nothing.
    const int n = clampInt(count, 0, INT16_MAX);
    def_->set(name, "", kParamFloatArray, 0, 0, 0, n);
    def_->flags.clear(kFileNameOnly);
    floats_ = n > 0 ? std::make_unique<float[]>(static_cast<size_t>(n)) : nullptr;
    floatCount_ = n;
    setInt(0);
}

void Parameter_c::definePan(const char* name) {
    if (def_ == nullptr) {
        return;
    }
    // The range -100..100 with 2 decimals reads as -1.00 to 1.00, with 0 as the centre.
    def_->set(name, "", kParamPan, -100, 100, 0, 2);
    def_->curve = 0.0f;
    def_->displayCut = 0;
    def_->setDecimals();
    setInt(0);
}

// ---- values ----

float Parameter_c::normalizedAt(double v) const {
    // The normalized form is a position inside the range; a value stored
    // outside it (setInt does not clamp) sits at the nearer end.
    double lin = 0.0;
    // A range of a single value, or a reversed one, skips the division and stays at position 0.
    if (def_->minimum < def_->maximum) {
        lin = (v - def_->minimum) / (static_cast<double>(def_->maximum) - def_->minimum);
        lin = std::clamp(lin, 0.0, 1.0);
    }
    return static_cast<float>(applyCurve(def_->curve, lin));
}

void Parameter_c::setInt(int v) {
    if (def_ == nullptr) {
        return;
    }
    // The one place where the integer and its derived forms are written, so they agree afterwards.
    // The value is stored as given, without clamping; callers that need the range go through
    // setValue.
    changed();
    intValue_ = v;
    normalized_ = normalizedAt(v);
    value_ = def_->divisor != 0 ? static_cast<float>(v) / static_cast<float>(def_->divisor) : kSafeDivisionResult;
    if (def_->type == kParamLevel && !(def_->flags.test(kShowMinusInfinity) && v == def_->minimum)) {
        // Steps become a factor: 0 gives 1, 30 gives about 2 and -30 about 0.5. The silent minimum
        // and types other than levels get gain 0.
        gain_ = std::pow(kLevelStepFactor, static_cast<float>(v));
    } else {
        gain_ = 0.0f;
    }
}

void Parameter_c::setValue(int v) {
    if (def_ == nullptr) {
        return;
    }
    setInt(clampInt(v, def_->minimum, def_->maximum));
}

void Parameter_c::addValue(int delta) {
    if (def_ == nullptr) {
        return;
    }
    // The sum is formed in 64 bits, so a large delta stops at the int limits instead of wrapping;
    // setValue then applies the parameter's own range.
    setValue(clampInt(static_cast<long long>(intValue_) + delta, INT_MIN, INT_MAX));
}

void Parameter_c::setSwitch(bool on) { setInt(on ? 1 : 0); }

void Parameter_c::setNormalized(float x) {
    if (def_ == nullptr) {
        return;
    }
    setInt(intOfNormalized(x));
}

int Parameter_c::intOfNormalized(float x) const {
    if (!(x >= 0.0f)) {  // negative or NaN
        x = 0.0f;
    } else if (x > 1.0f) {
        x = 1.0f;
    }
    const float c = def_->curve;
    if (curveActive(c)) {
        const double cd = c;
        // Undoes applyCurve: c = 2 and x = 0.717 lead back to about 0.5.
        x = static_cast<float>((std::exp(cd * x) - 1.0) / (std::exp(cd) - 1.0));
    }
    const int minimum = def_->minimum;
    const int maximum = def_->maximum;
    if (minimum >= maximum) {
        return minimum;
    }
    // Single precision as stored programs were made: rounds toward zero but
    // snaps to the next whole number when within 0.1 of it.
    const float range = static_cast<float>(static_cast<double>(maximum) - minimum);
    // The 0.1 makes up for rounding errors in x: in 0..100, x = 0.2995 gives 30.05 and so 30,
    // while 0.295 gives 29.6 and so 29. Below zero the offset must point the other way, so 0.2 is
    // taken off again: in -100..0, x = 0.5005 gives -49.85, then -50.05, and so -50.
    float t = range * x + 0.1f + static_cast<float>(minimum);
    if (t < 0.0f) {
        t -= 0.2f;
    }
    const double whole = std::trunc(static_cast<double>(t));
    // The clamp is done on the double, before the conversion to an integer, since the 0.1 can push
    // the sum past the maximum.
    return clampInt(static_cast<long long>(std::clamp(whole, static_cast<double>(minimum), static_cast<double>(maximum))),
                    minimum, maximum);
}

float Parameter_c::defaultNormalized() const {
    if (def_ == nullptr) {
        return 0.5f;
    }
    // An empty range answers the middle here, put through the curve, whereas normalizedAt answers
    // the lower end.
    double lin = 0.5;
    if (def_->minimum < def_->maximum) {
        lin = (static_cast<double>(def_->defaultValue) - def_->minimum) /
              (static_cast<double>(def_->maximum) - def_->minimum);
        lin = std::clamp(lin, 0.0, 1.0);
    }
    return static_cast<float>(applyCurve(def_->curve, lin));
}

float Parameter_c::stepSize(int direction) const {
    if (def_ == nullptr) {
        return 0.0f;
    }
    const double low = normalizedAt(def_->minimum);
    const double high = normalizedAt(static_cast<double>(def_->minimum) + 1.0);
    // Measures the first step above the minimum and adds a thousandth, so that rounding does not
    // leave the result just short of the next value: 0..100 without a curve gives 0.01001. On a
    // curve, steps elsewhere in the range have other sizes. A direction of 0 counts as downward.
    const float step = static_cast<float>((high - low) * 1.001);
    return direction > 0 ? step : -step;
}

void Parameter_c::reset() {
    if (def_ == nullptr) {
        return;
    }
    setInt(def_->defaultValue);
    if (def_->type == kParamText && text_) {
        changed();
        text_->assign(cutText(def_->table));
    } else if (def_->type == kParamFloatArray && floats_) {
        changed();
        std::fill_n(floats_.get(), floatCount_, 0.0f);
    }
}

// Reaches the same values as reset, but writes the integer and the text only where they differ
// from the default, so an unchanged parameter of those kinds does not report a change. Float
// arrays are refilled without comparing. The write is counted in either case.
void Parameter_c::restoreDefault() {
    countWrite();
    if (def_ == nullptr) {
        return;
    }
    if (def_->defaultValue != intValue_) {
        setInt(def_->defaultValue);
    }
    if (def_->type == kParamText && text_) {
        const std::string_view initial = cutText(def_->table);
        if (std::string_view(*text_) != initial) {
            changed();
            text_->assign(initial);
        }
    } else if (def_->type == kParamFloatArray && floats_) {
        changed();
        std::fill_n(floats_.get(), floatCount_, 0.0f);
    }
}

// ---- texts and lists ----

void Parameter_c::setText(const char* text) {
    if (def_ == nullptr) {
        return;
    }
    // For a list the text is a cell name, and an unknown one may leave the value alone (see
    // listValueOf). For a text parameter null stores an empty text. Other types ignore the call.
    if (def_->type == kParamList) {
        setListByName(text);
    } else if (def_->type == kParamText && text_) {
        changed();
        text_->assign(cutText(text));
    }
}

void Parameter_c::getText(char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (def_ != nullptr && def_->type == kParamText) {
        copyBounded(buffer, size, textView());
    }
}

void Parameter_c::getTextString(std::string& out) const {
    out.clear();
    if (def_ != nullptr && def_->type == kParamText) {
        out = textView();
    }
}

void Parameter_c::setShownTable(const char* shown) {
    // The shown table must cover the list from its original start, including cells setMinimum has
    // already passed. With 6 cells left after a shift of 2 it needs 8 cells, and reading begins at
    // its third. A shorter one is refused and the stored spelling remains in use.
    if (def_ == nullptr || def_->type != kParamList || shown == nullptr ||
        textCells(shown, def_->width) < def_->tableCells + def_->tableShift)
        return;
    def_->shownTable = shown + static_cast<std::ptrdiff_t>(def_->tableShift) * def_->width;
}

const char* Parameter_c::shownTable() const {
    if (def_ == nullptr) return nullptr;
    return def_->shownTable != nullptr ? def_->shownTable : def_->table;
}

const char* Parameter_c::cellOf(long long v) const {
    if (def_ == nullptr || def_->table == nullptr || def_->width < 1) {
        return nullptr;
    }
    // Cells count from the current minimum: with minimum 1 and width 4, value 3 is cell 2,
    // starting at character 8. Values beyond the table give null, which can happen after
    // setMaximum has widened the range past the cells.
    const long long cell = v - def_->minimum;
    if (cell < 0 || cell >= def_->tableCells) {
        return nullptr;
    }
    return def_->table + cell * def_->width;
}

std::string_view Parameter_c::listEntryText() const {
    if (def_ == nullptr || (def_->type != kParamList && def_->type != kParamSwitch)) {
        return {};
    }
    const char* cell = cellOf(intValue_);
    if (cell == nullptr) {
        return {};
    }
    // The view points into the table and has no terminating zero at its end, so it must be used
    // with its length.
    return std::string_view(cell, boundedLength(cell, static_cast<size_t>(def_->width)));
}

void Parameter_c::getListText(char* buffer, int size) const { copyBounded(buffer, size, listEntryText()); }

// Sets cell only on success. The caller guarantees that cells x width characters can be read from
// the table.
bool Parameter_c::lookUp(const char* table, int cells, std::string_view text, int& cell) const {
    const int width = def_->width;
    if (table == nullptr || cells <= 0 || width < 1 || text.empty()) {
        return false;
    }
    // A cell equal to the text (up to the cell's first zero character).
    for (int k = 0; k < cells; ++k) {
        const char* c = table + static_cast<size_t>(k) * width;
        if (boundedLength(c, static_cast<size_t>(width)) == text.size() &&
            std::memcmp(c, text.data(), text.size()) == 0) {
            cell = k;
            return true;
        }
    }
    // Otherwise the first occurrence in the whole table, zero characters
    // included, which must start a cell.
    const std::string_view whole(table, static_cast<size_t>(cells) * width);
    // Lets a name match the beginning of a cell, as with padded cells: in "OffOn " at width 3,
    // "On" equals no whole cell but is found at 3, which is cell 1. Only the first occurrence
    // counts, so a hit inside an earlier cell rejects the name even if a later cell starts with
    // it.
    const size_t at = whole.find(text);
    if (at == std::string_view::npos || at % width != 0) {
        return false;
    }
    cell = static_cast<int>(at / width);
    return true;
}

int Parameter_c::findListEntry(const char* text) const {
    if (def_ == nullptr || text == nullptr || (def_->type != kParamList && def_->type != kParamSwitch)) {
        return 0;
    }
    int cell = 0;
    // Searches the main table only, not the alternative spellings. A miss answers 0, which a
    // caller cannot tell from a real entry with value 0.
    if (!lookUp(def_->table, def_->tableCells, text, cell)) {
        return 0;
    }
    return clampInt(static_cast<long long>(def_->minimum) + cell, INT_MIN, INT_MAX);
}

void Parameter_c::setListByName(const char* text) {
    const std::string_view name = text != nullptr ? std::string_view(text) : std::string_view();
    int value = 0;
    if (listValueOf(name, value)) changeValue(value);
}

bool Parameter_c::listValueOf(std::string_view name, int& value) const {
    if (def_ == nullptr || def_->type != kParamList) {
        return false;
    }
    int cell = 0;
    if (lookUp(def_->table, def_->tableCells, name, cell)) {
        value = clampInt(static_cast<long long>(def_->minimum) + cell, INT_MIN, INT_MAX);
        return true;
    }
    // Without alternative tables an unknown name selects the default. With them, a name found
    // nowhere returns false at the end and the parameter keeps its value.
    if (def_->alternativeTables == nullptr) {
        value = def_->defaultValue;
        return true;
    }
    // The alternative tables keep their original start: their cell k belongs
    // to value minimum + k - tableShift; cells below the current minimum are
    // not selectable.
    const int shift = def_->tableShift;
    const int mainCells = clampInt(static_cast<long long>(def_->tableCells) + shift, 0, INT_MAX);
    for (const char* const* alt = def_->alternativeTables; *alt != nullptr; ++alt) {
        const int cells = std::max(mainCells, textCells(*alt, def_->width));
        // A hit below the shift is passed over and the next table is tried. After the minimum went
        // from 0 to 2, cell 3 of an alternative table gives 2 + 3 - 2 = 3, the value it had before
        // the move.
        if (lookUp(*alt, cells, name, cell) && cell >= shift) {
            value = clampInt(static_cast<long long>(def_->minimum) + cell - shift, INT_MIN, INT_MAX);
            return true;
        }
    }
    return false;
}

// ---- float arrays ----

float Parameter_c::getFloatAt(int i) const {
    if (def_ == nullptr || floatCount_ <= 0) {
        return 0.0f;
    }
    // Indexes outside the array reach its nearest end: -1 reads the first element.
    return floats_[static_cast<size_t>(std::clamp(i, 0, floatCount_ - 1))];
}

void Parameter_c::setFloatAt(int i, float x) {
    if (def_ == nullptr || floatCount_ <= 0) {
        return;
    }
    changed();
    floats_[static_cast<size_t>(std::clamp(i, 0, floatCount_ - 1))] = x;
}

// ---- range ----

void Parameter_c::setMaximum(int max) {
    if (def_ == nullptr || max < def_->minimum) {
        return;
    }
    // Comes before the range is touched, because def_ may still be the column definition shared by
    // all rows.
    makeDefinitionPrivate();
    def_->maximum = max;
    def_->defaultValue = std::min(max, def_->defaultValue);
    // Runs even when the integer stays the same, since its position depends on the range: 50 in
    // 0..100 is at 0.5, but at 1 once the maximum is 50.
    setInt(std::min(max, intValue_.load()));
}

void Parameter_c::setMinimum(int min) {
    if (def_ == nullptr || min == def_->minimum || min > def_->maximum) {
        return;
    }
    const bool isList = def_->type == kParamList;
    long long shift = 0;
    if (isList) {
        // The table can only move forward, and not past its last cell.
        shift = static_cast<long long>(min) - def_->minimum;
        // Checked before the definition is made private, so a refused call leaves the parameter on
        // the shared one. For a list this also means the minimum cannot be lowered.
        if (shift <= 0 || shift >= def_->tableCells) {
            return;
        }
    }
    makeDefinitionPrivate();
    if (isList) {
        // Moves the table with the minimum so that each value keeps its cell. Going from 0 to 2 at
        // width 4 moves the start by 8 characters, and 8 cells become 6; value 3 was cell 3 and is
        // now cell 1, at the same characters. The shift is remembered for the alternative tables,
        // which stay where they are.
        def_->table += shift * def_->width;
        if (def_->shownTable != nullptr) def_->shownTable += shift * def_->width;
        def_->tableCells -= static_cast<int>(shift);
        def_->tableShift = clampInt(def_->tableShift + shift, 0, INT_MAX);
    }
    def_->minimum = min;
    def_->defaultValue = std::max(def_->defaultValue, min);
    setInt(std::max(intValue_.load(), min));
}

// The display flags are written only when they change: a whole layer
// re-read (on the audio thread among others) sets them again as they are
// while other threads read them for the parameter's text.
void Parameter_c::setShowMaxInfinite(bool on) {
    if (def_ != nullptr && def_->flags.test(kShowInfinity) != on) {
        def_->flags.assign(kShowInfinity, on);
    }
}

void Parameter_c::setShowNoteName(bool on) {
    if (def_ != nullptr && def_->flags.test(kShowNoteName) != on) {
        def_->flags.assign(kShowNoteName, on);
    }
}

bool Parameter_c::isAtInfiniteLimit() const {
    if (def_ == nullptr) {
        return false;
    }
    return (def_->flags.test(kShowInfinity) && intValue_ == def_->maximum) ||
           (def_->flags.test(kShowMinusInfinity) && intValue_ == def_->minimum);
}

void Parameter_c::copyName(char* buffer, int size) const {
    copyBounded(buffer, size, (def_ != nullptr && def_->name != nullptr) ? def_->name : "");
}

void Parameter_c::copyUnit(char* buffer, int size) const {
    copyBounded(buffer, size, (def_ != nullptr && def_->unit != nullptr) ? def_->unit : "");
}

// ---- display ----

void Parameter_c::formatNumber(char* out, int size) const {
    const long long v = intValue_;
    if (def_->flags.test(kShowMinusInfinity) && v == def_->minimum) {
        std::snprintf(out, size, "-oo");
        return;
    }
    if (def_->flags.test(kShowInfinity) && v == def_->maximum) {
        std::snprintf(out, size, "oo");
        return;
    }
    const int decimals = def_->width;
    const bool percent = def_->unit != nullptr && def_->unit[0] == '%';
    // Percentages with 2 decimals show the integer itself: 0.50 is held as 50 and reads "50".
    if (decimals == 0 || (decimals == 2 && percent)) {
        std::snprintf(out, size, "%lld", v);
        return;
    }
    const long long divisor = def_->divisor > 0 ? def_->divisor : 1;
    const bool negative = v < 0;
    // The sign is printed apart from the digits, because -50 with divisor 100 has the whole part 0
    // and would lose it; this way it reads "-0.50".
    const long long magnitude = negative ? -v : v;
    const char* digits = out + (negative ? 1 : 0);
    std::snprintf(out, size, "%s%lld.%0*lld", negative ? "-" : "", magnitude / divisor, std::min(decimals, 18),
                  magnitude % divisor);
    const int cut = def_->displayCut;
    // The cut counts the decimal point but not the sign: with a cut of 4, "-12.345" becomes
    // "-12.3".
    if (cut > 0 && static_cast<int>(std::strlen(digits)) > cut) {
        out[(negative ? 1 : 0) + cut] = '\0';
    }
}

void Parameter_c::formatText(char* out, int size) const {
    std::string_view view = textView();
    size_t separator = std::string_view::npos;
    for (size_t i = view.size(); i > 0; --i) {
        if (isPathSeparator(view[i - 1])) {
            separator = i - 1;
            break;
        }
    }
    if (def_->flags.test(kFileNameOnly) && separator != std::string_view::npos) {
        view.remove_prefix(separator + 1);
    }
    // Runs after the folders are removed, so with both flags "a.b/kit.wav" shows "kit". Only the
    // last dot cuts: "kit.v2.wav" shows "kit.v2".
    if (def_->flags.test(kWithoutExtension)) {
        const size_t dot = view.rfind('.');
        if (dot != std::string_view::npos) {
            view = view.substr(0, dot);
        }
    }
    copyBounded(out, size, view);
}

void Parameter_c::format(char* buffer, int length) const {
    if (buffer == nullptr || length <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (def_ == nullptr || def_->width < 0) {
        return;
    }
    // This text remains for a type without a case below, and for a note whose decimals are neither
    // 0 nor 2.
    char scratch[kScratchSize] = "Error!";
    // The value is loaded once, so the tests and the printed number agree even if another thread
    // stores a new value meanwhile.
    const long long v = intValue_;
    switch (def_->type) {
        case kParamList: {
            scratch[0] = '\0';
            if (def_->width < 1 || def_->table == nullptr) {
                break;
            }
            // Only a local copy is clamped: a query never moves the value.
            const long long shown = clampInt(v, def_->minimum, def_->maximum);
            if (def_->flags.test(kShowMinusInfinity) && shown == def_->minimum) {
                std::snprintf(scratch, sizeof scratch, "-oo");
            } else if (def_->flags.test(kShowInfinity) && shown == def_->maximum) {
                std::snprintf(scratch, sizeof scratch, "oo");
            } else if (const char* cell = cellOf(shown)) {
                // The cell as the musician reads it.
                if (def_->shownTable != nullptr) cell = def_->shownTable + (cell - def_->table);
                copyBounded(scratch, sizeof scratch, std::string_view(cell, boundedLength(cell, def_->width)));
            }
            break;
        }
        // Channels are stored from 0 and shown from 1: 0 reads "01" and 15 reads "16".
        case kParamChannel:
            if (v == 16) {
                std::snprintf(scratch, sizeof scratch, "all");
            } else {
                std::snprintf(scratch, sizeof scratch, "%02lld", v + 1);
            }
            break;
        case kParamNote: {
            const long long divisor = def_->divisor > 0 ? def_->divisor : 1;
            // Rounding down keeps the cents at 0 or above. Note 60 has name index 0 and octave 5 -
            // 2, giving "C3"; note -1 has index 11 and octave -1 - 2, giving "B-3".
            const long long note = floorDiv(v, divisor);
            const long long cents = v - note * divisor;
            char name[32];
            std::snprintf(name, sizeof name, "%s%lld", kNoteNames[note - floorDiv(note, 12) * 12],
                          floorDiv(note, 12) - 2);
            if (v == 128) {
                std::snprintf(scratch, sizeof scratch, "all");
            } else if (def_->width == 0) {
                if (def_->flags.test(kShowNoteName)) {
                    std::snprintf(scratch, sizeof scratch, "%s", name);
                } else {
                    std::snprintf(scratch, sizeof scratch, "%lld", v);
                }
            } else if (def_->width == 2) {
                std::snprintf(scratch, sizeof scratch, "%s %02lldc", name, cents);
            }
            break;
        }
        // Five steps make one dB, and each step left over adds 2 tenths: 7 reads "1.4" and -3
        // reads "-0.6". From -10 dB down the tenths are dropped, so -52 reads "-10".
        case kParamLevel:
            if (def_->flags.test(kShowMinusInfinity) && v == def_->minimum) {
                std::snprintf(scratch, sizeof scratch, "-oo");
            } else if (v <= -50) {
                std::snprintf(scratch, sizeof scratch, "-%lld", -v / 5);
            } else if (v < 0) {
                std::snprintf(scratch, sizeof scratch, "-%lld.%lld", -v / 5, (-v % 5) * 2);
            } else {
                std::snprintf(scratch, sizeof scratch, "%lld.%lld", v / 5, (v % 5) * 2);
            }
            break;
        case kParamSwitch:
            scratch[0] = '\0';
            // A switch holding anything but 0 or 1 shows an empty text, not the nearest cell.
            if ((v == 0 || v == 1) && def_->width >= 1 && def_->table != nullptr) {
                if (const char* cell = cellOf(v)) {
                    copyBounded(scratch, sizeof scratch, std::string_view(cell, boundedLength(cell, def_->width)));
                }
            }
            break;
        case kParamText:
            formatText(scratch, sizeof scratch);
            break;
        case kParamPan:
            // The side is given by a letter and the amount is printed without a sign: -50 reads "L
            // 0.50".
            if (v < 0) {
                std::snprintf(scratch, sizeof scratch, "L %lld.%02lld", -v / 100, -v % 100);
            } else if (v > 0) {
                std::snprintf(scratch, sizeof scratch, "  %lld.%02lld R", v / 100, v % 100);
            } else {
                std::snprintf(scratch, sizeof scratch, "  < C >  ");
            }
            break;
        case kParamUndefined:
        case kParamNumber:
        case kParamFloatArray:
        case kParamNotStored:
            formatNumber(scratch, sizeof scratch);
            break;
        default:
            break;
    }
    // The full text is built first and cut only here, so a short buffer receives its beginning,
    // always terminated.
    copyBounded(buffer, length, scratch);
}
