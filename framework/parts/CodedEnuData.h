// Builds the packed fixed-width texts of a list parameter's cells from a
// table of separate strings: one packed text of the names shown in menus and
// one per further column with other spellings of the same cells, which list
// parameters take as their alternative tables.
//
// Source table: rows of (columns + 2) pointers, each row holding its
// first-column text, its further-column texts and a null; a row whose first
// pointer is null ends the table. The first row fixes the number of columns
// (at most 10 are kept) and the width (the length of its first text). At most
// 256 rows are taken. Every cell is cut or filled with zero characters to the
// width.
//
// Built once by the part that owns it, before the texts are handed to
// defineList; the texts live as long as this object. Not thread-safe.
#pragma once

#include <memory>
#include <vector>

class CodedEnuData_c {
public:
    static constexpr int kMaxRows = 256;
    static constexpr int kMaxColumns = 10;

    CodedEnuData_c() = default;
    virtual ~CodedEnuData_c();
    CodedEnuData_c(const CodedEnuData_c&) = delete;
    CodedEnuData_c& operator=(const CodedEnuData_c&) = delete;

    // Builds the packed texts; does nothing when the table or its first text
    // is null or empty. A second successful build replaces the texts of the
    // first.
    virtual void build(const char* const* table);
    // rows x width characters and a terminating zero; null before build.
    virtual const char* getPackedText() const;
    virtual int getRowCount() const;
    // Null-terminated list of the further packed texts; null when there are none.
    virtual const char* const* getColumnTexts() const;
    // Stores the column count and counts the rows (at most 256).
    virtual int countRows(const char* const* table);
    // Non-null pointers after the first in the first row, at most 10.
    virtual int countColumns(const char* const* table) const;

    int getWidth() const { return width_; }
    int getColumnCount() const { return columns_; }

private:
    // Pointers per row of the table: first text, every further text, null.
    static int rowStride(const char* const* table);
    std::unique_ptr<char[]> packColumn(const char* const* table, int stride, int column) const;

    std::unique_ptr<char[]> packed_;
    std::vector<std::unique_ptr<char[]>> columnTexts_;
    std::vector<const char*> columnList_;  // columnTexts_ pointers and a null
    int columns_ = 0;
    int rows_ = 0;
    int width_ = 0;
};
