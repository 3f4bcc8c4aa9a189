// ParaSet_c: rows, getters and the part chunk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/parts/ParaSet.h"
#include "framework/parts/PartChunk.h"
#include "framework/parts/TypeId.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each string is one table of three names in cells of 8 characters, in the same order as the
// list's own names, so the cell position gives the value: "SQR     " starts at character 16 of the
// second table, 16 / 8 = 2, which is "Square  ". The null pointer ends the array, so a new table
// must go before it.
const char* const kWaveAlternatives[] = {"sine    saw     square  ", "SIN     SAW     SQR     ", nullptr};

// Columns of a set holding one parameter of every type.
enum Column {
    // The order matters beyond indexing: entries are stored in column order, so inserting or
    // moving a stored column shifts the fixed offsets kWaveAt, kFileAt and kCurveAt further down.
    kNumber,
    kWave,
    kChannel,
    kKey,
    kLevel,
    kOn,
    kFile,
    kPan,
    kScratch,  // not stored
    kUnused,   // no definition
    kCurve,    // float array
    kColumns
};

// Only row 0 is defined; finishDefinition then gives the other rows the same parameters and
// defaults, so it must come last. kUnused is deliberately skipped, which leaves one undefined slot
// between defined ones.
void defineAllTypes(ParaSet_c& set) {
    Parameter_c* p = set.row(0);
    p[kNumber].defineNumber("Cutoff", "Hz", 0.0f, 0, 1000, 2, 100, 0);
    p[kWave].defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  ", kWaveAlternatives);
    p[kChannel].defineChannel("Channel", 0, 16, 0);
    p[kKey].defineNote("Key", -24, 128, 0, 60);
    p[kLevel].defineDecibel("Level", -24, 6, 0, true);
    p[kOn].defineSwitch("On", 0);
    p[kFile].defineText("File", true, true, "init.wav");
    p[kPan].definePan("Pan");
    p[kScratch].defineNumber("Scratch", "", 0.0f, 0, 10, 0, 3, 0);
    // The type is replaced after defineNumber has filled the slot and before finishDefinition
    // passes the definition on, so the parameter is left out of the chunk of every row.
    set.definition(kScratch)->type = kParamNotStored;
    p[kCurve].defineFloatArray("Curve", 4);
    set.finishDefinition();
}

// Every defined column gets a value other than its default (777 against 100, key 61 against 60),
// so a parameter that a read skips or resets shows up in a comparison. The text lengths matter as
// well: the chunk offsets used by the malformed cases depend on them.
void setNonDefaults(ParaSet_c& set, int row) {
    set.setValue(row, kNumber, 777);
    set.setText(row, kWave, "Square  ");
    set.setValue(row, kChannel, 16);
    set.setValue(row, kKey, 61);
    set.setValue(row, kLevel, -121);
    set.setSwitch(row, kOn, true);
    set.setText(row, kFile, "C:/x/y.wav");
    set.setValue(row, kPan, -37);
    set.setValue(row, kScratch, 9);
    const float curve[] = {1.5f, -2.0f, 3.25f, 1e-3f};
    for (int i = 0; i < 4; ++i) {
        set.parameter(row, kCurve)->setFloatAt(i, curve[i]);
    }
}

// Every value of a row, not-stored ones included, as one comparable text.
std::string rowState(const ParaSet_c& set, int row) {
    // Floats are printed with the stream's default six significant digits, so this text can miss a
    // tiny difference. The round-trip test also compares the written bytes, which are exact.
    std::ostringstream out;
    for (int i = 0; i < set.count(); ++i) {
        const Parameter_c* p = set.parameter(row, i);
        out << i << ':' << p->intValue() << '"' << p->textView() << '"';
        for (int k = 0; k < p->floatCount(); ++k) {
            out << ',' << p->getFloatAt(k);
        }
        out << ' ';
    }
    return out.str();
}

// The buffer has exactly chunkSize bytes, so the check ties the two methods together: a size that
// disagrees with what writeChunk produces fails here. It is EXPECT and not ASSERT because the
// fatal form can only be used in a function returning void.
Bytes writeRow(const ParaSet_c& set, int row) {
    Bytes bytes(static_cast<size_t>(set.chunkSize(row)));
    EXPECT_EQ(set.writeChunk(bytes.data(), static_cast<int>(bytes.size()), row), static_cast<int>(bytes.size()));
    return bytes;
}

// Overwrites one word in place, low byte first like the rest of the chunk. The vector is neither
// grown nor checked, so offset + 4 must not exceed its size.
void putWord(Bytes& bytes, size_t offset, uint32_t w) { ChunkWriter_c(bytes.data() + offset, 4).writeWord(w); }

// ---------------------------------------------------------------- layout

TEST(ParaSetChunk, SizeCountsEveryEntry) {
    // The constructor takes the type id, the number of rows and the number of columns.
    ParaSet_c set(typeIdOf("OSC1"), 1, 3);
    set.row(0)[0].defineSwitch("On", 1);
    set.row(0)[1].defineList("Wave", "", 0, 1, 8, 0, "Sine    Saw     ");
    set.row(0)[2].defineText("Name", false, false, "ab");
    set.finishDefinition();
    // The header takes 12 bytes and the switch one word. A text or list entry is a length word
    // plus its characters and a terminating zero, rounded up to a multiple of 4: "Sine    " has 8
    // characters, 9 with the zero, so 12 bytes; "ab" needs 3, so 4.
    EXPECT_EQ(set.chunkSize(0), 12 + 4 + (4 + 12) + (4 + 4));
    EXPECT_EQ(set.chunkSize(0), 40);
}

TEST(ParaSetChunk, WritesTheExpectedBytes) {
    ParaSet_c set(typeIdOf("TUN0"), 1, 7);
    Parameter_c* p = set.row(0);
    p[0].defineSwitch("On", 1);
    p[1].defineNumber("N", "", 0.0f, 0, 1000, 0, 300, 0);
    p[2].defineText("Three", false, false, "abc");
    p[3].defineText("Four", false, false, "abcd");
    p[4].defineList("Wave", "", 0, 1, 8, 1, "Sine    Saw     ");
    p[5].defineNumber("Scratch", "", 0.0f, 0, 10, 0, 4, 0);
    set.definition(5)->type = kParamNotStored;
    p[6].definePan("Pan");
    set.finishDefinition();
    set.setValue(0, 6, -5);
    // The set has had no order assigned yet. The assertion makes sure that the zero word expected
    // at offset 8 really comes from -1.
    ASSERT_EQ(set.order(), -1);

    // The total is 12 + 4 + 4 + 8 + 12 + 16 + 4 = 60, or 0x3C. Words are stored low byte first,
    // which is why the type id appears with its characters reversed.
    const Bytes expected = {
        0x30, 0x4E, 0x55, 0x54,                                               // "TUN0"
        0x3C, 0x00, 0x00, 0x00,                                               // 60 bytes
        0x00, 0x00, 0x00, 0x00,                                               // order -1 stored as 0
        0x01, 0x00, 0x00, 0x00,                                               // switch on
        0x2C, 0x01, 0x00, 0x00,                                               // 300
        0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0x00,                          // 3 characters: n = 4
        0x08, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd',  0x00, 0x00, 0x00, 0x00,  // 4 characters: n = 8
        0x0C, 0x00, 0x00, 0x00, 'S', 'a', 'w', ' ',  ' ',  ' ',  ' ',  ' ',
        0x00, 0x00, 0x00, 0x00,  // the list's cell, not its index
        0xFB, 0xFF, 0xFF, 0xFF,  // pan -5; nothing for the not-stored parameter before it
    };
    EXPECT_EQ(writeRow(set, 0), expected);

    set.setOrder(5);
    // The order is the third header word, so its low byte is at offset 8.
    EXPECT_EQ(writeRow(set, 0)[8], 5);
}

TEST(ParaSetChunk, WriteNeverPassesTheCapacity) {
    ParaSet_c set(typeIdOf("TEST"), 1, kColumns);
    defineAllTypes(set);
    const int size = set.chunkSize(0);
    // The fill value makes stray writes visible: with one byte too few, writeChunk has to return 0
    // before it touches the buffer, not stop after the entries that still fit.
    Bytes buffer(static_cast<size_t>(size), 0xAA);
    EXPECT_EQ(set.writeChunk(buffer.data(), size - 1, 0), 0);
    EXPECT_EQ(buffer, Bytes(static_cast<size_t>(size), 0xAA));
    EXPECT_EQ(set.writeChunk(nullptr, size, 0), 0);
    EXPECT_EQ(set.writeChunk(buffer.data(), size, 0), size);
}

// ---------------------------------------------------------------- reading

TEST(ParaSetChunk, RoundTripRestoresEveryStoredValueOfARow) {
    ParaSet_c set(typeIdOf("TEST"), 4, kColumns);
    defineAllTypes(set);
    setNonDefaults(set, 0);
    const Bytes chunk = writeRow(set, 0);

    // Row 0 holds 9 here and the default is 3, so a 5 that survives the read shows that the
    // parameter was neither copied nor reset.
    set.setValue(1, kScratch, 5);
    ASSERT_EQ(set.readChunk(chunk.data(), static_cast<int>(chunk.size()), 1), static_cast<int>(chunk.size()));
    EXPECT_EQ(set.getValue(1, kScratch), 5);  // not stored: keeps its value
    // rowState includes parameters that are not stored, so this one is made equal to row 0 by hand
    // before the rows are compared.
    set.setValue(1, kScratch, 9);
    EXPECT_EQ(rowState(set, 1), rowState(set, 0));
    EXPECT_EQ(writeRow(set, 1), chunk);

    // Row 99 of a set of 4 rows is row 3, row -1 is row 0.
    EXPECT_EQ(set.chunkSize(99), set.chunkSize(3));
    // The chunk methods clamp the row, unlike parameter() and the value access by row, which treat
    // a row outside the set as missing.
    EXPECT_EQ(set.readChunk(chunk.data(), static_cast<int>(chunk.size()), 99), static_cast<int>(chunk.size()));
    EXPECT_EQ(set.getValue(3, kNumber), 777);
    EXPECT_EQ(writeRow(set, -1), chunk);
}

TEST(ParaSetChunk, ReadOnlySetRefusesReadsAndResets) {
    ParaSet_c set(typeIdOf("TEST"), 2, kColumns);
    defineAllTypes(set);
    setNonDefaults(set, 0);
    const Bytes chunk = writeRow(set, 0);
    const std::string before = rowState(set, 1);
    set.setReadOnly(true);
    EXPECT_EQ(set.readChunk(chunk.data(), static_cast<int>(chunk.size()), 1), -1);
    EXPECT_EQ(rowState(set, 1), before);
    // A reset is refused silently, while readChunk reports the refusal with -1. Row 0 was changed
    // before the set became read-only, so 777 shows that its default of 100 was not restored.
    set.resetAll();
    EXPECT_EQ(set.getValue(0, kNumber), 777);
}

// A malformed block is refused as a whole and the row keeps every value.
struct HostileCase {
    const char* name;
    std::function<int(Bytes&)> damage;  // returns the size passed to readChunk
};

// GoogleTest finds this function through the namespace of HostileCase and uses it to show the
// parameter in a failure message; without it the object would be printed as raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Offsets in the chunk written by setNonDefaults (checked in the test).
constexpr size_t kWaveAt = 16;  // n = 12 for "Square  "
// The wave entry ends at 16 + 4 + 12 = 32; the four words of kChannel, kKey, kLevel and kOn
// follow.
constexpr size_t kFileAt = 48;  // n = 12 for "C:/x/y.wav"
// The file entry ends at 48 + 4 + 12 = 64. The pan word and the word of the undefined slot follow;
// kScratch takes no bytes.
constexpr size_t kCurveAt = 72;
// The curve is a count word and four floats: 72 + 4 + 16 = 92.
constexpr int kChunkBytes = 92;
// Marks the case that passes a null pointer. It has to differ from every size a case wants to
// pass, negative ones included.
constexpr int kNoBuffer = INT32_MIN;

// Makes the size word agree with the shortened size, so that the block is judged by where its
// entries end and not by a mismatch of sizes. The vector keeps its length; only the returned size
// tells the reader where to stop.
int truncateTo(Bytes& b, int size) {
    putWord(b, 4, static_cast<uint32_t>(size));
    return size;
}

class ParaSetHostileChunk : public ::testing::TestWithParam<HostileCase> {};

// Row 1 starts with the defaults while the chunk holds other values. If entries were applied as
// they are parsed, kNumber would already be 777 when damage further back is found, so the whole
// block has to be checked before the first value is written.
TEST_P(ParaSetHostileChunk, IsRefusedAndChangesNothing) {
    ParaSet_c set(typeIdOf("TEST"), 2, kColumns);
    defineAllTypes(set);
    setNonDefaults(set, 0);
    Bytes chunk = writeRow(set, 0);
    // The damage functions write at fixed offsets, so a changed layout must stop the test here
    // rather than let a case damage some other entry.
    ASSERT_EQ(chunk.size(), static_cast<size_t>(kChunkBytes));
    const std::string before = rowState(set, 1);

    const int size = GetParam().damage(chunk);
    const bool noBuffer = size == kNoBuffer;
    // The null pointer comes with the full, valid size, so the pointer is the only reason for
    // refusal.
    EXPECT_EQ(set.readChunk(noBuffer ? nullptr : chunk.data(), noBuffer ? kChunkBytes : size, 1), -1);
    EXPECT_EQ(rowState(set, 1), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParaSetHostileChunk,
    ::testing::Values(HostileCase{"no buffer", [](Bytes&) { return kNoBuffer; }},
                      HostileCase{"size below the header", [](Bytes&) { return 11; }},
                      HostileCase{"negative size", [](Bytes&) { return -5; }},
                      HostileCase{"block size word above the size",
                                  [](Bytes& b) {
                                      // The word claims 96 bytes while the caller passes 92.
                                      putWord(b, 4, kChunkBytes + 4);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"block size word below the header",
                                  [](Bytes& b) {
                                      // 8 is less than the 12 bytes of the header itself.
                                      putWord(b, 4, 8);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"negative text length",
                                  [](Bytes& b) {
                                      // -4 is a multiple of 4, so a check of the rounding alone
                                      // would accept it. Added to the position after the length
                                      // word it would lead back to that word: 52 - 4 = 48.
                                      putWord(b, kFileAt, static_cast<uint32_t>(-4));
                                      return kChunkBytes;
                                  }},
                      HostileCase{"text length past the end",
                                  [](Bytes& b) {
                                      putWord(b, kFileAt, 1000);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"text length not a multiple of 4",
                                  [](Bytes& b) {
                                      // Six bytes fit easily into the block, so a check against
                                      // its end would not catch this length.
                                      putWord(b, kFileAt, 6);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"text without its terminator",
                                  [](Bytes& b) {
                                      // Covers the ten characters and both zero bytes after them.
                                      // The length stays valid, so only a look at the content
                                      // finds the fault.
                                      std::memset(b.data() + kFileAt + 4, 'x', 12);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"negative list length",
                                  [](Bytes& b) {
                                      putWord(b, kWaveAt, static_cast<uint32_t>(-8));
                                      return kChunkBytes;
                                  }},
                      HostileCase{"negative float count",
                                  [](Bytes& b) {
                                      putWord(b, kCurveAt, static_cast<uint32_t>(-1));
                                      return kChunkBytes;
                                  }},
                      HostileCase{"huge float count",
                                  [](Bytes& b) {
                                      // Times 4 bytes this count does not fit into 32 bits: the
                                      // low 32 bits of the product are 0xFFFFFFFC, or -4 as a
                                      // signed number, which would pass a simple comparison with
                                      // the bytes left.
                                      putWord(b, kCurveAt, 0x7FFFFFFF);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"float count one past the bytes",
                                  [](Bytes& b) {
                                      // Five floats would end at 76 + 20 = 96, four bytes past the
                                      // block.
                                      putWord(b, kCurveAt, 5);
                                      return kChunkBytes;
                                  }},
                      HostileCase{"block ends inside a text", [](Bytes& b) { return truncateTo(b, kFileAt + 8); }},
                      HostileCase{"block ends inside a word", [](Bytes& b) { return truncateTo(b, kCurveAt + 2); }}));

TEST(ParaSetChunk, ChunksEndingAtAnEntryBoundaryOrWithExtraBytesAreRead) {
    ParaSet_c set(typeIdOf("TEST"), 2, kColumns);
    defineAllTypes(set);
    setNonDefaults(set, 0);
    const Bytes full = writeRow(set, 0);

    // Header only: nothing changes.
    Bytes chunk = full;
    const std::string defaults = rowState(set, 1);
    // truncateTo changes the bytes in place and never moves them, so chunk.data() stays valid
    // whichever argument is evaluated first.
    EXPECT_EQ(set.readChunk(chunk.data(), truncateTo(chunk, 12), 1), 12);
    EXPECT_EQ(rowState(set, 1), defaults);

    // An older, shorter program: the parameters it holds are read, the rest keep their values.
    set.setValue(1, kChannel, 5);
    chunk = full;
    // 32 is the end of the wave entry, so the block holds just kNumber and kWave. The channel
    // keeps the 5 set above, not its default 0: a plain read does not reset what the block lacks.
    EXPECT_EQ(set.readChunk(chunk.data(), truncateTo(chunk, 32), 1), 32);
    EXPECT_EQ(set.getValue(1, kNumber), 777);
    EXPECT_EQ(set.getValue(1, kWave), 2);
    EXPECT_EQ(set.getValue(1, kChannel), 5);

    // Bytes after the last parameter are ignored.
    chunk = full;
    // Growing the vector can move its bytes, so it is done before data() is taken.
    chunk.resize(full.size() + 8, 0xEE);
    const int size = truncateTo(chunk, static_cast<int>(chunk.size()));
    // The return value is the number of bytes used, 92, not the 100 passed in.
    EXPECT_EQ(set.readChunk(chunk.data(), size, 1), kChunkBytes);
    EXPECT_EQ(set.getValue(1, kChannel), 16);
}

// Chunks of a small set written by hand: number 0..1000, wave list with
// alternative tables, text.
Bytes smallChunk(int number, const char* wave, int waveLength, const char* text, int textLength) {
    // Working space larger than any chunk built here; it is cut to the bytes written at the end.
    Bytes bytes(256);
    ChunkWriter_c out(bytes.data(), static_cast<int>(bytes.size()));
    out.writeInt(typeIdOf("TEST"));
    // Stands in for the block size, which is known only after the entries are written and is
    // filled in below.
    out.writeInt(0);
    out.writeInt(0);
    out.writeInt(number);
    out.writeInt(waveLength);
    // The length comes from the caller and is not derived from the string, so the bytes must
    // already include the terminator and padding.
    out.writeBytes(wave, waveLength);
    out.writeInt(textLength);
    out.writeBytes(text, textLength);
    bytes.resize(static_cast<size_t>(out.position()));
    putWord(bytes, 4, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

TEST(ParaSetChunk, ValuesAreClampedAndListsFoundByName) {
    struct Case {
        const char* name;
        Bytes chunk;
        int number;
        int wave;
        const char* text;
    };
    // The literals rely on the zero the compiler adds: "Saw     \0\0\0" is 8 + 3 + 1 = 12 bytes. A
    // text entry of four zero bytes is a stored empty text and gives "", while one of length 0
    // holds no text and gives the default "init".
    const Case cases[] = {
        {"integer above the maximum", smallChunk(5000, "Saw     \0\0\0", 12, "ab\0", 4), 1000, 1, "ab"},
        {"integer below the minimum", smallChunk(-7, "Saw     \0\0\0", 12, "ab\0", 4), 0, 1, "ab"},
        {"name from an alternative table", smallChunk(1, "SQR     \0\0\0", 12, "\0\0\0", 4), 1, 2, ""},
        {"name found nowhere", smallChunk(1, "Triangle\0\0\0", 12, "\0\0\0", 4), 1, 0, ""},
        {"empty entries keep the defaults", smallChunk(1, "", 0, "", 0), 1, 0, "init"},
    };
    // Read directly, and as a prepared program is read: its lists decoded
    // when it was checked, then read without a check or a look-up.
    for (const bool decoded : {false, true}) {
        for (const Case& c : cases) {
            ParaSet_c set(typeIdOf("TEST"), 1, 3);
            set.row(0)[0].defineNumber("N", "", 0.0f, 0, 1000, 0, 100, 0);
            set.row(0)[1].defineList("Wave", "", 0, 2, 8, 0, "Sine    Saw     Square  ", kWaveAlternatives);
            set.row(0)[2].defineText("T", false, false, "init");
            set.finishDefinition();
            // The wave and the text are moved away from their defaults first, so a result of 0 or
            // "init" must come from the read and cannot be a value left untouched.
            set.setValue(0, 1, 2);
            set.setText(0, 2, "other");
            const int size = static_cast<int>(c.chunk.size());
            const std::string name = std::string(c.name) + (decoded ? " (decoded)" : "");

            if (decoded) {
                std::vector<int> lists;
                // The order is fixed: readCheckedChunk does not check the block, so it may only
                // get one that checkChunk has accepted, along with the list values decoded from
                // that same block.
                ASSERT_EQ(set.checkChunk(c.chunk.data(), size, 0), size) << name;
                ASSERT_TRUE(set.decodeLists(c.chunk.data(), size, 0, lists)) << name;
                set.readCheckedChunk(c.chunk.data(), size, 0, lists);
            } else {
                EXPECT_EQ(set.readChunk(c.chunk.data(), size, 0), size) << name;
            }
            EXPECT_EQ(set.getValue(0, 0), c.number) << name;
            EXPECT_EQ(set.getValue(0, 1), c.wave) << name;
            std::string text;
            set.getTextString(0, 2, text);
            EXPECT_EQ(text, c.text) << name;
        }
    }
}

// A block read over the row's defaults leaves the row as a reset followed by
// the read does, derived forms included: over a row that plays other values,
// for whole and shortened blocks, with and without decoded list values.
TEST(ParaSetChunk, ReadOverDefaultsEndsAsResetThenRead) {
    ParaSet_c source(typeIdOf("TEST"), 2, kColumns);
    defineAllTypes(source);
    setNonDefaults(source, 0);
    const Bytes blocks[] = {writeRow(source, 0), writeRow(source, 1)};  // non-defaults, defaults
    // Row 1 gets values that differ from the defaults, and in several columns from the first block
    // too. A parameter that the merged read forgets, within the block or beyond its end, therefore
    // keeps a visible wrong value.
    const auto playing = [](ParaSet_c& set) {
        setNonDefaults(set, 1);
        set.setValue(1, kNumber, 5);
        set.setText(1, kWave, "Saw     ");
        set.setValue(1, kLevel, -3);
        set.setText(1, kFile, "other.wav");
        set.setValue(1, kPan, 12);
        set.parameter(1, kCurve)->setFloatAt(2, 9.0f);
    };
    // These forms are calculated from the stored value, so they can be stale although rowState
    // matches; they are compared separately for that reason.
    const auto derived = [](const ParaSet_c& set, int row) {
        std::ostringstream out;
        for (int i = 0; i < set.count(); ++i) {
            const Parameter_c* p = set.parameter(row, i);
            out << p->value() << '/' << p->normalized() << '/' << p->gain() << ' ';
        }
        return out.str();
    };
    for (int b = 0; b < 2; ++b) {
        // Each cut is an entry boundary: header only, after kNumber, after kWave, before the
        // curve, and whole. They suit both blocks because "init.wav" needs 9 bytes and
        // "C:/x/y.wav" 11, and both round up to 12.
        for (const int cut : {12, 16, 32, static_cast<int>(kCurveAt), kChunkBytes}) {
            for (const bool withLists : {true, false}) {
                Bytes chunk = blocks[b];
                const int size = truncateTo(chunk, cut);
                ParaSet_c reference(typeIdOf("TEST"), 2, kColumns), merged(typeIdOf("TEST"), 2, kColumns);
                defineAllTypes(reference);
                defineAllTypes(merged);
                playing(reference);
                playing(merged);
                std::vector<int> lists;
                ASSERT_TRUE(reference.decodeLists(chunk.data(), size, 1, lists));
                // With no decoded values passed, the read has to find the list names itself and
                // must reach the same result.
                if (!withLists) lists.clear();
                reference.resetRow(1);
                reference.readCheckedChunk(chunk.data(), size, 1, lists.data(), static_cast<int>(lists.size()));
                // The last argument asks for the read over defaults: parameters beyond the end of
                // a shortened block take their defaults, which resetRow did beforehand for the
                // reference.
                merged.readCheckedChunk(chunk.data(), size, 1, lists.data(), static_cast<int>(lists.size()), true);
                const std::string name =
                    "block " + std::to_string(b) + " cut " + std::to_string(cut) + (withLists ? " lists" : "");
                EXPECT_EQ(rowState(merged, 1), rowState(reference, 1)) << name;
                EXPECT_EQ(derived(merged, 1), derived(reference, 1)) << name;
                // Row 0 was not addressed, so it must be untouched in both sets.
                EXPECT_EQ(rowState(merged, 0), rowState(reference, 0)) << name;
            }
        }
    }
}

// ---------------------------------------------------------------- rows and access

TEST(ParaSetRows, RowsOwnTheirTextsAfterFinishDefinition) {
    ParaSet_c set(typeIdOf("TEST"), 3, 1);
    set.row(0)[0].defineText("T", false, false, "init");
    set.finishDefinition();
    // Changing the middle row shows sharing in both directions: if rows used one text, row 0 or
    // row 2 would read "one" as well.
    set.setText(1, 0, "one");
    std::string text;
    set.getTextString(0, 0, text);
    EXPECT_EQ(text, "init");
    set.getTextString(1, 0, text);
    EXPECT_EQ(text, "one");
    set.getTextString(2, 0, text);
    EXPECT_EQ(text, "init");
}

// A program applied on the audio thread writes its texts into whichever
// row it loads: every row, not only the defined first one, has room for the
// longest text, so that the write never reallocates.
TEST(ParaSetRows, EveryRowTakesTheLongestTextInPlace) {
    ParaSet_c donor(typeIdOf("TEST"), 1, 1);
    donor.row(0)[0].defineText("T", false, false, "init");
    donor.finishDefinition();
    // The longest text is the worst case: room for it means room for any shorter one.
    const std::string longest(Parameter_c::kMaxTextLength, 'x');
    donor.setText(0, 0, longest.c_str());
    const Bytes chunk = writeRow(donor, 0);

    ParaSet_c set(typeIdOf("TEST"), 3, 1);
    set.row(0)[0].defineText("T", false, false, "init");
    set.finishDefinition();
    for (int row = 0; row < 3; ++row) {
        // The address of the characters is taken before the read; an unchanged address afterwards
        // shows that the text was written into the storage the row already had.
        const char* before = set.parameter(row, 0)->textView().data();
        // There is no list parameter in this set, so no decoded values are passed.
        set.readCheckedChunk(chunk.data(), static_cast<int>(chunk.size()), row, nullptr, 0);
        EXPECT_EQ(set.parameter(row, 0)->textView(), longest) << "row " << row;
        EXPECT_EQ(set.parameter(row, 0)->textView().data(), before) << "row " << row << " reallocated its text";
    }
}

TEST(ParaSetRows, MissingRowsAnswerNeutralAndIndexesAreClamped) {
    ParaSet_c set(typeIdOf("TEST"), 2, 3);
    set.row(0)[0].defineNumber("A parameter name of thirty chars", "a unit of more than 23 characters", 0.0f, 0, 10, 0,
                               4, 0);
    set.row(0)[2].defineNumber("Last", "", 0.0f, 0, 10, 0, 7, 0);
    set.finishDefinition();

    EXPECT_EQ(set.parameter(-1, 0), nullptr);
    EXPECT_EQ(set.parameter(2, 0), nullptr);
    // Row and column are treated differently: a missing row gives null, but a column outside the
    // set is clamped, here 99 to 2 and -4 to 0.
    EXPECT_EQ(set.parameter(1, 99), set.parameter(1, 2));
    EXPECT_EQ(set.parameter(1, -4), set.parameter(1, 0));
    EXPECT_FALSE(set.hasRow(2));
    EXPECT_FALSE(set.hasRow(-1));
    // Writing to a missing row is ignored, and reading it gives 0 rather than the default 4.
    set.setValue(5, 0, 9);
    EXPECT_EQ(set.getValue(5, 0), 0);
    // Filled beforehand so that the empty result proves getDisplay writes a terminator even when
    // there is no row.
    char text[64] = "junk";
    set.getDisplay(5, 0, text, sizeof text);
    EXPECT_STREQ(text, "");

    set.getName(0, 0, text, sizeof text);
    // The buffer has room for 63 characters, so the limit of 23 comes from the stored definition
    // and not from the caller's buffer.
    EXPECT_EQ(std::strlen(text), 23u);
    set.getUnit(0, 0, text, sizeof text);
    EXPECT_EQ(std::strlen(text), 23u);

    // Undefined slot: no name, range 0..0, stored like a number.
    set.getName(0, 1, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(set.chunkSize(0), 12 + 3 * 4);
}

TEST(ParaSetRows, ResetRowsClampsItsRange) {
    ParaSet_c set(typeIdOf("TEST"), 3, 1);
    set.row(0)[0].defineNumber("N", "", 0.0f, 0, 10, 0, 4, 0);
    set.finishDefinition();
    const auto setAll = [&] {
        for (int r = 0; r < 3; ++r) {
            set.setValue(r, 0, 9);
        }
    };
    setAll();
    // The second argument is an end row, not a count: a count of 1 would reset row 2. An end
    // before the start gives an empty range and is not swapped.
    set.resetRows(2, 1);  // empty
    EXPECT_EQ(set.getValue(2, 0), 9);
    // Both ends are clamped to the set, so this covers rows 0 to 2.
    set.resetRows(-5, 99);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(set.getValue(r, 0), 4);
    }
    setAll();
    set.resetRow(1);
    EXPECT_EQ(set.getValue(0, 0), 9);
    EXPECT_EQ(set.getValue(1, 0), 4);
    EXPECT_EQ(set.getValue(2, 0), 9);
}

TEST(ParaSetRows, InvalidSetAnswersNeutral) {
    // With no rows there is nothing a row number could be clamped to, so row 0 is missing too and
    // the chunk size is 0, without even the 12 header bytes.
    ParaSet_c set(typeIdOf("TEST"), 0, 5);
    EXPECT_FALSE(set.isValid());
    EXPECT_EQ(set.row(0), nullptr);
    EXPECT_EQ(set.definition(0), nullptr);
    EXPECT_EQ(set.chunkSize(0), 0);
    uint8_t buffer[16] = {};
    EXPECT_EQ(set.writeChunk(buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(set.readChunk(buffer, sizeof buffer, 0), -1);
}

}  // namespace
