// The definition of one parameter column: type, name, unit, integer range and
// default, display curve, entry tables, decimals and display flags.
//
// A parameter set (ParaSet_c) owns one ParamDef per column, shared by every
// row. A Parameter_c that narrows its own range (setMaximum/setMinimum) gets
// a private copy whose `source` points at the column definition. Texts and
// tables are not owned: they are string literals or tables that live as long
// as the set (for example a CodedEnuData_c held by the part).
#pragma once

#include <cstdint>

#include "framework/parts/Flags.h"

enum ParamType {
    kParamUndefined = 0,
    kParamNumber = 1,
    kParamList = 2,
    kParamChannel = 3,  // MIDI channel 0..15, 16 = all
    kParamNote = 4,
    kParamLevel = 5,  // 0.2 dB steps
    kParamSwitch = 6,
    kParamText = 7,
    kParamFloatArray = 8,
    kParamPan = 9,
    kParamNotStored = 10,
};

// Display flags (ParamDef::flags).
enum ParamDisplayFlag : uint32_t {
    kShowMinusInfinity = 1,  // minimum shows "-oo"; a level's minimum is silence
    kShowInfinity = 2,       // maximum shows "oo"
    kShowNoteName = 4,       // a note shows its name ("C3")
    kFileNameOnly = 8,       // a text shows only the part after the last path separator
    kWithoutExtension = 16,  // a text is cut at its last '.'
};

struct ParamDef {
    static constexpr int kMaxDecimals = 8;

    int type = kParamUndefined;
    const char* name = nullptr;
    const char* unit = nullptr;
    int minimum = 0;
    int maximum = 0;
    int defaultValue = 0;
    float curve = 0.0f;  // applied to the normalized form when |curve| > 0.01
    // Lists and switches: the packed cells, `width` characters each, cell k
    // belonging to value minimum + k. Text parameters: the initial text.
    const char* table = nullptr;
    // Lists: null-terminated list of packed tables with other spellings of the
    // same cells (same width, same cell count as the table before any
    // setMinimum shift). Consulted when a stored entry name is looked up.
    const char* const* alternativeTables = nullptr;
    // Lists: the cells as the musician reads them, where a stored spelling is
    // cut to its cell (same width and cells as table, moved along with it);
    // null when they read as stored. Never stored or looked up.
    const char* shownTable = nullptr;
    // Numbers, levels, notes, pan: decimals (0..8). Lists and switches: the
    // cell width in characters. Float arrays: the element count.
    int16_t width = 0;
    int16_t displayCut = 0;  // > 0: characters kept by the display (a leading '-' not counted)
    int divisor = 1;         // 10^decimals
    Flags_c flags;
    const ParamDef* source = nullptr;  // null for a column definition; else what it was copied from
    // Lists and switches: the number of cells that `table` holds from its
    // current start: the range's cells or the whole cells of the table text,
    // whichever is more. Every lookup stays inside tableCells x width
    // characters, whatever the range is widened to later.
    int tableCells = 0;
    // Lists: how many cells setMinimum has moved `table` forward, so that the
    // alternative tables (which do not move) are still read at the same cell.
    int tableShift = 0;

    // Stores these seven fields only.
    void set(const char* name, const char* unit, int type, int minimum, int maximum, int defaultValue, int width);
    // Clamps width to 0..8 and sets divisor = 10^width.
    void setDecimals();
    void setDecimals(int decimals);
    // Copies every field and sets source = &other.
    void copyFrom(const ParamDef& other);
};
