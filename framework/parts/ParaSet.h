// The parameters of one module slot: a grid of rows (one per layer, effect
// slot or global instance) by parameter columns, with one ParamDef per
// column shared by all rows, and the part chunk that stores one row.
//
// (row, index) selects a parameter: an index below 0 is taken as 0 and one
// above count - 1 as count - 1; a row outside 0..rows - 1 makes getters answer
// 0, null or "" and setters do nothing. chunkSize, writeChunk and readChunk
// instead clamp the row into 0..rows - 1.
//
// Part chunk of one row (32-bit little-endian words):
//   0  type id of the set (four-character code valued big-endian)
//   4  block size in bytes, these 12 header bytes included
//   8  order of the set (-1, not set, is stored as 0)
//   12 one entry per parameter of the row, in column order:
//      text, list:  word n = (text length + 1) rounded up to a multiple of 4,
//                   then n bytes: the text (a list: its current cell), its
//                   terminating zero and zero padding
//      float array: word count, then count IEEE floats
//      not stored:  nothing
//      all others:  one word with the integer value
//
// Threads: the set has no lock. Writers hold the owning layer's parameter
// lock or run while loading has stopped the audio thread; const queries do
// not change any value.
//
// Final: no class derives from a set, so that the many reads of a note start
// call these functions directly.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/parts/ParamDef.h"
#include "framework/parts/Parameter.h"

class ParaSet_c final {
public:
    static constexpr int kChunkHeaderSize = 12;
    // getName and getUnit return at most this many characters.
    static constexpr int kMaxNameLength = 23;

    // Valid when rows and count are positive; column i of row 0 points at
    // definition i until the part's definers fill it.
    ParaSet_c(int typeId, int rows, int count);
    virtual ~ParaSet_c();
    ParaSet_c(const ParaSet_c&) = delete;
    ParaSet_c& operator=(const ParaSet_c&) = delete;

    // Back to the defaults (Parameter_c::reset); refused when read-only.
    virtual void resetRow(int r);
    // Rows first..end-1: end is clamped to the row count, first to 0..end-1.
    virtual void resetRows(int first, int end);
    virtual void resetAll();
    // Instance number among the sets of the same type id; -1 until set.
    virtual void setOrder(int order);
    virtual int order() const { return order_; }
    // Copies row 0 (values, definitions, texts, arrays) into every other row.
    virtual void finishDefinition();
    virtual bool isDefined() const { return defined_; }
    virtual bool hasRow(int r) const { return valid_ && r >= 0 && r < rows_; }
    virtual int rows() const { return rows_; }
    virtual int count() const { return count_; }
    virtual int typeId() const { return typeId_; }
    virtual bool isValid() const { return valid_; }
    virtual bool isReadOnly() const { return readOnly_; }
    virtual void setReadOnly(bool on);

    // A row's mark says what the row holds while none of its parameters has
    // changed since the mark was put on it (each change clears it, see
    // Parameter_c::watchRow): kRowDefaults after a reset, or the number of
    // the block a read over the defaults took (above kRowDefaults). 0: not
    // known. A row written through a float array's raw pointer is never
    // marked again. Rows outside the set answer 0 and take no mark.
    static constexpr std::uint64_t kRowUnknown = 0;
    static constexpr std::uint64_t kRowDefaults = 1;
    std::uint64_t rowMark(int r) const {
        return valid_ && r >= 0 && r < rows_ ? rowStates_[static_cast<size_t>(r)].mark.load(std::memory_order_relaxed)
                                             : kRowUnknown;
    }
    void markRow(int r, std::uint64_t mark);
    // The row's mark and mark count together; false (both left) for a row
    // outside the set, as hasRow answers.
    bool rowMarkAndCount(int r, std::uint64_t& mark, std::uint32_t& count) const {
        if (!valid_ || r < 0 || r >= rows_) return false;
        const RowState& state = rowStates_[static_cast<size_t>(r)];
        mark = state.mark.load(std::memory_order_relaxed);
        count = state.markCount.load(std::memory_order_relaxed);
        return true;
    }
    // How many marks the row has taken: a row whose mark stands and whose
    // count has not moved has been neither read nor written since.
    std::uint32_t rowMarkCount(int r) const {
        return valid_ && r >= 0 && r < rows_
                   ? rowStates_[static_cast<size_t>(r)].markCount.load(std::memory_order_relaxed)
                   : 0;
    }

    // A program apply's note on a row (Synth::applyProgram, under the
    // row's program lock): which apply last looked at it and how. Rows
    // outside the set answer 0 and take no note.
    std::uint32_t applyNote(int r) const {
        return valid_ && r >= 0 && r < rows_
                   ? rowStates_[static_cast<size_t>(r)].applyNote.load(std::memory_order_relaxed)
                   : 0;
    }
    void setApplyNote(int r, std::uint32_t note) const {
        if (valid_ && r >= 0 && r < rows_)
            rowStates_[static_cast<size_t>(r)].applyNote.store(note, std::memory_order_relaxed);
    }

    virtual void setNormalized(int row, int index, float x);
    virtual float getNormalized(int row, int index) const;
    virtual void setValue(int row, int index, int v);
    virtual void setMaximum(int row, int index, int max);
    virtual void setMinimum(int row, int index, int min);
    virtual float getFloat(int row, int index) const;
    virtual int getValue(int row, int index) const;
    virtual void setSwitch(int row, int index, bool on);
    virtual bool isOn(int row, int index) const;
    virtual float getDefaultNormalized(int row, int index) const;
    virtual int findListEntry(int row, int index, const char* text) const;
    virtual float getGain(int row, int index) const;
    virtual void setText(int row, int index, const char* text);
    virtual void getText(int row, int index, char* buffer, int size) const;
    virtual void getTextString(int row, int index, std::string& out) const;
    // Step of the parameter in row 0.
    virtual float stepSize(int index, int direction) const;
    virtual void getUnit(int row, int index, char* buffer, int size) const;
    virtual void getDisplay(int row, int index, char* buffer, int length) const;
    virtual void getName(int row, int index, char* buffer, int size) const;

    // Start of a row's parameters; null when the set is not valid or the row
    // does not exist.
    virtual Parameter_c* row(int r) {
        return valid_ && r >= 0 && r < rows_ ? &parameters_[static_cast<size_t>(r) * static_cast<size_t>(count_)]
                                             : nullptr;
    }
    virtual const Parameter_c* row(int r) const { return const_cast<ParaSet_c*>(this)->row(r); }
    Parameter_c* parameter(int r, int index) {
        Parameter_c* params = row(r);
        return params ? &params[clampIndex(index)] : nullptr;
    }
    const Parameter_c* parameter(int r, int index) const { return const_cast<ParaSet_c*>(this)->parameter(r, index); }
    // Column definition (index clamped); null when the set is not valid.
    ParamDef* definition(int index);

    // Bytes of the row's part chunk; 0 when the set is not valid.
    virtual int chunkSize(int row) const;
    // Writes the row's part chunk and returns its size; writes nothing and
    // returns 0 without a buffer or when capacity is below chunkSize(row).
    virtual int writeChunk(void* buffer, int capacity, int row) const;
    // Reads a part chunk into the row. The whole chunk is checked before any
    // value changes. Refused (-1, nothing changed): read-only set, no buffer,
    // size below 12, a block size word below 12 or above size, an entry that
    // passes the end of the block, a negative or unaligned text length, a
    // text without its terminating zero, a negative float count. A block that
    // ends at an entry boundary before the last parameter is accepted (older
    // programs have fewer parameters): the rest keep their values. Bytes after
    // the last parameter are ignored. Each parameter read is reset to its
    // default and then takes the stored value (integers clamped to its range,
    // lists looked up by name). Not-stored parameters keep their values. The
    // header's type id and order are not tested here. Returns the bytes
    // consumed (12 or more). No change notification is sent.
    virtual int readChunk(const void* buffer, int size, int row);
    // The checks of readChunk alone: the bytes readChunk would consume, or -1
    // when it would refuse the chunk. Changes nothing.
    virtual int checkChunk(const void* buffer, int size, int row) const;
    // For a chunk checkChunk accepted: the value readChunk leaves each list
    // parameter it reads at, in the chunk's order (looked up by name here,
    // where allocating is allowed). False: no memory.
    bool decodeLists(const void* buffer, int size, int row, std::vector<int>& lists) const;
    // readChunk for a chunk checkChunk accepted, with its lists decoded by
    // decodeLists: no check and no name look-up, nothing allocated.
    void readCheckedChunk(const void* buffer, int size, int row, const std::vector<int>& lists);
    // overDefaults: the row ends as resetRow(row) followed by the read would
    // leave it, with each entry the block carries set once.
    void readCheckedChunk(const void* buffer, int size, int row, const int* lists, int listCount,
                          bool overDefaults = false);

private:
    int clampIndex(int index) const { return std::clamp(index, 0, count_ > 0 ? count_ - 1 : 0); }
    int clampRow(int row) const;
    static int entrySize(const Parameter_c& p);
    // Walks the row's entries in a block of size bytes; applies them when
    // apply is true. Returns the bytes consumed or -1 for a malformed block.
    struct ListValues {
        const int* values;
        int count;
        bool overDefaults = false;  // entries not read go back to their defaults
    };
    int readEntries(const void* buffer, int size, Parameter_c* params, bool apply, const ListValues* lists = nullptr,
                    std::vector<int>* decoded = nullptr) const;

    std::unique_ptr<ParamDef[]> definitions_;
    std::unique_ptr<Parameter_c[]> parameters_;  // row r at r * count_
    // A row's mark, mark count and apply note side by side: a program
    // apply reads all three of each row it looks at.
    struct RowState {
        std::atomic<std::uint64_t> mark{kRowUnknown};
        std::atomic<std::uint32_t> markCount{0};
        std::atomic<std::uint32_t> applyNote{0};
    };
    std::unique_ptr<RowState[]> rowStates_;
    bool valid_ = false;
    bool defined_ = false;
    bool readOnly_ = false;
    int typeId_ = 0;
    int count_ = 0;
    int order_ = -1;
    int rows_ = 0;
};
