/*
 * Turns a table of separate strings into one block of equal-width cells per column. build measures
 * the width from the first text, lets countRows set the column count, then stores width and row
 * count before packColumn, which depends on both. The getters hand out pointers into buffers owned
 * by the object.
 */
#include "framework/parts/CodedEnuData.h"

#include <cstring>

CodedEnuData_c::~CodedEnuData_c() = default;

// Needs a non-null first pointer, since counting starts at the second. A row of three texts and a
// null stops at n = 3 and gives 4, so the caller's minus 2 leaves two further columns.
int CodedEnuData_c::rowStride(const char* const* table) {
    // The first row is laid out in full, however many further texts it holds,
    // so the rows are walked at its real length even when columns are dropped.
    int n = 1;
    while (table[n] != nullptr) {
        ++n;
    }
    return n + 1;
}

int CodedEnuData_c::countColumns(const char* const* table) const {
    if (table == nullptr || table[0] == nullptr) {
        return 0;
    }
    const int further = rowStride(table) - 2;
    return further < kMaxColumns ? further : kMaxColumns;
}

int CodedEnuData_c::countRows(const char* const* table) {
    columns_ = countColumns(table);
    if (table == nullptr || table[0] == nullptr) {
        return 0;
    }
    const int stride = rowStride(table);
    int rows = 0;
    while (rows < kMaxRows && table[static_cast<size_t>(rows) * stride] != nullptr) {
        ++rows;
    }
    return rows;
}

// A cell as long as the width has no zero of its own: with width 3, "Saw" and "Up" become "SawUp"
// and one zero. A null entry leaves its cell all zeros.
std::unique_ptr<char[]> CodedEnuData_c::packColumn(const char* const* table, int stride, int column) const {
    const size_t width = static_cast<size_t>(width_);
    auto text = std::make_unique<char[]>(static_cast<size_t>(rows_) * width + 1);  // zero-filled
    for (int r = 0; r < rows_; ++r) {
        const char* entry = table[static_cast<size_t>(r) * stride + column];
        if (entry != nullptr) {
            size_t length = 0;
            while (length < width && entry[length] != '\0') {
                ++length;
            }
            std::memcpy(text.get() + r * width, entry, length);
        }
    }
    return text;
}

void CodedEnuData_c::build(const char* const* table) {
    if (table == nullptr || table[0] == nullptr) {
        return;
    }
    const size_t width = std::strlen(table[0]);
    if (width == 0 || width > 0xFFFF) {
        return;
    }
    const int rows = countRows(table);
    if (rows == 0) {
        return;
    }
    width_ = static_cast<int>(width);
    rows_ = rows;
    const int stride = rowStride(table);

    // Replacing the texts frees the former ones, so pointers fetched before a second build no
    // longer hold.
    packed_ = packColumn(table, stride, 0);
    columnTexts_.clear();
    columnList_.clear();
    for (int j = 1; j <= columns_; ++j) {
        columnTexts_.push_back(packColumn(table, stride, j));
    }
    for (const auto& text : columnTexts_) {
        columnList_.push_back(text.get());
    }
    columnList_.push_back(nullptr);
}

const char* CodedEnuData_c::getPackedText() const { return packed_.get(); }

int CodedEnuData_c::getRowCount() const { return rows_; }

const char* const* CodedEnuData_c::getColumnTexts() const {
    return columnTexts_.empty() ? nullptr : columnList_.data();
}
