/*
 * Holds a grid of parameters, rows by count, where all rows share one definition per column, and
 * converts a row to and from a binary chunk. Row 0 is defined first and finishDefinition copies it
 * to the others. The cell accessors find a parameter and forward to it. Writing computes the size
 * first and then emits the entries in index order; reading goes through readEntries, which can
 * check a block, decode its list texts or apply it. Each row also carries an atomic mark that
 * tells what state it was last put in.
 */
#include "framework/parts/ParaSet.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/parts/PartChunk.h"

namespace {

// Largest grid a set may hold; far above any module slot, and small enough
// that rows x count never overflows.
constexpr long long kMaxParameters = 1 << 24;

// Counts the terminating zero and rounds up to a multiple of 4: length 0 or 3 gives 4, length 4
// gives 8. A stored text therefore has at least one zero, which readEntries insists on.
int paddedTextSize(size_t length) { return static_cast<int>((length + 1 + 3) & ~static_cast<size_t>(3)); }

}  // namespace

// Refused dimensions leave valid_ false and the arrays unallocated, which is why the other methods
// test valid_ or a null row first. The product is formed in long long so that it cannot overflow
// before it is compared.
ParaSet_c::ParaSet_c(int typeId, int rows, int count) : typeId_(typeId), count_(count), rows_(rows) {
    if (rows <= 0 || count <= 0 || static_cast<long long>(rows) * count > kMaxParameters) {
        return;
    }
    definitions_ = std::make_unique<ParamDef[]>(static_cast<size_t>(count));
    parameters_ = std::make_unique<Parameter_c[]>(static_cast<size_t>(rows) * static_cast<size_t>(count));
    rowStates_ = std::make_unique<RowState[]>(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        Parameter_c* params = &parameters_[static_cast<size_t>(r) * static_cast<size_t>(count)];
        for (int i = 0; i < count; ++i) params[i].watchRow(&rowStates_[static_cast<size_t>(r)].mark);
    }
    // Only row 0 is tied to the definitions here; the further rows are filled from it in
    // finishDefinition.
    for (int i = 0; i < count; ++i) {
        parameters_[static_cast<size_t>(i)].setDefinition(&definitions_[static_cast<size_t>(i)]);
    }
    valid_ = true;
}

ParaSet_c::~ParaSet_c() {
    // Parameters go first: they may point into the definitions.
    parameters_.reset();
    definitions_.reset();
}

// The chunk methods use this, so a row out of range means the nearest one: with four rows, 7
// becomes 3 and -1 becomes 0. resetRow ignores such a row instead.
int ParaSet_c::clampRow(int row) const { return std::clamp(row, 0, rows_ > 0 ? rows_ - 1 : 0); }

void ParaSet_c::resetRow(int r) {
    if (r >= 0 && r < rows_) {
        resetRows(r, r + 1);
    }
}

// The range is half-open, and end itself is not reset. Because first is pulled down to end - 1, at
// least one row is reset whenever end is positive: first 5 with end 3 resets row 2.
void ParaSet_c::resetRows(int first, int end) {
    if (!valid_ || readOnly_) {
        return;
    }
    end = std::min(end, rows_);
    if (end <= 0) {
        return;
    }
    first = std::clamp(first, 0, end - 1);
    for (int r = first; r < end; ++r) {
        Parameter_c* params = row(r);
        for (int i = 0; i < count_; ++i) {
            params[i].restoreDefault();
        }
        // Marked after the loop, so that the row is not declared to hold its defaults while some
        // parameters still have other values.
        markRow(r, kRowDefaults);
    }
}

void ParaSet_c::setReadOnly(bool on) {
    readOnly_ = on;
    // What a read or reset refused while the set was read-only is not known.
    if (valid_)
        for (int r = 0; r < rows_; ++r) markRow(r, kRowUnknown);
}

// A read-only set accepts only kRowUnknown, which setReadOnly relies on because it raises the flag
// before it marks the rows.
void ParaSet_c::markRow(int r, std::uint64_t mark) {
    if (!valid_ || r < 0 || r >= rows_ || (mark != kRowUnknown && readOnly_)) return;
    RowState& state = rowStates_[static_cast<size_t>(r)];
    std::atomic<std::uint64_t>& slot = state.mark;
    std::uint64_t held = slot.load(std::memory_order_relaxed);
    // A pinned mark is left as it is. A failed exchange reloads held, so a pin that another thread
    // places in between is noticed on the next turn and not overwritten.
    while (held != Parameter_c::kRowPinned && !slot.compare_exchange_weak(held, mark, std::memory_order_relaxed)) {
    }
    // The count rises even when a pinned row kept its mark, so it counts accepted calls and not
    // changes of the mark.
    std::atomic<std::uint32_t>& count = state.markCount;
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void ParaSet_c::resetAll() { resetRows(0, rows_); }

void ParaSet_c::setOrder(int order) { order_ = order; }

// Row 0 must be complete before this call, since its parameters are assigned over those of every
// other row. A later call would again replace the values of those rows with row 0's.
void ParaSet_c::finishDefinition() {
    if (!valid_) {
        return;
    }
    const Parameter_c* first = row(0);
    for (int r = 1; r < rows_; ++r) {
        Parameter_c* params = row(r);
        for (int i = 0; i < count_; ++i) {
            params[i] = first[i];
        }
    }
    defined_ = true;
}

// Null is returned only for a set with refused dimensions; an index out of range goes through
// clampIndex and still yields a definition. A change made through the pointer concerns the column
// in all rows.
ParamDef* ParaSet_c::definition(int index) {
    return valid_ ? &definitions_[static_cast<size_t>(clampIndex(index))] : nullptr;
}

// This and the following cell accessors share one rule: when parameter() finds nothing, a setter
// does nothing and a getter answers 0, false or an empty text.
void ParaSet_c::setNormalized(int r, int index, float x) {
    if (Parameter_c* p = parameter(r, index)) {
        p->setNormalized(x);
    }
}

float ParaSet_c::getNormalized(int r, int index) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr ? p->normalized() : 0.0f;
}

void ParaSet_c::setValue(int r, int index, int v) {
    if (Parameter_c* p = parameter(r, index)) {
        p->setValue(v);
    }
}

void ParaSet_c::setMaximum(int r, int index, int max) {
    if (Parameter_c* p = parameter(r, index)) {
        p->setMaximum(max);
    }
}

void ParaSet_c::setMinimum(int r, int index, int min) {
    if (Parameter_c* p = parameter(r, index)) {
        p->setMinimum(min);
    }
}

float ParaSet_c::getFloat(int r, int index) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr ? p->value() : 0.0f;
}

int ParaSet_c::getValue(int r, int index) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr ? p->intValue() : 0;
}

void ParaSet_c::setSwitch(int r, int index, bool on) {
    if (Parameter_c* p = parameter(r, index)) {
        p->setSwitch(on);
    }
}

bool ParaSet_c::isOn(int r, int index) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr && p->isOn();
}

float ParaSet_c::getDefaultNormalized(int r, int index) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr ? p->defaultNormalized() : 0.0f;
}

int ParaSet_c::findListEntry(int r, int index, const char* text) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr ? p->findListEntry(text) : 0;
}

float ParaSet_c::getGain(int r, int index) const {
    const Parameter_c* p = parameter(r, index);
    return p != nullptr ? p->gain() : 0.0f;
}

void ParaSet_c::setText(int r, int index, const char* text) {
    if (Parameter_c* p = parameter(r, index)) {
        p->setText(text);
    }
}

void ParaSet_c::getText(int r, int index, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    // Terminated before the lookup, so the caller gets an empty string when there is no such
    // parameter.
    buffer[0] = '\0';
    if (const Parameter_c* p = parameter(r, index)) {
        p->getText(buffer, size);
    }
}

void ParaSet_c::getTextString(int r, int index, std::string& out) const {
    out.clear();
    if (const Parameter_c* p = parameter(r, index)) {
        p->getTextString(out);
    }
}

// Takes no row because the step is asked of row 0 on behalf of the whole column.
float ParaSet_c::stepSize(int index, int direction) const {
    const Parameter_c* p = parameter(0, index);
    return p != nullptr ? p->stepSize(direction) : 0.0f;
}

void ParaSet_c::getUnit(int r, int index, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (const Parameter_c* p = parameter(r, index)) {
        // Larger buffers are announced as kMaxNameLength + 1 bytes, so at most that much of the
        // caller's buffer is offered to copyUnit.
        p->copyUnit(buffer, std::min(size, kMaxNameLength + 1));
    }
}

void ParaSet_c::getDisplay(int r, int index, char* buffer, int length) const {
    if (buffer == nullptr || length <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (const Parameter_c* p = parameter(r, index)) {
        p->format(buffer, length);
    }
}

void ParaSet_c::getName(int r, int index, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    buffer[0] = '\0';
    if (const Parameter_c* p = parameter(r, index)) {
        p->copyName(buffer, std::min(size, kMaxNameLength + 1));
    }
}

// ---- part chunk ----

int ParaSet_c::entrySize(const Parameter_c& p) {
    // Must agree with what writeChunk emits for each type, or the final position check there
    // fails. A three-letter text takes 4 + 4 = 8 bytes, an array of 129 floats 4 + 516 = 520, and
    // a parameter that is not stored takes nothing.
    switch (p.type()) {
        case kParamText:
            return 4 + paddedTextSize(p.textView().size());
        case kParamList:
            return 4 + paddedTextSize(p.listEntryText().size());
        case kParamFloatArray:
            return 4 + 4 * p.floatCount();
        case kParamNotStored:
            return 0;
        default:
            return 4;
    }
}

// The size follows the current texts, so it has to be asked again after a text or list value has
// changed.
int ParaSet_c::chunkSize(int r) const {
    const Parameter_c* params = row(clampRow(r));
    if (params == nullptr) {
        return 0;
    }
    int size = kChunkHeaderSize;
    for (int i = 0; i < count_; ++i) {
        size += entrySize(params[i]);
    }
    return size;
}

int ParaSet_c::writeChunk(void* buffer, int capacity, int r) const {
    const Parameter_c* params = row(clampRow(r));
    if (buffer == nullptr || params == nullptr) {
        return 0;
    }
    // The total is needed before the first byte is written, because it is part of the header and
    // decides whether the buffer is large enough. A buffer that is too small stays untouched.
    const int size = chunkSize(r);
    if (capacity < size) {
        return 0;
    }
    ChunkWriter_c out(buffer, size);
    out.writeInt(typeId_);
    out.writeInt(size);
    out.writeInt(std::max(order_, 0));
    for (int i = 0; i < count_; ++i) {
        const Parameter_c& p = params[i];
        switch (p.type()) {
            case kParamText:
            case kParamList: {
                const std::string_view text = p.type() == kParamText ? p.textView() : p.listEntryText();
                const int n = paddedTextSize(text.size());
                // The length word counts the padded bytes, not the characters: "Saw" is stored as
                // 4, three letters and one zero.
                out.writeInt(n);
                out.writeBytes(text.data(), static_cast<long long>(text.size()));
                out.writeZeros(n - static_cast<long long>(text.size()));
                break;
            }
            case kParamFloatArray:
                // Unlike the length word of a text, this one counts elements and not bytes;
                // readEntries multiplies it by 4.
                out.writeInt(p.floatCount());
                for (int k = 0; k < p.floatCount(); ++k) {
                    out.writeFloat(p.data()[k]);
                }
                break;
            case kParamNotStored:
                break;
            default:
                out.writeInt(p.intValue());
                break;
        }
    }
    // Guards the agreement with entrySize: if the written length differs from the announced one,
    // the result is 0 and the buffer must not be used.
    return out.ok() && out.position() == size ? size : 0;
}

// One walk serves three uses, so that they cannot disagree about the layout. With apply false
// nothing is stored; with decoded given, each list text is turned into a value; with apply true
// the entries are set, lists taking their values from lists when it is given. Returns the position
// reached, or -1 for a malformed entry.
int ParaSet_c::readEntries(const void* buffer, int size, Parameter_c* params, bool apply, const ListValues* lists,
                           std::vector<int>* decoded) const {
    ChunkReader_c in(buffer, size);
    // Counts the list entries met so far, not parameter indexes: if parameters 1 and 4 are lists,
    // they take values[0] and values[1]. This matches the order in which the decoding pass pushed
    // them.
    size_t listAt = 0;
    // Over the defaults: every entry not read from the block goes back to its
    // default, so that the row ends as a reset followed by the read would
    // leave it, without setting the entries the block carries twice.
    const bool overDefaults = apply && lists && lists->overDefaults;
    int i = 0;
    // Shares i with the loop below, so after an error at entry 5 it restores entry 5 and
    // everything behind it, while entries 0 to 4 keep what was read. After a complete walk i
    // equals count_ and nothing is left to restore.
    const auto restRestored = [&](int result) {
        if (overDefaults)
            for (; i < count_; ++i) params[i].restoreDefault();
        return result;
    };
    if (!in.seek(kChunkHeaderSize)) {
        return restRestored(-1);
    }
    for (; i < count_; ++i) {
        Parameter_c& p = params[i];
        const int type = p.type();
        if (type == kParamNotStored) {
            if (overDefaults) p.restoreDefault();
            continue;
        }
        if (in.atEnd()) {
            break;  // an older, shorter program: the rest keep their values
        }
        int32_t word = 0;
        if (!in.readInt(word)) {
            return restRestored(-1);
        }
        switch (type) {
            case kParamText:
            case kParamList: {
                if (word < 0 || word % 4 != 0) {
                    return restRestored(-1);
                }
                const uint8_t* bytes = in.peek(word);
                // The bytes are later used as a C string, so a zero must lie within the entry or
                // the reader would run past it. A length of 0 is accepted and stands for the
                // default.
                if (bytes == nullptr || (word > 0 && std::memchr(bytes, 0, static_cast<size_t>(word)) == nullptr)) {
                    return restRestored(-1);
                }
                in.skip(word);
                if (type == kParamList && (lists || decoded)) {
                    int value = p.definition() ? p.definition()->defaultValue : 0;
                    if (decoded) {
                        if (word > 0) p.listValueOf(reinterpret_cast<const char*>(bytes), value);
                        // Pushed for an empty text too, with the default value; leaving it out
                        // would shift all later list values by one place.
                        decoded->push_back(value);
                    } else if (apply && listAt < static_cast<size_t>(std::max(lists->count, 0))) {
                        p.changeValue(lists->values[listAt++]);
                    } else if (overDefaults) {
                        p.restoreDefault();
                    }
                } else if (apply) {
                    // The default comes first, so an entry with length 0 ends there instead of
                    // keeping the previous text.
                    p.restoreDefault();
                    if (word > 0) {
                        p.setText(reinterpret_cast<const char*>(bytes));
                    }
                }
                break;
            }
            case kParamFloatArray: {
                // The count comes from the block, so it is widened before the multiplication; a
                // huge value would otherwise overflow and could pass the comparison with the
                // remaining bytes.
                if (word < 0 || static_cast<long long>(word) * 4 > in.remaining()) {
                    return restRestored(-1);
                }
                if (apply) {
                    p.reset();
                    // Counts beyond the array keep writing its last element.
                    for (int k = 0; k < word; ++k) {
                        float x = 0.0f;
                        in.readFloat(x);
                        p.setFloatAt(k, x);
                    }
                } else {
                    in.skip(static_cast<long long>(word) * 4);
                }
                break;
            }
            default:
                if (apply) {
                    p.changeValue(word);
                }
                break;
        }
    }
    return restRestored(in.position());
}

// A dry run of the read: the result is the number of bytes the entries use, or -1 if the block or
// the set would refuse it. The bytes used may be fewer than the block's own size, since data
// behind the last parameter is not looked at.
int ParaSet_c::checkChunk(const void* buffer, int size, int r) const {
    const Parameter_c* params = row(clampRow(r));
    if (params == nullptr || readOnly_ || buffer == nullptr || size < kChunkHeaderSize) {
        return -1;
    }
    ChunkReader_c header(buffer, size);
    int32_t typeWord = 0;
    int32_t blockSize = 0;
    header.readInt(typeWord);
    header.readInt(blockSize);
    if (blockSize < kChunkHeaderSize || blockSize > size) {
        return -1;
    }
    // The const_cast only satisfies the shared signature; with apply false the walk does not
    // modify the parameters.
    return readEntries(buffer, blockSize, const_cast<Parameter_c*>(params), false);
}

// False means only that memory ran out while the values were collected. A malformed block still
// answers true, with the lists decoded up to the fault, so its validity has to come from
// checkChunk.
bool ParaSet_c::decodeLists(const void* buffer, int size, int r, std::vector<int>& lists) const {
    lists.clear();
    const Parameter_c* params = row(clampRow(r));
    if (params == nullptr || buffer == nullptr || size < kChunkHeaderSize) return true;
    try {
        readEntries(buffer, size, const_cast<Parameter_c*>(params), false, nullptr, &lists);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ParaSet_c::readCheckedChunk(const void* buffer, int size, int r, const std::vector<int>& lists) {
    readCheckedChunk(buffer, size, r, lists.data(), static_cast<int>(lists.size()));
}

// Expects a block that checkChunk has accepted, since there is no dry run here: an error in the
// middle would leave the earlier entries already applied. The list values should come from
// decodeLists on the same block.
void ParaSet_c::readCheckedChunk(const void* buffer, int size, int r, const int* lists, int listCount,
                                 bool overDefaults) {
    // Over the defaults of a row that exists: as resetRow(r) and then the read.
    if (overDefaults && !hasRow(r)) overDefaults = false;
    Parameter_c* params = row(clampRow(r));
    if (params == nullptr || readOnly_ || buffer == nullptr || size < kChunkHeaderSize) {
        // A block refused at the header still leaves the row at its defaults, as the reset that
        // overDefaults stands for would have done.
        if (overDefaults) resetRow(r);
        return;
    }
    ChunkReader_c header(buffer, size);
    int32_t typeWord = 0;
    int32_t blockSize = 0;
    header.readInt(typeWord);
    header.readInt(blockSize);
    if (blockSize < kChunkHeaderSize || blockSize > size) {
        if (overDefaults) resetRow(r);
        return;
    }
    // A null list pointer becomes a count of 0. The structure is passed all the same, so list
    // texts are not looked up during this read.
    const ListValues values{lists, lists ? listCount : 0, overDefaults};
    readEntries(buffer, blockSize, params, true, &values);
}

// Walks the block twice: the check comes first, so a malformed block returns -1 with the row
// unchanged. Lists are looked up by their text during the second walk, as no decoded values are
// passed.
int ParaSet_c::readChunk(const void* buffer, int size, int r) {
    const int consumed = checkChunk(buffer, size, r);
    if (consumed < 0) return -1;
    ChunkReader_c header(buffer, size);
    int32_t typeWord = 0;
    int32_t blockSize = 0;
    header.readInt(typeWord);
    header.readInt(blockSize);
    readEntries(buffer, blockSize, row(clampRow(r)), true);
    return consumed;
}
