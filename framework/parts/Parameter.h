// One parameter value: the stored integer with its three derived forms (value
// in its units, normalized 0..1 position through the definition's curve, and a
// linear gain for levels), the text or float-array buffer of text and
// float-array parameters, and the display text.
//
// A Parameter_c points at its column's ParamDef (owned by the ParaSet_c) until
// setMaximum/setMinimum give it a private copy, which it then owns.
//
// Threads: writers (setters, definers, reset, chunk reads) hold the owning
// layer's parameter lock or run while loading has stopped the audio thread.
// The audio thread reads value(), normalized(), gain() and intValue(), which
// are computed when the value is set; each is stored whole (RelaxedValue). Queries (format, stepSize, the text and
// list getters) are const and never change the stored value; format() does not
// allocate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/parts/ParamDef.h"

// A value read by the audio thread while the user-interface side may store
// it (under the layer's lock): each access is one relaxed atomic load or
// store, so a reader sees the old or the new value, never a torn one. On
// the machines this runs on these are plain moves.
template <class T>
class RelaxedValue {
public:
    RelaxedValue(T v = T{}) : v_(v) {}
    RelaxedValue(const RelaxedValue& other) : v_(other.load()) {}
    RelaxedValue& operator=(const RelaxedValue& other) {
        store(other.load());
        return *this;
    }
    RelaxedValue& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return v_.load(std::memory_order_relaxed); }
    void store(T v) { v_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

class Parameter_c {
public:
    // Longest text a text parameter holds; longer texts are cut when stored.
    static constexpr int kMaxTextLength = 319;
    // Switch cells: "Off" for 0, "On " for 1.
    static constexpr const char* kSwitchTable = "OffOn ";
    // defineList refuses cells this wide or wider.
    static constexpr int kMaxListWidth = 32;

    Parameter_c() = default;
    // Copies value, forms, buffers and the definition pointer; a private
    // definition is copied too, so that each parameter owns its own.
    Parameter_c(const Parameter_c& other);
    Parameter_c& operator=(const Parameter_c& other);
    virtual ~Parameter_c();

    // Deletes a private definition and leaves the parameter without one.
    virtual void dropPrivateDefinition();
    // Points at a column definition (not owned); drops a private copy.
    virtual void setDefinition(ParamDef* definition);
    const ParamDef* definition() const { return def_; }
    bool hasPrivateDefinition() const { return privateDef_ && def_ == privateDef_.get(); }

    // ---- definers: fill the definition this parameter points at, then store
    // the default through setInt. Without a definition they do nothing. ----
    void defineNumber(const char* name, const char* unit, float curve, int minimum, int maximum, int decimals,
                      int defaultValue, int displayCut = 0);
    // Defines nothing when the table is null or width is outside 1..31.
    void defineList(const char* name, const char* unit, int minimum, int maximum, int width, int defaultValue,
                    const char* table, const char* const* alternativeTables = nullptr);
    void defineChannel(const char* name, int minimum, int maximum, int defaultValue);
    void defineNote(const char* name, int minimum, int maximum, int decimals, int defaultValue);
    // Range and default in 0.2 dB steps: minimum = minimumDb * 5 (one step lower,
    // shown as "-oo" and silent, when minusInfinity), maximum = maximumDb * 5.
    void defineDecibel(const char* name, int minimumDb, int maximumDb, int defaultValue, bool minusInfinity);
    void defineSwitch(const char* name, int defaultValue);
    // initialText (not owned) is the value after reset; null means empty.
    void defineText(const char* name, bool fileNameOnly, bool withoutExtension, const char* initialText);
    // count elements (0..32767), all zero.
    void defineFloatArray(const char* name, int count);
    // -100..100, shown as "L 1.00" .. "  < C >  " .. "  1.00 R".
    void definePan(const char* name);

    // ---- values ----
    // Stores v without clamping and recomputes the derived forms.
    void setInt(int v);
    // v clamped to minimum..maximum, then setInt.
    void setValue(int v);
    void addValue(int delta);
    void setSwitch(bool on);
    // x in 0..1 (clamped; NaN counts as 0) through the inverse curve to the
    // integer, rounded toward zero but snapping to a whole number within 0.1.
    void setNormalized(float x);
    // The integer setNormalized(x) stores (with a definition).
    int intOfNormalized(float x) const;
    void reset();
    // As setValue and reset, but the derived forms are recomputed only when
    // the integer changes (they follow from it and the definition): loading
    // a program over the one that plays costs only what differs.
    void changeValue(int v) {
        countWrite();
        if (def_ == nullptr) return;
        // Clamped as setValue clamps (a minimum above the maximum wins).
        if (v > def_->maximum) v = def_->maximum;
        if (v < def_->minimum) v = def_->minimum;
        if (v != intValue_) setInt(v);
    }
    void restoreDefault();

    float value() const { return value_; }
    int intValue() const { return intValue_; }
    float gain() const { return gain_; }
    float normalized() const { return normalized_; }
    float defaultNormalized() const;
    // The normalized distance of one integer step at the bottom of the range
    // (times 1.001), negative when direction <= 0.
    float stepSize(int direction) const;
    bool isOn() const { return def_ != nullptr && intValue_ != 0; }

    // ---- texts and lists ----
    // Lists: select by entry name. Text parameters: replace the text (cut to
    // 319 characters). Other types: ignored.
    void setText(const char* text);
    // The text of a text parameter ("" for other types); at most size - 1
    // characters plus the terminator.
    void getText(char* buffer, int size) const;
    void getTextString(std::string& out) const;
    // The current cell of a list or switch (up to its first zero character);
    // "" when the value has no cell.
    void getListText(char* buffer, int size) const;
    std::string_view listEntryText() const;
    std::string_view textView() const { return text_ ? std::string_view(*text_) : std::string_view(); }
    // The value of the cell that holds text, 0 when none does. A cell equal to
    // the text wins; otherwise the first occurrence of the text in the table,
    // which must start a cell. An empty text matches nothing.
    int findListEntry(const char* text) const;
    // Main table first; when not found: the default without alternative
    // tables, else the first alternative table holding the name; found
    // nowhere leaves the value as it is.
    void setListByName(const char* text);
    // The value setListByName would give the list; false where it would
    // leave the value as it is.
    bool listValueOf(std::string_view name, int& value) const;

    // ---- float arrays ----
    // Element i, with i clamped to 0..count - 1; 0 / nothing without elements.
    float getFloatAt(int i) const;
    void setFloatAt(int i, float x);
    // Writes through this pointer pass the parameter by: its row is never
    // again taken as unchanged (ParaSet_c::rowMark).
    float* data() {
        pinRow();
        return floats_.get();
    }
    const float* data() const { return floats_.get(); }
    int floatCount() const { return floatCount_; }

    // ---- range (copy-on-write: only this instance's definition changes) ----
    void setMaximum(int max);
    void setMinimum(int min);
    // These two change the definition this parameter points at (the column's,
    // unless it has a private copy).
    void setShowMaxInfinite(bool on);
    void setShowNoteName(bool on);
    bool isAtInfiniteLimit() const;

    // ---- definition accessors (0 / null without a definition) ----
    int minimum() const { return def_ ? def_->minimum : 0; }
    int maximum() const { return def_ ? def_->maximum : 0; }
    int defaultValue() const { return def_ ? def_->defaultValue : 0; }
    float curve() const { return def_ ? def_->curve : 0.0f; }
    int width() const { return def_ ? def_->width : 0; }
    int type() const { return def_ ? def_->type : kParamUndefined; }
    const char* textTable() const { return def_ ? def_->table : nullptr; }
    // Lists: the cells as shown (display and the editor's menus) where they
    // differ from the stored spelling: shown holds the table's cells, as
    // wide, from the table's first (before any setMinimum). Ignored when it
    // holds fewer cells.
    void setShownTable(const char* shown);
    // The shown cells, or the table when they read as stored.
    const char* shownTable() const;

    // At most size - 1 characters of the name / unit, terminated.
    void copyName(char* buffer, int size) const;
    void copyUnit(char* buffer, int size) const;
    // The display text, at most length - 1 characters, terminated.
    void format(char* buffer, int length) const;

    // The mark of the row this parameter belongs to (a set gives it one):
    // every change of the parameter's value, texts, floats or definition
    // clears it, so that a mark the set puts on the row after a read stands
    // only while the row holds what that read left. Copies have no mark.
    static constexpr std::uint64_t kRowPinned = ~std::uint64_t{0};
    void watchRow(std::atomic<std::uint64_t>* mark) { rowMark_ = mark; }
    // Every write of any parameter in the process so far, also one that left
    // the value as it was: a part that writes parameters while it recomputes
    // a row (another part's rows, its own) is not taken to have left them as
    // they stand (Part_c::recomputeAll).
    static std::uint64_t writeCount() { return writes_.load(std::memory_order_relaxed); }
    // Counts a write that was left out because it would not change the value.
    static void countWrite() { writes_.fetch_add(1, std::memory_order_relaxed); }

private:
    void changed() {
        countWrite();
        if (!rowMark_) return;
        // A pin set by another thread meanwhile stays.
        std::uint64_t mark = rowMark_->load(std::memory_order_relaxed);
        while (mark != 0 && mark != kRowPinned &&
               !rowMark_->compare_exchange_weak(mark, 0, std::memory_order_relaxed)) {
        }
    }
    void pinRow() {
        countWrite();
        if (rowMark_) rowMark_->store(kRowPinned, std::memory_order_relaxed);
    }
    void makeDefinitionPrivate();
    float normalizedAt(double v) const;
    const char* cellOf(long long v) const;
    bool lookUp(const char* table, int cells, std::string_view text, int& cell) const;
    void formatNumber(char* out, int size) const;
    void formatText(char* out, int size) const;

    // Gives the parameter its text with room for the longest one, so that
    // no later write allocates (a chunk applied on the audio thread writes
    // any text); user-interface side: definition and copies.
    void makeTextRoom();

    RelaxedValue<float> value_ = 0.0f;
    RelaxedValue<float> normalized_ = 0.0f;
    RelaxedValue<float> gain_ = 0.0f;
    RelaxedValue<int> intValue_ = 0;
    ParamDef* def_ = nullptr;
    std::unique_ptr<ParamDef> privateDef_;
    // Text parameters only: the few that hold a text keep it out of line,
    // so that the thousands of parameters of an instance stay small.
    std::unique_ptr<std::string> text_;
    std::unique_ptr<float[]> floats_;  // float arrays
    int floatCount_ = 0;
    std::atomic<std::uint64_t>* rowMark_ = nullptr;
    static inline std::atomic<std::uint64_t> writes_{0};
};
